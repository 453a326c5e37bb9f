/*
 * Checks that the flow and form repositories keep the documents of application versions apart by
 * organisation, version and step. The fixture fills an in-memory database, and each test builds
 * one or both repositories on that single connection, writes through them and reads the rows back.
 * Flow and form saves pass the revision they were loaded with and are refused when it is not the
 * stored one. Fill rules and step field rules are saved without a revision.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/migrations.h"
#include "modelling/flows/repository.h"
#include "modelling/forms/repository.h"

namespace devserver::testing {
namespace {

using modelling::flows::FlowRepository;
using modelling::flows::FlowRow;
using modelling::forms::FillRulesRow;
using modelling::forms::FormRepository;
using modelling::forms::FormRow;
using modelling::forms::StepFieldRulesRow;
using nlohmann::json;

// Two organisations with one application each: ver-a1 and ver-a2 in org-a, ver-b1 in org-b.
class FlowsFormsRepository : public ::testing::Test {
  protected:
    // The migrations run first because the inserts below need their tables.
    void SetUp() override {
        db::migrate(m_connection, db::embedded_migrations());
        for (const std::string organization : {"org-a", "org-b"}) {
            m_connection
                .prepare(
                    "INSERT INTO organizations (id, code, name, status, timezone, locale,"
                    " date_format, time_format, number_format, currency, created_at)"
                    " VALUES (?1, ?1, ?1, 'active', 'UTC', 'pt-BR', 'dd/MM/yyyy', 'HH:mm',"
                    " 'pt-BR', 'BRL', '2024-01-01T00:00:00Z')")
                .bind(organization)
                .run();
            // The application id is derived, app-org-a for org-a. add_version builds the same id
            // again, so the two must stay in step.
            m_connection
                .prepare(
                    "INSERT INTO applications (id, organization_id, name, code)"
                    " VALUES (?1, ?2, ?1, ?1)")
                .bind("app-" + organization, organization)
                .run();
        }
        add_version("ver-a1", "org-a", 1);
        add_version("ver-a2", "org-a", 2);
        add_version("ver-b1", "org-b", 1);
    }

    // The insert names no flow, form or fill rule column, so a version starts with whatever the
    // schema gives them. That is what the test of the defaults reads.
    void add_version(const std::string& id, const std::string& organization, int number) {
        m_connection
            .prepare(
                "INSERT INTO app_versions (id, application_id, organization_id, number,"
                " created_at) VALUES (?1, ?2, ?3, ?4, '2024-01-01T00:00:00Z')")
            .bind(id, "app-" + organization, organization, number)
            .run();
    }

    // Writes the three texts past the repositories, straight into ver-a1, so a test can store what
    // is not even JSON. The statement sets no revision.
    void store_texts(const std::string& flow, const std::string& form,
                     const std::string& fill_rules) {
        m_connection
            .prepare(
                "UPDATE app_versions SET flow_json = ?1, form_json = ?2, autofill_json = ?3"
                " WHERE id = 'ver-a1'")
            .bind(flow, form, fill_rules)
            .run();
    }

    // The repositories of a test work on this connection. An in-memory SQLite database lasts only
    // as long as its connection, so nothing passes from one test to the next.
    db::Connection m_connection = db::Connection::open(":memory:");
};

const json k_drawn = json::parse(R"({"elements":[{"id":"inicio","type":"startEvent"}],
  "connections":[],"updatedAt":"2024-02-01T10:00:00Z"})");
const json k_form = json::parse(R"({"fields":[{"id":"titulo","type":"text"}],"groups":[]})");

TEST_F(FlowsFormsRepository, ANewVersionReadsItsDefaults) {
    FlowRepository flows(m_connection);
    FormRepository forms(m_connection);
    const std::optional<FlowRow> flow = flows.find("org-a", "ver-a1");
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->version_id, "ver-a1");
    EXPECT_EQ(flow->document, json::object());
    EXPECT_EQ(flow->revision, 0);

    const std::optional<FormRow> form = forms.find_form("org-a", "ver-a1");
    ASSERT_TRUE(form);
    // An unsaved form reads as two empty lists, an unsaved flow as a bare object, so code that
    // reads a flow cannot count on its lists being there.
    EXPECT_EQ(form->document, json::parse(R"({"fields":[],"groups":[]})"));
    EXPECT_EQ(form->revision, 0);
    EXPECT_EQ(form->updated_at, std::nullopt);

    const std::optional<FillRulesRow> rules = forms.find_fill_rules("org-a", "ver-a1");
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->rules, json::array());
    EXPECT_EQ(rules->updated_at, std::nullopt);
}

// Stored text of the wrong shape reads as the empty document, so no answer carries it.
TEST_F(FlowsFormsRepository, AStoredDocumentOfTheWrongShapeReadsAsEmpty) {
    FlowRepository flows(m_connection);
    FormRepository forms(m_connection);
    for (const std::string text : {"[1,2]", "\"texto\"", "{não é JSON", "null"}) {
        // A list is the right shape for fill rules, so [1,2] would not test the fallback there.
        // That round stores an object instead; the other three texts are wrong for all three
        // columns.
        store_texts(text, text, text == "[1,2]" ? R"({"id":"r1"})" : text);
        EXPECT_EQ(flows.find("org-a", "ver-a1")->document, json::object()) << text;
        // The fallback for a form is {}, without the fields and groups lists that a new version
        // has.
        EXPECT_EQ(forms.find_form("org-a", "ver-a1")->document, json::object()) << text;
        EXPECT_EQ(forms.find_fill_rules("org-a", "ver-a1")->rules, json::array()) << text;
    }
}

TEST_F(FlowsFormsRepository, AFlowSaveOfAStaleRevisionChangesNothing) {
    FlowRepository flows(m_connection);
    // The row carries the revision to store, 1, and the last argument the revision the caller
    // loaded, 0. The save goes through because the new version still stands at 0.
    ASSERT_TRUE(flows.update("org-a", FlowRow{"ver-a1", k_drawn, 1}, 0));

    // Someone else saved revision 1 meanwhile: a save based on 0, or on a revision never stored,
    // writes nothing.
    for (const std::int64_t loaded : {0, 2}) {
        // The two rounds offer revisions 1 and 3. What decides is loaded, which matches the stored
        // 1 in neither round.
        EXPECT_FALSE(flows.update("org-a", FlowRow{"ver-a1", json::object(), loaded + 1}, loaded))
            << loaded;
    }
    const std::optional<FlowRow> stored = flows.find("org-a", "ver-a1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->document, k_drawn);
    EXPECT_EQ(stored->revision, 1);
    // The other draft of the organisation is untouched.
    EXPECT_EQ(flows.find("org-a", "ver-a2")->revision, 0);
}

TEST_F(FlowsFormsRepository, AFormSaveOfAStaleRevisionChangesNothing) {
    FormRepository forms(m_connection);
    ASSERT_TRUE(
        forms.update_form("org-a", FormRow{"ver-a1", k_form, 1, "2024-02-01T10:00:00Z"}, 0));
    // Document and time both differ from the first save, so a partial write would show in the
    // checks below.
    EXPECT_FALSE(forms.update_form(
        "org-a", FormRow{"ver-a1", json::object(), 1, "2024-02-02T10:00:00Z"}, 0));

    const std::optional<FormRow> stored = forms.find_form("org-a", "ver-a1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->document, k_form);
    EXPECT_EQ(stored->revision, 1);
    EXPECT_EQ(stored->updated_at, "2024-02-01T10:00:00Z");
}

TEST_F(FlowsFormsRepository, StepFieldRulesAreKeptPerStepAndVersion) {
    FormRepository forms(m_connection);
    const json hidden = json::parse(R"({"cpf":{"visible":false}})");
    const json locked = json::parse(R"({"titulo":{"editable":false}})");
    ASSERT_TRUE(forms.save_step_field_rules(
        "org-a", StepFieldRulesRow{"ver-a1", "aprovar", locked, "2024-02-01T10:00:00Z"}));
    ASSERT_TRUE(forms.save_step_field_rules(
        "org-a", StepFieldRulesRow{"ver-a1", "revisar", locked, "2024-02-01T10:00:00Z"}));
    // A second save of a step replaces its states.
    ASSERT_TRUE(forms.save_step_field_rules(
        "org-a", StepFieldRulesRow{"ver-a1", "aprovar", hidden, "2024-02-02T10:00:00Z"}));

    struct Case {
        std::string version_id;
        std::string step_id;
        std::optional<json> fields;
    };
    // aprovar holds the second save and revisar still the first, so replacing one step leaves its
    // neighbour alone. pagar was never saved, and ver-a2 has no aprovar of its own.
    for (const Case& c :
         {Case{"ver-a1", "aprovar", hidden}, Case{"ver-a1", "revisar", locked},
          Case{"ver-a1", "pagar", std::nullopt}, Case{"ver-a2", "aprovar", std::nullopt}}) {
        const std::optional<StepFieldRulesRow> found =
            forms.find_step_field_rules("org-a", c.version_id, c.step_id);
        // Fatal, because the block below dereferences c.fields and relies on both being present or
        // both absent.
        ASSERT_EQ(found.has_value(), c.fields.has_value()) << c.version_id << " " << c.step_id;
        if (found) {
            EXPECT_EQ(found->version_id, c.version_id);
            EXPECT_EQ(found->step_id, c.step_id);
            EXPECT_EQ(found->fields, *c.fields) << c.step_id;
        }
    }
    EXPECT_EQ(forms.find_step_field_rules("org-a", "ver-a1", "aprovar")->updated_at,
              "2024-02-02T10:00:00Z");
}

// org-b asks for org-a's draft: every read misses and every write is refused, leaving org-a's
// rows as they were.
TEST_F(FlowsFormsRepository, AnotherOrganisationsVersionIsNotFoundAndNeverWritten) {
    FlowRepository flows(m_connection);
    FormRepository forms(m_connection);
    // Gives org-a a row to find, so the misses below come from the organisation and not from an
    // empty table.
    ASSERT_TRUE(forms.save_step_field_rules(
        "org-a", StepFieldRulesRow{"ver-a1", "aprovar", json::object(), "2024-02-01T10:00:00Z"}));

    EXPECT_FALSE(flows.find("org-b", "ver-a1"));
    EXPECT_FALSE(forms.find_form("org-b", "ver-a1"));
    EXPECT_FALSE(forms.find_fill_rules("org-b", "ver-a1"));
    EXPECT_FALSE(forms.find_step_field_rules("org-b", "ver-a1", "aprovar"));
    EXPECT_FALSE(flows.find("org-a", "ver-nenhuma"));

    // ver-a1 stands at revision 0, the one passed here, so only the organisation can make these
    // saves fail.
    EXPECT_FALSE(flows.update("org-b", FlowRow{"ver-a1", k_drawn, 1}, 0));
    EXPECT_FALSE(
        forms.update_form("org-b", FormRow{"ver-a1", k_form, 1, "2024-02-02T10:00:00Z"}, 0));
    EXPECT_FALSE(forms.update_fill_rules(
        "org-b",
        FillRulesRow{"ver-a1", json::array({json{{"id", "r1"}}}), "2024-02-02T10:00:00Z"}));
    // aprovar exists in org-a and revisar does not, so replacing a row and adding one are both
    // tried.
    EXPECT_FALSE(forms.save_step_field_rules(
        "org-b", StepFieldRulesRow{"ver-a1", "aprovar", k_form, "2024-02-02T10:00:00Z"}));
    EXPECT_FALSE(forms.save_step_field_rules(
        "org-b", StepFieldRulesRow{"ver-a1", "revisar", k_form, "2024-02-02T10:00:00Z"}));

    EXPECT_EQ(flows.find("org-a", "ver-a1")->revision, 0);
    EXPECT_EQ(forms.find_form("org-a", "ver-a1")->revision, 0);
    EXPECT_EQ(forms.find_fill_rules("org-a", "ver-a1")->rules, json::array());
    EXPECT_EQ(forms.find_step_field_rules("org-a", "ver-a1", "aprovar")->fields, json::object());
    EXPECT_FALSE(forms.find_step_field_rules("org-a", "ver-a1", "revisar"));
}

TEST_F(FlowsFormsRepository, FillRulesAreReplacedWhole) {
    FormRepository forms(m_connection);
    const json rules = json::parse(R"([{"id":"r1","trigger":"initial"},{"id":"r2"}])");
    ASSERT_TRUE(
        forms.update_fill_rules("org-a", FillRulesRow{"ver-a1", rules, "2024-02-01T10:00:00Z"}));
    // The second save sends r2 alone. Were the lists merged, r1 would still be there. No loaded
    // revision is passed, so the later save simply wins.
    ASSERT_TRUE(forms.update_fill_rules(
        "org-a", FillRulesRow{"ver-a1", json::array({rules[1]}), "2024-02-02T10:00:00Z"}));
    const std::optional<FillRulesRow> stored = forms.find_fill_rules("org-a", "ver-a1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rules, json::array({rules[1]}));
    EXPECT_EQ(stored->updated_at, "2024-02-02T10:00:00Z");
    EXPECT_EQ(forms.find_fill_rules("org-a", "ver-a2")->rules, json::array());
}

}  // namespace
}  // namespace devserver::testing
