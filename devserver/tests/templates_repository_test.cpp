/*
 * Tests the storage of templates and their drawings on an in-memory database created by the real
 * migrations. The fixture writes organisations, a user, applications and versions with SQL, and
 * then inserts the templates through the repository under test. The repository and the drawing
 * functions work on the same connection, so what one writes the other can read at once. Much of
 * the checking is about separation: ids and texts of one organisation are tried from the other.
 * The last tests follow a drawing from a template or version into memory and back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/migrations.h"
#include "modelling/templates/drawing.h"
#include "modelling/templates/drawing_repository.h"
#include "modelling/templates/repository.h"

namespace {

using modelling::templates::TemplateFilters;
using modelling::templates::TemplateKind;
using modelling::templates::TemplateRecord;
using modelling::templates::TemplateRepository;
using modelling::templates::TemplateRow;
using nlohmann::json;

// Stamped on the rows the fixture creates. The updates below use a date in February, so a changed
// updated_at can be told from an untouched created_at.
constexpr std::string_view k_now = "2026-01-02T03:04:05Z";

// Two organisations; A has an application with two versions (the first is its default) and one
// without versions, B an application of its own.
class TemplatesRepository : public ::testing::Test {
  protected:
    // Rows are written in the order of their references: organisations, then applications, then
    // versions, and last the templates that name them.
    void SetUp() override {
        db::migrate(m_connection, db::embedded_migrations());
        for (const char* organization : {"org-a", "org-b"}) {
            m_connection
                .prepare(
                    "INSERT INTO organizations (id, code, name, status, timezone, locale,"
                    " date_format, time_format, number_format, currency, created_at) VALUES"
                    " (?1, ?1, ?1, 'active', 'UTC', 'pt-BR', 'dd/MM/yyyy', 'HH:mm', '1.234,56',"
                    " 'BRL', ?2)")
                .bind(organization, k_now)
                .run();
        }
        m_connection
            .prepare(
                "INSERT INTO users (id, login, email, name, password_hash, status, created_at)"
                " VALUES ('usr-ana', 'ana', 'ana@a.test', 'Ana', 'x', 'active', ?1)")
            .bind(k_now)
            .run();
        m_connection
            .prepare(
                "INSERT INTO applications (id, organization_id, name, code) VALUES"
                " ('app-a', 'org-a', 'Compras', 'compras'), ('app-empty', 'org-a', 'Vazio',"
                " 'vazio'), ('app-b', 'org-b', 'Contratos', 'contratos')")
            .run();
        // The versions are told apart by content: ver-a-1 has a field and a fill rule, the others
        // are empty. Their numbers matter too, as the draft test expects the number after 2, and
        // ver-b-1 is left without the default mark on purpose.
        m_connection
            .prepare(
                "INSERT INTO app_versions (id, application_id, organization_id, number, is_default,"
                " created_at, form_json, autofill_json) VALUES"
                " ('ver-a-1', 'app-a', 'org-a', 1, 1, ?1,"
                " '{\"fields\":[{\"id\":\"valor\"}],\"groups\":[]}', '[{\"id\":\"r1\"}]'),"
                " ('ver-a-2', 'app-a', 'org-a', 2, 0, ?1, '{\"fields\":[],\"groups\":[]}', '[]'),"
                " ('ver-b-1', 'app-b', 'org-b', 1, 0, ?1, '{\"fields\":[],\"groups\":[]}', '[]')")
            .bind(k_now)
            .run();

        // The payload holds part of a drawing, the form's fields alone, so reading it also shows
        // that the other parts may be absent.
        m_templates.insert(record("tpl-aprovacao", "org-a", "Aprovação simples",
                                  "Um passo de aprovação", TemplateKind::application, true,
                                  R"({"form": {"fields": [{"id": "motivo"}]}})"));
        // Neither payload nor version: the one active template of org-a without a drawing.
        m_templates.insert(record("tpl-contato", "org-a", "Contato", "Formulário de contato",
                                  TemplateKind::form, true, std::nullopt));
        // The lower-case name is what tests the sorting: compared by bytes, "antigo" would come
        // after the capitalised names, and ignoring case it comes first.
        m_templates.insert(
            record("tpl-antigo", "org-a", "antigo", "", TemplateKind::flow, false, std::nullopt));
        // Has no payload of its own but names an application and version, so its drawing has to be
        // read from ver-a-1.
        TemplateRecord saved = record("tpl-compras", "org-a", "Compras (modelo)", "",
                                      TemplateKind::application, true, std::nullopt);
        saved.application_id = "app-a";
        saved.version_id = "ver-a-1";
        m_templates.insert(saved);
        // Its description also contains "Aprovação", so a search that forgot the organisation
        // would return it among those of org-a.
        m_templates.insert(record("tpl-contratos", "org-b", "Contratos", "Aprovação jurídica",
                                  TemplateKind::application, true, std::nullopt));
    }

    // The record is filled by position, so the values must follow the order of the struct's
    // members. Application and version start out empty and are set afterwards by the one template
    // that has them.
    static TemplateRecord record(std::string id, std::string organization, std::string name,
                                 std::string description, TemplateKind kind, bool active,
                                 std::optional<std::string> payload) {
        return TemplateRecord{std::move(id),
                              std::move(organization),
                              std::move(name),
                              std::move(description),
                              kind,
                              active,
                              std::nullopt,
                              std::nullopt,
                              std::move(payload),
                              std::string{k_now}};
    }

    // Keeps the order of the rows, so comparing the ids checks the sorting as well as the
    // selection.
    static std::vector<std::string> ids(const std::vector<TemplateRow>& rows) {
        std::vector<std::string> list;
        for (const TemplateRow& row : rows) {
            list.push_back(row.id);
        }
        return list;
    }

    // Declared before the repository, which is built from it: members are initialised in order of
    // declaration, and the other way round the repository would receive a connection not yet
    // opened. Each test opens its own in-memory database, so nothing carries over between tests.
    db::Connection m_connection = db::Connection::open(":memory:");
    TemplateRepository m_templates{m_connection};
};

// The ids are listed in the order expected, and their number is also the count expected.
struct FilterCase {
    std::string name;
    TemplateFilters filters;
    std::vector<std::string> ids;
};

// Runs list and count over the same filters, since a pager needs both to agree on what matches.
TEST_F(TemplatesRepository, ListsTheOrganisationsTemplatesByFilters) {
    // A filter left at nullopt does not restrict anything, so three of them list the whole
    // organisation. That is different from active set to false, which asks for the inactive ones.
    const auto of_a = [](std::optional<std::string> q, std::optional<TemplateKind> kind,
                         std::optional<bool> active) {
        return TemplateFilters{"org-a", std::move(q), kind, active};
    };
    const std::vector<FilterCase> cases{
        {"all, by name ignoring case",
         of_a(std::nullopt, std::nullopt, std::nullopt),
         {"tpl-antigo", "tpl-aprovacao", "tpl-compras", "tpl-contato"}},
        {"q in the name, any case", of_a("APROVA", std::nullopt, std::nullopt), {"tpl-aprovacao"}},
        {"q in the description", of_a("de contato", std::nullopt, std::nullopt), {"tpl-contato"}},
        {"kind", of_a(std::nullopt, TemplateKind::form, std::nullopt), {"tpl-contato"}},
        {"inactive", of_a(std::nullopt, std::nullopt, false), {"tpl-antigo"}},
        {"kind and active",
         of_a(std::nullopt, TemplateKind::application, true),
         {"tpl-aprovacao", "tpl-compras"}},
        {"no match", of_a("jurídica", std::nullopt, std::nullopt), {}},
        {"the other organisation",
         TemplateFilters{"org-b", std::nullopt, std::nullopt, std::nullopt},
         {"tpl-contratos"}},
    };
    for (const FilterCase& c : cases) {
        // A limit of 12 is more than any case returns, so the page holds the full result and can
        // be set against the count, which takes no page.
        EXPECT_EQ(ids(m_templates.list(c.filters, 12, 0)), c.ids) << c.name;
        EXPECT_EQ(m_templates.count(c.filters), static_cast<std::int64_t>(c.ids.size())) << c.name;
    }
    // Limit 2, offset 1: of antigo, aprovacao, compras and contato the first is skipped and the
    // next two are returned.
    const TemplateFilters all = of_a(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(ids(m_templates.list(all, 2, 1)),
              (std::vector<std::string>{"tpl-aprovacao", "tpl-compras"}));
}

TEST_F(TemplatesRepository, FindsOnlyInTheOrganisationAndSaysWhetherThereIsADrawing) {
    // An id that belongs to another organisation gives the same answer as one that does not exist,
    // so the caller cannot tell the two apart.
    EXPECT_EQ(m_templates.find("org-b", "tpl-aprovacao"), std::nullopt);
    EXPECT_EQ(m_templates.find("org-a", "tpl-nenhum"), std::nullopt);

    const std::optional<TemplateRow> own = m_templates.find("org-a", "tpl-aprovacao");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->name, "Aprovação simples");
    EXPECT_EQ(own->kind, TemplateKind::application);
    EXPECT_TRUE(own->has_payload);
    EXPECT_EQ(own->application_id, std::nullopt);
    EXPECT_EQ(own->created_at, k_now);
    // A new template starts with both dates equal.
    EXPECT_EQ(own->updated_at, k_now);

    EXPECT_FALSE(m_templates.find("org-a", "tpl-contato")->has_payload);
    const std::optional<TemplateRow> saved = m_templates.find("org-a", "tpl-compras");
    // A saved version counts as a drawing here, even though the template has no payload of its
    // own.
    EXPECT_TRUE(saved->has_payload);
    EXPECT_EQ(saved->application_id, "app-a");
    EXPECT_EQ(saved->version_id, "ver-a-1");
}

TEST_F(TemplatesRepository, WritesTouchOnlyTheOrganisationsTemplateAndKeepTheDrawing) {
    // The fifth value is nullopt, and the stored drawing has to survive the update all the same.
    const modelling::templates::TemplateChange change{"Renomeado",        "Nova descrição",
                                                      TemplateKind::flow, false,
                                                      std::nullopt,       "2026-02-01T00:00:00Z"};
    // With the wrong organisation both writes match no row and do nothing, without raising an
    // error. A caller that needs to know has to look the template up first.
    m_templates.update("org-b", "tpl-aprovacao", change);
    m_templates.deactivate("org-b", "tpl-contato", "2026-02-01T00:00:00Z");
    EXPECT_EQ(m_templates.find("org-a", "tpl-aprovacao")->name, "Aprovação simples");
    EXPECT_TRUE(m_templates.find("org-a", "tpl-contato")->active);

    m_templates.update("org-a", "tpl-aprovacao", change);
    const TemplateRow updated = *m_templates.find("org-a", "tpl-aprovacao");
    EXPECT_EQ(updated.name, "Renomeado");
    EXPECT_EQ(updated.description, "Nova descrição");
    EXPECT_EQ(updated.kind, TemplateKind::flow);
    EXPECT_FALSE(updated.active);
    EXPECT_EQ(updated.updated_at, "2026-02-01T00:00:00Z");
    EXPECT_EQ(updated.created_at, k_now);
    // The row says whether there is a drawing but not what it holds, so the stored payload is read
    // through the drawing repository.
    const auto source =
        modelling::templates::DrawingRepository(m_connection).template_source("org-a", updated.id);
    // Parsed before comparing, so spacing and key order do not matter. value() throws if the
    // update had cleared the payload.
    EXPECT_EQ(json::parse(source->payload_json.value()),
              json::parse(R"({"form": {"fields": [{"id": "motivo"}]}})"));

    // Deactivating keeps the row: the template can still be found, with active turned off.
    m_templates.deactivate("org-a", "tpl-contato", "2026-02-01T00:00:00Z");
    EXPECT_FALSE(m_templates.find("org-a", "tpl-contato")->active);
}

// source_version is given an application id and no organisation, so the check that the application
// belongs to the caller lies with application_exists.
TEST_F(TemplatesRepository, ApplicationsAndTheVersionsTemplatesAreSavedFrom) {
    EXPECT_TRUE(m_templates.application_exists("org-a", "app-a"));
    EXPECT_FALSE(m_templates.application_exists("org-a", "app-b"));
    EXPECT_FALSE(m_templates.application_exists("org-a", "app-nenhum"));

    EXPECT_EQ(m_templates.source_version("app-a"), "ver-a-1");  // the default, though older
    EXPECT_EQ(m_templates.source_version("app-b"), "ver-b-1");  // no default: the newest
    EXPECT_EQ(m_templates.source_version("app-empty"), std::nullopt);
}

// Follows the choice of source: a payload is used when there is one, otherwise the version the
// template names, and a template of another organisation gives nothing.
TEST_F(TemplatesRepository, TemplateDrawingsComeFromThePayloadElseTheSavedVersion) {
    using modelling::templates::template_drawing;
    EXPECT_EQ(template_drawing(m_connection, "org-b", "tpl-aprovacao"), std::nullopt);

    const auto own = template_drawing(m_connection, "org-a", "tpl-aprovacao");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->drawing.form["fields"], json::parse(R"([{"id": "motivo"}])"));

    // tpl-compras has no payload, so both its field and its fill rule must be those stored in
    // ver-a-1.
    const auto saved = template_drawing(m_connection, "org-a", "tpl-compras");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->drawing.form["fields"], json::parse(R"([{"id": "valor"}])"));
    EXPECT_EQ(saved->drawing.fill_rules, json::parse(R"([{"id": "r1"}])"));

    // A version of another organisation is never read through a template.
    m_connection.prepare("UPDATE templates SET version_id = 'ver-b-1' WHERE id = 'tpl-compras'")
        .run();
    // The template itself still belongs to org-a, so the result is present but holds a blank
    // drawing, the same as a default one. The empty result is kept for templates that cannot be
    // found.
    EXPECT_EQ(template_drawing(m_connection, "org-a", "tpl-compras")->drawing.form,
              modelling::templates::Drawing{}.form);
}

// Writes a drawing as a version and reads it back. Its four parts all have different content, so
// parts stored in each other's place would show.
TEST_F(TemplatesRepository, ADrawnVersionIsTheNextDraftAndReadsBackTheSame) {
    modelling::templates::Drawing drawing;
    drawing.form = json::parse(R"({"fields": [{"id": "nome"}], "groups": []})");
    drawing.flow = json::parse(R"({"elements": [{"id": "inicio"}], "connections": []})");
    drawing.fill_rules = json::parse(R"([{"id": "regra"}])");
    drawing.step_rules = json::parse(R"({"aprovar": {"nome": "readonly"}})");
    // No number is passed in: the application already has versions 1 and 2, so the insert has to
    // arrive at 3 itself.
    modelling::templates::insert_drawn_version(
        m_connection, {"ver-a-3", "app-a", "org-a", "Do template", "usr-ana", std::string{k_now}},
        drawing);

    // Read with plain SQL, because the number, the status and the flow revision are not part of
    // the drawing that version_drawing returns.
    db::Statement row = m_connection.prepare(
        "SELECT number, status, flow_revision FROM app_versions WHERE id = ?1");
    row.bind("ver-a-3");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.integer("number"), 3);
    EXPECT_EQ(row.text("status"), "draft");
    EXPECT_EQ(row.integer("flow_revision"), 1);
    const modelling::templates::Drawing read =
        modelling::templates::version_drawing(m_connection, "ver-a-3");
    // Both sides are turned into payloads, which compares the drawings in one step through the
    // form in which templates store them.
    EXPECT_EQ(modelling::templates::drawing_payload(read),
              modelling::templates::drawing_payload(drawing));
}

}  // namespace
