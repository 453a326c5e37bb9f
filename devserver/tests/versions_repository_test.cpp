/*
 * Checks version storage against a migrated in-memory SQLite database, with no server involved.
 * Test rows go in through the repository's insert or plain SQL, then come back through its list,
 * count, find and document readers, so both directions are exercised. The parameterised suites
 * hold one situation per case: a filter with the ids it should yield, or a set of versions with
 * the default that should remain. Several rows exist purely as decoys in another application or
 * organisation, and a query that dropped one of its conditions would pick them up.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/migrations.h"
#include "modelling/versions/access.h"
#include "modelling/versions/repository.h"

namespace modelling::versions {
namespace {

// Two applications share org-a and one belongs to org-b, so a test can tell a wrong application
// from a wrong organisation. The ids here are repeated as literals in the tests and in add, so
// renaming one means changing them all.
constexpr std::string_view k_people = R"(
    INSERT INTO organizations (id, code, name, status, timezone, locale, date_format, time_format,
        number_format, currency, created_at) VALUES
        ('org-a', 'a', 'A', 'active', 'UTC', 'pt-BR', 'dd/MM/yyyy', 'HH:mm', 'pt-BR', 'BRL', ''),
        ('org-b', 'b', 'B', 'active', 'UTC', 'pt-BR', 'dd/MM/yyyy', 'HH:mm', 'pt-BR', 'BRL', '');
    INSERT INTO users (id, login, email, name, password_hash, status, created_at) VALUES
        ('usr-ana', 'ana', 'ana@a.test', 'Ana', '-', 'active', ''),
        ('usr-bia', 'bia', 'bia@a.test', 'Bia', '-', 'active', '');
    INSERT INTO applications (id, organization_id, name) VALUES
        ('app-a', 'org-a', 'A'), ('app-a2', 'org-a', 'A2'), ('app-b', 'org-b', 'B');
)";

// GoogleTest builds a new fixture object for each test, so each one starts from its own empty
// database and no rows carry over between tests.
class VersionRepositoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db::migrate(m_connection, db::embedded_migrations());
        m_connection.execute_script(k_people);
    }

    // The organisation is derived from the application: app-b gives org-b and any other id gives
    // org-a, so a new application of org-b in the seed needs a change here. All rows share one
    // creation time, which means an expected order can't come from created_at.
    void add(const std::string& id, const std::string& application_id, std::int64_t number,
             VersionStatus status, const std::string& description = {}, bool is_default = false) {
        NewVersion version;
        version.id = id;
        version.application_id = application_id;
        version.organization_id = application_id == "app-b" ? "org-b" : "org-a";
        version.number = number;
        version.status = status;
        version.change_description = description;
        version.created_by = "usr-ana";
        version.is_default = is_default;
        version.created_at = "2024-05-01T12:00:00Z";
        m_repository.insert(version);
    }

    // Reads the flag straight from the table instead of through the repository. If two versions
    // were flagged by mistake, both ids would be returned and the comparison would show it.
    std::vector<std::string> defaults(const std::string& application_id) {
        db::Statement query = m_connection.prepare(
            "SELECT id FROM app_versions WHERE application_id = ?1 AND is_default = 1"
            " ORDER BY number");
        query.bind(application_id);
        std::vector<std::string> ids;
        while (query.step()) {
            ids.push_back(query.text(0));
        }
        return ids;
    }

    // Must stay declared before m_repository: members are initialised in declaration order, and
    // the repository is constructed from this connection.
    db::Connection m_connection = db::Connection::open(":memory:");
    VersionRepository m_repository{m_connection};
};

struct ListCase {
    std::string name;
    VersionFilter filter;
    std::vector<std::string> ids;  // newest first
};

std::ostream& operator<<(std::ostream& out, const ListCase& c) {
    return out << c.name;
}

class VersionList : public VersionRepositoryTest, public ::testing::WithParamInterface<ListCase> {
  protected:
    // The base SetUp has to run first, as it creates the tables and the applications these
    // versions refer to. w1 and x1 also contain "etapa", so a text search that lost its
    // application condition would return them.
    void SetUp() override {
        VersionRepositoryTest::SetUp();
        add("v1", "app-a", 1, VersionStatus::published, "Versão inicial");
        add("v2", "app-a", 2, VersionStatus::unpublished, "Nova etapa de aprovação");
        add("v3", "app-a", 3, VersionStatus::draft, "Ajuste da ETAPA final");
        add("v4", "app-a", 4, VersionStatus::retired, "Limpeza");
        add("w1", "app-a2", 1, VersionStatus::draft, "etapa");
        add("x1", "app-b", 1, VersionStatus::published, "etapa");
    }
};

TEST_P(VersionList, FiltersTheApplicationsVersionsAndCountsTheSame) {
    std::vector<std::string> ids;
    // A limit of 12 is well above the four versions of app-a, so paging can't hide a row that the
    // filter wrongly let through.
    for (const VersionRow& row : m_repository.list(GetParam().filter, 12, 0)) {
        ids.push_back(row.id);
    }
    EXPECT_EQ(ids, GetParam().ids);
    // count gets the same filter but no limit or offset, and must agree with the complete list.
    EXPECT_EQ(m_repository.count(GetParam().filter),
              static_cast<std::int64_t>(GetParam().ids.size()));
}

// The filter members are organisation, application, status and text, where {} leaves a condition
// out. For "etapa", v2 matches in lower case and v3 through "ETAPA", giving v3 then v2; adding the
// unpublished status leaves v2 alone.
INSTANTIATE_TEST_SUITE_P(
    VersionRepository, VersionList,
    ::testing::Values(
        ListCase{"every_status", {"org-a", "app-a", {}, {}}, {"v4", "v3", "v2", "v1"}},
        ListCase{"drafts", {"org-a", "app-a", VersionStatus::draft, {}}, {"v3"}},
        ListCase{"published", {"org-a", "app-a", VersionStatus::published, {}}, {"v1"}},
        ListCase{"text_in_any_case", {"org-a", "app-a", {}, "etapa"}, {"v3", "v2"}},
        ListCase{
            "text_and_status", {"org-a", "app-a", VersionStatus::unpublished, "ETAPA"}, {"v2"}},
        ListCase{"text_found_nowhere", {"org-a", "app-a", {}, "nada"}, {}},
        ListCase{"application_of_another_organisation", {"org-a", "app-b", {}, {}}, {}},
        ListCase{"another_organisation_naming_the_application", {"org-b", "app-a", {}, {}}, {}}),
    [](const auto& param_info) { return param_info.param.name; });

// Written with TEST_F to reuse the seeded rows, so it runs once and must not call GetParam. Newest
// first the ids are v4, v3, v2, v1; offset 1 skips v4 and limit 2 takes v3 and v2.
TEST_F(VersionList, PagesByLimitAndOffset) {
    std::vector<std::string> ids;
    for (const VersionRow& row : m_repository.list({"org-a", "app-a", {}, {}}, 2, 1)) {
        ids.push_back(row.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"v3", "v2"}));
}

TEST_F(VersionRepositoryTest, FindsAVersionOnlyInItsOrganisation) {
    add("v1", "app-a", 1, VersionStatus::published);
    // The publication columns are set by SQL because add doesn't fill them in.
    m_connection
        .prepare(
            "UPDATE app_versions SET published_at = '2024-05-02T08:00:00Z',"
            " published_by = 'usr-bia' WHERE id = 'v1'")
        .run();
    add("v2", "app-a", 2, VersionStatus::draft);
    m_connection.prepare("UPDATE app_versions SET based_on_version_id = 'v1' WHERE id = 'v2'")
        .run();

    const std::optional<VersionRow> draft = m_repository.find("org-a", "v2");
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->status, VersionStatus::draft);
    EXPECT_EQ(draft->based_on_version_id, "v1");
    // The test stores just the id of the source, so the number 1 has to be looked up from v1's
    // row. The names of the people are likewise resolved from their user ids.
    EXPECT_EQ(draft->based_on_number, 1);
    EXPECT_EQ(draft->created_by, (PersonRef{"usr-ana", "Ana"}));
    EXPECT_EQ(draft->published_by, std::nullopt);
    const std::optional<VersionRow> published = m_repository.find("org-a", "v1");
    ASSERT_TRUE(published);
    EXPECT_EQ(published->published_at, "2024-05-02T08:00:00Z");
    EXPECT_EQ(published->published_by, (PersonRef{"usr-bia", "Bia"}));
    EXPECT_EQ(published->based_on_number, std::nullopt);

    // A version of another organisation gives the same empty result as an id that doesn't exist.
    EXPECT_EQ(m_repository.find("org-b", "v1"), std::nullopt);
    EXPECT_EQ(m_repository.find("org-a", "v9"), std::nullopt);
    EXPECT_TRUE(m_repository.application_exists("org-a", "app-a"));
    EXPECT_FALSE(m_repository.application_exists("org-b", "app-a"));
    // A source for a copy must be a version of the same application and organisation.
    EXPECT_TRUE(m_repository.stored_documents("org-a", "app-a", "v1"));
    EXPECT_FALSE(m_repository.stored_documents("org-a", "app-a2", "v1"));
    EXPECT_FALSE(m_repository.stored_documents("org-b", "app-a", "v1"));
}

TEST_F(VersionRepositoryTest, ReadsDocumentsForUseWithAnEmptyOneForAStoredTextOfAnotherShape) {
    add("v1", "app-a", 1, VersionStatus::published);
    // The form is stored as an array and the autofill rules as an object, the reverse of what each
    // should be, while the flow has its proper shape. The first two must come back as {} and [],
    // without spoiling the flow.
    m_connection
        .prepare(
            "UPDATE app_versions SET form_json = '[1]', flow_json = ?1, autofill_json = '{}'"
            " WHERE id = 'v1'")
        .bind(R"({"elements":[{"id":"inicio","type":"startEvent"}],"connections":[]})")
        .run();
    m_connection
        .prepare(
            "INSERT INTO step_field_rules (version_id, step_id, fields_json, updated_at)"
            " VALUES ('v1', 'inicio', ?1, '')")
        .bind(R"({"titulo":{"visible":true,"editable":false}})")
        .run();

    const std::optional<ParsedDocuments> documents = m_repository.documents("v1");
    ASSERT_TRUE(documents);
    EXPECT_EQ(documents->form, nlohmann::json::object());
    EXPECT_EQ(documents->flow["elements"][0]["id"], "inicio");
    EXPECT_EQ(documents->fill_rules, nlohmann::json::array());
    EXPECT_EQ(m_repository.documents("v9"), std::nullopt);
    // Compared as parsed JSON, so spacing and key order in the stored text don't matter.
    EXPECT_EQ(m_repository.step_field_states("v1", "inicio"),
              nlohmann::json::parse(R"({"titulo":{"visible":true,"editable":false}})"));
    EXPECT_EQ(m_repository.step_field_states("v1", "outra"), std::nullopt);
}

struct Seeded {
    std::string id;
    VersionStatus status;
    bool is_default;
};

// An empty preferred means the caller names no version; defaults holds the ids still flagged
// afterwards.
struct DefaultCase {
    std::string name;
    std::vector<Seeded> versions;  // numbered 1, 2, … in order
    std::optional<std::string> preferred;
    std::vector<std::string> defaults;
};

std::ostream& operator<<(std::ostream& out, const DefaultCase& c) {
    return out << c.name;
}

class DefaultVersion : public VersionRepositoryTest,
                       public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(DefaultVersion, SettlesOnePublishedDefaultAndClearsTheRest) {
    // Another application's default is its own.
    add("w1", "app-a2", 1, VersionStatus::published, {}, true);
    std::int64_t number = 0;
    for (const Seeded& version : GetParam().versions) {
        // The increment comes before use, so the first version gets number 1 and later entries
        // count as newer.
        add(version.id, "app-a", ++number, version.status, {}, version.is_default);
    }
    settle_default_version(m_connection, "app-a", GetParam().preferred);
    EXPECT_EQ(defaults("app-a"), GetParam().defaults);
    EXPECT_EQ(defaults("app-a2"), std::vector<std::string>{"w1"});
}

constexpr VersionStatus k_published = VersionStatus::published;
constexpr VersionStatus k_draft = VersionStatus::draft;
constexpr VersionStatus k_unpublished = VersionStatus::unpublished;

// Together the cases give the order of choice: a published preferred version of this application,
// then the published current default, then the newest published one. In
// newest_when_none_is_current, v3 is flagged but unpublished and v4 is a draft, so v2 wins over
// v1. With nothing published, even a preferred v2 ends without the flag.
INSTANTIATE_TEST_SUITE_P(
    VersionRepository, DefaultVersion,
    ::testing::Values(
        DefaultCase{
            "preferred", {{"v1", k_published, true}, {"v2", k_published, false}}, "v2", {"v2"}},
        DefaultCase{"preferred_not_published_keeps_the_current",
                    {{"v1", k_published, true}, {"v2", k_published, false}, {"v3", k_draft, false}},
                    "v3",
                    {"v1"}},
        DefaultCase{"preferred_of_another_application_keeps_the_current",
                    {{"v1", k_published, true}, {"v2", k_published, false}},
                    "w1",
                    {"v1"}},
        DefaultCase{
            "current",
            {{"v1", k_published, false}, {"v2", k_published, true}, {"v3", k_published, false}},
            std::nullopt,
            {"v2"}},
        DefaultCase{"newest_when_none_is_current",
                    {{"v1", k_published, false},
                     {"v2", k_published, false},
                     {"v3", k_unpublished, true},
                     {"v4", k_draft, false}},
                    std::nullopt,
                    {"v2"}},
        DefaultCase{"none_published_clears_every_flag",
                    {{"v1", k_unpublished, true}, {"v2", k_draft, true}},
                    "v2",
                    {}}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace modelling::versions
