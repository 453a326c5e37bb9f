/*
 * Exercises the application, category and catalogue repositories, and the functions layered on
 * them, against an in-memory database filled through raw SQL and the repositories themselves. One
 * base fixture migrates the schema and seeds three organisations; a derived one adds teams, roles,
 * groups and versioned applications for the catalogue. Parameterised tests pair a filter or a set
 * of rights with the exact ids expected, and check that the list and its count agree. Single tests
 * cover paging, lookups, updates and version choice. Expected ids are compared in order, so the
 * seeded names matter as much as the seeded rows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "auth/identity.h"
#include "db/database.h"
#include "db/migrations.h"
#include "http/errors.h"
#include "modelling/applications/repository.h"
#include "modelling/applications/service.h"
#include "modelling/catalogue/repository.h"
#include "modelling/catalogue/service.h"
#include "modelling/categories/repository.h"

namespace devserver::testing {
namespace {

using modelling::applications::ApplicationFilters;
using modelling::applications::ApplicationRepository;
using modelling::applications::ApplicationRow;
using modelling::applications::ApplicationStatus;
using modelling::applications::VersionSelection;
using modelling::catalogue::CatalogueFilters;
using modelling::catalogue::CatalogueRepository;
using modelling::catalogue::StartableVersion;
using modelling::categories::CategoryFilters;
using modelling::categories::CategoryRepository;
using modelling::categories::CategoryRow;
using Ids = std::vector<std::string>;

// One fixed time for every created and updated column, so no result can depend on the clock or on
// insertion time.
constexpr std::string_view k_time = "2030-01-01T00:00:00Z";
// Wide enough for every list here, the longest of which has three rows. The tests compare the
// number of listed ids with the repository's total, so a case expecting more than twelve rows
// would need a larger window.
constexpr http::PageWindow k_first_page{1, 12, 0};

// Reduces any result to its ids in the order returned, so that one comparison checks both content
// and sorting.
template <typename Rows>
Ids ids_of(const Rows& rows) {
    Ids ids;
    for (const auto& row : rows) {
        // The choice is made at compile time for each element type: a record that wraps its table
        // row is read through row.row.id, while plain rows, maintainers and versions carry the id
        // directly. The discarded branch is not instantiated, so neither type needs the other's
        // member.
        if constexpr (requires { row.row.id; }) {
            ids.push_back(row.row.id);
        } else {
            ids.push_back(row.id);
        }
    }
    return ids;
}

// Two organisations. In org-a: Admissão (draft, Pessoas), Compras (draft, no category) and
// Férias (published, Pessoas, kept by Bia); in org-b: Contratos. The catalogue's own
// applications live in org-c (below).
class ModellingRepositories : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come first: the raw INSERT statements in this document name tables and columns that
        // the migrations create. Renaming such a column means editing those statements too.
        db::migrate(m_connection, db::embedded_migrations());
        for (const std::string_view organization : {"org-a", "org-b", "org-c"}) {
            // The parameter ?1 appears three times but is bound once, so the id, code and name of
            // an organisation are all the same text, such as org-a.
            run("INSERT INTO organizations (id, code, name, status, timezone, locale, date_format,"
                " time_format, number_format, currency, created_at) VALUES (?1, ?1, ?1, 'active',"
                " 'UTC', 'pt-BR', 'dd/MM/yyyy', 'HH:mm', 'pt-BR', 'BRL', ?2)",
                organization, k_time);
        }
        // Only the first element names std::pair. The element type is deduced from it, and the
        // braced entries after it are converted to that type.
        for (const auto& [user, organization] : {std::pair{"usr-ana", "org-a"},
                                                 {"usr-bia", "org-a"},
                                                 {"usr-caio", "org-b"},
                                                 {"usr-dani", "org-c"},
                                                 {"usr-edu", "org-c"}}) {
            run("INSERT INTO users (id, login, email, name, password_hash, status, created_at)"
                " VALUES (?1, ?1, ?1, ?1, '', 'active', ?2)",
                user, k_time);
            // Everyone is stored as a plain member, each in one organisation. Ana and Bia belong
            // to org-a only, although the catalogue tests also look up what reaches them in org-c.
            run("INSERT INTO memberships (user_id, organization_id, role, created_at)"
                " VALUES (?1, ?2, 'member', ?3)",
                user, organization, k_time);
        }
        CategoryRepository categories(m_connection);
        categories.insert(category("cat-pessoas", "org-a", "Pessoas", true));
        // The only inactive category. It separates listing, which shows it unless filtered, from
        // the options offered, which leave it out.
        categories.insert(category("cat-antigos", "org-a", "Antigos", false));
        categories.insert(category("cat-juridico", "org-b", "Jurídico", true));

        ApplicationRepository applications(m_connection);
        applications.insert(application("app-admissao", "org-a", "admissao", "Admissão",
                                        "cat-pessoas", ApplicationStatus::draft));
        // The one application of org-a without a category, so the lists also prove that a missing
        // category does not drop a row.
        applications.insert(application("app-compras", "org-a", "compras", "Compras", std::nullopt,
                                        ApplicationStatus::draft));
        applications.insert(application("app-ferias", "org-a", "rh-ferias", "Férias", "cat-pessoas",
                                        ApplicationStatus::published));
        applications.insert(application("app-contratos", "org-b", "contratos", "Contratos",
                                        "cat-juridico", ApplicationStatus::published));
        // Bia is deliberately put before Ana: the record is later expected to return them in this
        // order, which sorting by id or name would reverse.
        applications.replace_maintainers("app-ferias", {"usr-bia", "usr-ana"});
        applications.replace_maintainers("app-compras", {"usr-ana"});
    }

    template <typename... Args>
    void run(std::string_view sql, const Args&... args) {
        // Arguments are bound by position, the first to ?1, the second to ?2 and so on, so their
        // order at the call must follow the numbers in the SQL and not the order of the columns.
        m_connection.prepare(sql).bind(args...).run();
    }

    static CategoryRow category(std::string id, std::string organization, std::string name,
                                bool active) {
        return CategoryRow{std::move(id), std::move(organization), std::move(name),
                           active,        std::string{k_time},     std::string{k_time}};
    }

    static ApplicationRow application(std::string id, std::string organization, std::string code,
                                      std::string name, std::optional<std::string> category_id,
                                      ApplicationStatus status) {
        // Fields that are not assigned below, such as version_selection, keep the defaults of the
        // row type.
        ApplicationRow row;
        row.id = std::move(id);
        row.organization_id = std::move(organization);
        row.code = std::move(code);
        row.name = std::move(name);
        row.category_id = std::move(category_id);
        row.status = status;
        row.created_at = k_time;
        row.updated_at = k_time;
        return row;
    }

    // A published (or draft) version of the application and who it reaches.
    void version(std::string_view id, std::string_view application, std::string_view organization,
                 int number, std::string_view status, bool is_default,
                 std::string_view audience_type, std::optional<std::string> subject) {
        // Written in plain SQL because the tests need states of their own choosing, such as a
        // published version that is not the default. Nothing here checks that the organisation
        // matches the application's, so the caller must pass the right one.
        run("INSERT INTO app_versions (id, application_id, organization_id, number, status,"
            " is_default, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            id, application, organization, number, status, is_default, k_time);
        // Each version made here gets exactly one audience, at position 0. The subject is the id
        // of a user, team, role or group, and is left out for the type "all".
        run("INSERT INTO version_audiences (version_id, position, type, subject_id)"
            " VALUES (?1, 0, ?2, ?3)",
            id, audience_type, subject);
    }

    // An in-memory SQLite database lives only as long as its connection. GoogleTest builds a new
    // fixture object for each test, so every test and every parameter starts from an empty
    // database and no change leaks into the next.
    db::Connection m_connection = db::Connection::open(":memory:");
};

struct ApplicationListCase {
    std::string name;
    ApplicationFilters filters;
    // Expected ids in the order of the applications' names, not of their insertion.
    Ids ids;
};

// GoogleTest prints the parameter of a failing test through this operator; without it the message
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ApplicationListCase& c) {
    return out << c.name;
}

class ApplicationList : public ModellingRepositories,
                        public ::testing::WithParamInterface<ApplicationListCase> {};

TEST_P(ApplicationList, KeepsTheMatchingApplicationsByName) {
    ApplicationRepository repository(m_connection);
    EXPECT_EQ(ids_of(repository.list(GetParam().filters, k_first_page)), GetParam().ids);
    // The count receives the filters but no window, so it must give the whole total. std::ssize is
    // signed, which avoids comparing signed with unsigned.
    EXPECT_EQ(repository.count(GetParam().filters), std::ssize(GetParam().ids));
}

ApplicationFilters in_a() {
    // Only the organisation is set. The five empty fields mean no restriction, as the "everything"
    // case shows by getting all three applications of org-a.
    return ApplicationFilters{"org-a", {}, {}, {}, {}, {}};
}

// Starts from the org-a filters and lets the caller alter just the fields that a case is about,
// which keeps each table entry down to its difference.
template <typename Change>
ApplicationFilters in_a_with(Change change) {
    ApplicationFilters filters = in_a();
    change(filters);
    return filters;
}

// The text filter looks at names and codes: "COMP" finds Compras whatever the case, and "rh-"
// occurs in the code rh-ferias but not in the name Férias. Filters combine with "and": category
// cat-pessoas holds Admissão and Férias, and adding the draft status leaves Admissão. A category
// of another organisation gives an empty list, not an error.
INSTANTIATE_TEST_SUITE_P(
    ModellingRepositories, ApplicationList,
    ::testing::Values(
        ApplicationListCase{"everything", in_a(), {"app-admissao", "app-compras", "app-ferias"}},
        ApplicationListCase{
            "name_ignoring_case", in_a_with([](auto& f) { f.q = "COMP"; }), {"app-compras"}},
        ApplicationListCase{"code", in_a_with([](auto& f) { f.q = "rh-"; }), {"app-ferias"}},
        ApplicationListCase{"status",
                            in_a_with([](auto& f) { f.status = ApplicationStatus::published; }),
                            {"app-ferias"}},
        ApplicationListCase{"category_and_status",
                            in_a_with([](auto& f) {
                                f.category_id = "cat-pessoas";
                                f.status = ApplicationStatus::draft;
                            }),
                            {"app-admissao"}},
        ApplicationListCase{"maintainer",
                            in_a_with([](auto& f) { f.maintainer_id = "usr-ana"; }),
                            {"app-compras", "app-ferias"}},
        ApplicationListCase{"among",
                            in_a_with([](auto& f) {
                                // app-contratos exists but belongs to org-b, so naming it must not
                                // bring it into org-a's list. In the next case an empty set of ids
                                // yields nothing, unlike an unset one, which does not restrict at
                                // all.
                                f.among = Ids{"app-ferias", "app-contratos"};
                            }),
                            {"app-ferias"}},
        ApplicationListCase{"among_none", in_a_with([](auto& f) { f.among = Ids{}; }), {}},
        ApplicationListCase{"other_organisation",
                            ApplicationFilters{"org-b", {}, {}, {}, {}, {}},
                            {"app-contratos"}},
        ApplicationListCase{"other_organisations_category",
                            in_a_with([](auto& f) { f.category_id = "cat-juridico"; }),
                            {}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(ModellingRepositories, ApplicationPagesFollowTheNames) {
    ApplicationRepository repository(m_connection);
    // The second page of size two skips two rows. By name the three applications are Admissão,
    // Compras and Férias, so only Férias is left.
    EXPECT_EQ(ids_of(repository.list(in_a(), http::PageWindow{2, 2, 2})), Ids{"app-ferias"});
}

// Covers the lookups that take an organisation beside the id, each with a hit and a miss.
TEST_F(ModellingRepositories, ARecordIsFoundOnlyInItsOrganisation) {
    version("ver-ferias-1", "app-ferias", "org-a", 1, "published", true, "all", std::nullopt);
    version("ver-ferias-2", "app-ferias", "org-a", 2, "published", false, "all", std::nullopt);
    version("ver-ferias-3", "app-ferias", "org-a", 3, "draft", false, "all", std::nullopt);
    ApplicationRepository repository(m_connection);
    const auto record = repository.find_record("org-a", "app-ferias");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->category_name, "Pessoas");
    EXPECT_EQ(record->row.code, "rh-ferias");
    EXPECT_EQ(ids_of(record->maintainers), (Ids{"usr-bia", "usr-ana"}));
    // Published versions come newest first, number 2 before number 1, and the draft number 3 is
    // left out.
    EXPECT_EQ(record->published_version_ids, (Ids{"ver-ferias-2", "ver-ferias-1"}));
    EXPECT_FALSE(repository.find_record("org-b", "app-ferias"));
    EXPECT_FALSE(repository.find("org-a", "app-nenhum"));
    // Codes are unique per organisation: "compras" is in use in org-a and still free in org-b.
    EXPECT_TRUE(repository.code_taken("org-a", "compras"));
    EXPECT_FALSE(repository.code_taken("org-b", "compras"));
    EXPECT_TRUE(repository.is_member("org-a", "usr-bia"));
    EXPECT_FALSE(repository.is_member("org-a", "usr-caio"));
}

TEST_F(ModellingRepositories, UpdatesTouchOnlyTheirOwnOrganisationsRow) {
    ApplicationRepository repository(m_connection);
    ApplicationRow changed = *repository.find("org-a", "app-compras");
    changed.name = "Compras gerais";
    changed.version_selection = VersionSelection::explicit_choice;
    // The row now pairs an id of org-a with org-b. The update has to match on both, so it changes
    // nothing, and the name read back is still Compras.
    changed.organization_id = "org-b";
    repository.update(changed);
    EXPECT_EQ(repository.find("org-a", "app-compras")->name, "Compras");
    // With the true organisation restored the same row is accepted, which proves that only the
    // mismatch stopped the first attempt.
    changed.organization_id = "org-a";
    repository.update(changed);
    const ApplicationRow stored = *repository.find("org-a", "app-compras");
    EXPECT_EQ(stored.name, "Compras gerais");
    EXPECT_EQ(stored.version_selection, VersionSelection::explicit_choice);
    EXPECT_EQ(stored.code, "compras");
}

// Who sees which applications of org-a in the modelling list: those they may model or publish.
struct GrantOf {
    std::string operation;
    // Also decides the scope written to the database: with an id the grant covers that
    // application, without one the whole organisation.
    std::optional<std::string> application;  // none: the organisation
    std::string effect = "allow";
};

struct VisibilityCase {
    std::string name;
    std::vector<GrantOf> grants;  // Bia's
    auth::MembershipRole role;
    // Refusal and an empty list are different outcomes: no value means that the call must throw,
    // while an empty Ids would mean a successful call with no rows.
    std::optional<Ids> ids;  // none: refused
};

std::ostream& operator<<(std::ostream& out, const VisibilityCase& c) {
    return out << c.name;
}

class ApplicationVisibility : public ModellingRepositories,
                              public ::testing::WithParamInterface<VisibilityCase> {};

// Bia receives her rights through a group of which she is the only member, so the grants of a case
// are the only ones that can apply to her.
TEST_P(ApplicationVisibility, FollowsTheCallersRights) {
    run("INSERT INTO access_groups (id, organization_id, name) VALUES ('grp-a', 'org-a', 'A')");
    run("INSERT INTO access_group_members (group_id, user_id) VALUES ('grp-a', 'usr-bia')");
    for (const GrantOf& grant : GetParam().grants) {
        // For example, {"publish", "app-compras"} is stored with scope "application" and that id,
        // while {"model", std::nullopt} is stored with scope "organization" and no application.
        run("INSERT INTO access_group_grants (group_id, operation, scope, application_id, effect)"
            " VALUES ('grp-a', ?1, ?2, ?3, ?4)",
            grant.operation, grant.application ? "application" : "organization", grant.application,
            grant.effect);
    }
    auth::Principal bia;
    bia.user.id = "usr-bia";
    bia.organization = auth::OrganizationRecord{"org-a", "org-a", "A", "active"};
    // The administrator case rests on this flag alone: it has no grants, and Bia's stored
    // membership still says "member".
    bia.org_admin = GetParam().role == auth::MembershipRole::admin;
    const modelling::applications::ApplicationListing listing{bia, in_a()};
    using modelling::applications::count_applications;
    using modelling::applications::list_applications;
    // Listing and counting must refuse alike; otherwise the count would reveal how many
    // applications exist to someone who may not list them.
    if (!GetParam().ids) {
        EXPECT_THROW(list_applications(m_connection, listing, k_first_page), http::ApiError);
        EXPECT_THROW(count_applications(m_connection, listing), http::ApiError);
        return;
    }
    EXPECT_EQ(ids_of(list_applications(m_connection, listing, k_first_page)), *GetParam().ids);
    EXPECT_EQ(count_applications(m_connection, listing), std::ssize(*GetParam().ids));
}

constexpr auto k_member = auth::MembershipRole::member;

// The right to request does not open the modelling list, so "request_only" is refused just like
// having no rights. In "denied_on_one" the organisation-wide grant covers three applications and
// the denial on app-ferias takes one away, since a specific denial outweighs the general
// permission.
INSTANTIATE_TEST_SUITE_P(
    ModellingRepositories, ApplicationVisibility,
    ::testing::Values(
        VisibilityCase{"no_rights", {}, k_member, std::nullopt},
        VisibilityCase{"request_only", {{"request", std::nullopt}}, k_member, std::nullopt},
        VisibilityCase{"administrator",
                       {},
                       auth::MembershipRole::admin,
                       Ids{"app-admissao", "app-compras", "app-ferias"}},
        VisibilityCase{"model_everywhere",
                       {{"model", std::nullopt}},
                       k_member,
                       Ids{"app-admissao", "app-compras", "app-ferias"}},
        VisibilityCase{
            "publish_on_one", {{"publish", "app-compras"}}, k_member, Ids{"app-compras"}},
        VisibilityCase{"denied_on_one",
                       {{"model", std::nullopt}, {"model", "app-ferias", "deny"}},
                       k_member,
                       Ids{"app-admissao", "app-compras"}}),
    [](const auto& param_info) { return param_info.param.name; });

struct CategoryListCase {
    std::string name;
    CategoryFilters filters;
    Ids ids;
};

std::ostream& operator<<(std::ostream& out, const CategoryListCase& c) {
    return out << c.name;
}

class CategoryList : public ModellingRepositories,
                     public ::testing::WithParamInterface<CategoryListCase> {};

// Same contract as for applications: the page and the unpaged total must agree under the same
// filters.
TEST_P(CategoryList, KeepsTheMatchingCategoriesByName) {
    CategoryRepository repository(m_connection);
    EXPECT_EQ(ids_of(repository.list(GetParam().filters, k_first_page)), GetParam().ids);
    EXPECT_EQ(repository.count(GetParam().filters), std::ssize(GetParam().ids));
}

// The three filter fields are the organisation, the text and the active flag. "ESS" matches inside
// Pessoas, so the search is neither tied to the start of the name nor to case. An unset flag lists
// both states, whereas false lists only the inactive ones. The last case searches org-b for a name
// that exists only in org-a.
INSTANTIATE_TEST_SUITE_P(
    ModellingRepositories, CategoryList,
    ::testing::Values(
        CategoryListCase{"everything", {"org-a", {}, {}}, {"cat-antigos", "cat-pessoas"}},
        CategoryListCase{"name_ignoring_case", {"org-a", "ESS", {}}, {"cat-pessoas"}},
        CategoryListCase{"active", {"org-a", {}, true}, {"cat-pessoas"}},
        CategoryListCase{"inactive", {"org-a", {}, false}, {"cat-antigos"}},
        CategoryListCase{"other_organisation", {"org-b", {}, {}}, {"cat-juridico"}},
        CategoryListCase{"nothing_matches", {"org-b", "pessoas", {}}, {}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(ModellingRepositories, CategoriesAreFoundAndOfferedInTheirOrganisation) {
    CategoryRepository repository(m_connection);
    EXPECT_TRUE(repository.find("org-a", "cat-antigos"));
    EXPECT_FALSE(repository.find("org-b", "cat-pessoas"));
    // Antigos is inactive and therefore not offered, although find still returns it above.
    EXPECT_EQ(ids_of(repository.active_options("org-a", std::nullopt, 50)), Ids{"cat-pessoas"});
    EXPECT_EQ(ids_of(repository.active_options("org-b", "jur", 50)), Ids{"cat-juridico"});
    // Renaming and activating in one update makes the former Antigos appear among the options
    // under its new name, which shows that both fields were stored.
    CategoryRow renamed = *repository.find("org-a", "cat-antigos");
    renamed.name = "Legado";
    renamed.active = true;
    repository.update(renamed);
    EXPECT_EQ(ids_of(repository.active_options("org-a", "leg", 50)), Ids{"cat-antigos"});
}

// The person's catalogue in the organisation, with every application requestable.
CatalogueFilters for_person(std::string person, std::string organization = "org-c") {
    // The requestable ids include app-ferias, a published application of org-a, to show that being
    // requestable is not enough: the application must also belong to the organisation and reach
    // the person.
    return CatalogueFilters{std::move(organization),
                            std::move(person),
                            {"app-todos", "app-pessoa", "app-equipe", "app-papel", "app-grupo",
                             "app-inativa", "app-retirada", "app-rascunho", "app-ferias"},
                            std::nullopt,
                            std::nullopt};
}

// org-c's published applications, one per kind of audience: everyone, Bia herself, the RH team
// (Bia), the Gestores role (Dani), the Auditoria group through the Finanças team (Edu), and an
// inactive team (Bia); besides an unpublished application and one whose only version is a draft,
// both open to everyone.
class Catalogue : public ModellingRepositories {
  protected:
    void SetUp() override {
        // The base setup has to run first, since it creates the schema, org-c and the users that
        // the rows below refer to.
        ModellingRepositories::SetUp();
        run("INSERT INTO teams (id, organization_id, name, created_at) VALUES"
            " ('team-rh', 'org-c', 'RH', ?1), ('team-fin', 'org-c', 'Finanças', ?1)",
            k_time);
        // Bia is a member of this inactive team as well, so the team's state is the only thing
        // that keeps app-inativa from her.
        run("INSERT INTO teams (id, organization_id, name, active, created_at)"
            " VALUES ('team-velho', 'org-c', 'Velho', 0, ?1)",
            k_time);
        run("INSERT INTO team_members (team_id, user_id) VALUES ('team-rh', 'usr-bia'),"
            " ('team-fin', 'usr-edu'), ('team-velho', 'usr-bia')");
        run("INSERT INTO roles (id, organization_id, name, created_at)"
            " VALUES ('role-gestor', 'org-c', 'Gestores', ?1)",
            k_time);
        run("INSERT INTO role_members (role_id, user_id) VALUES ('role-gestor', 'usr-dani')");
        run("INSERT INTO access_groups (id, organization_id, name)"
            " VALUES ('grp-auditoria', 'org-c', 'Auditoria')");
        // The group has no direct members. Edu is reached in two steps, from the team team-fin to
        // the group and from the group to app-grupo.
        run("INSERT INTO access_group_teams (group_id, team_id)"
            " VALUES ('grp-auditoria', 'team-fin')");
        ApplicationRepository applications(m_connection);
        const auto published = [&](const std::string& id, std::string name,
                                   std::string_view audience_type,
                                   std::optional<std::string> subject) {
            applications.insert(application(id, "org-c", id.substr(4), std::move(name),
                                            std::nullopt, ApplicationStatus::published));
            version("ver-" + id, id, "org-c", 1, "published", true, audience_type, subject);
        };
        // The names run alphabetically in the order of insertion, so the expected lists, which are
        // sorted by name, can be read straight off these lines.
        published("app-todos", "Alfa", "all", std::nullopt);
        published("app-pessoa", "Bravo", "user", "usr-bia");
        published("app-equipe", "Charlie", "team", "team-rh");
        published("app-papel", "Delta", "role", "role-gestor");
        published("app-grupo", "Echo", "group", "grp-auditoria");
        published("app-inativa", "Foxtrot", "team", "team-velho");
        // Its version is published and open to everyone, so only the application's own status can
        // exclude it. The next application is the reverse: published itself, but with nothing
        // except a draft version.
        applications.insert(application("app-retirada", "org-c", "retirada", "Golf", std::nullopt,
                                        ApplicationStatus::unpublished));
        version("ver-retirada", "app-retirada", "org-c", 1, "published", true, "all", std::nullopt);
        applications.insert(application("app-rascunho", "org-c", "rascunho", "Hotel", std::nullopt,
                                        ApplicationStatus::published));
        version("ver-rascunho", "app-rascunho", "org-c", 1, "draft", false, "all", std::nullopt);
    }
};

struct ReachCase {
    std::string name;
    CatalogueFilters filters;
    Ids ids;
};

std::ostream& operator<<(std::ostream& out, const ReachCase& c) {
    return out << c.name;
}

class CatalogueReach : public Catalogue, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(CatalogueReach, ListsThePublishedApplicationsWhoseAudiencesReachThePerson) {
    CatalogueRepository repository(m_connection);
    EXPECT_EQ(ids_of(repository.list(GetParam().filters, k_first_page)), GetParam().ids);
    EXPECT_EQ(repository.count(GetParam().filters), std::ssize(GetParam().ids));
}

// The filters are taken by value, so this changes a copy and can wrap a call to for_person
// directly.
CatalogueFilters requesting_only(CatalogueFilters filters, Ids requestable) {
    filters.requestable = std::move(requestable);
    return filters;
}

CatalogueFilters searching(CatalogueFilters filters, std::string q) {
    filters.q = std::move(q);
    return filters;
}

// Bia gets three applications: one open to everyone, one naming her and one through the team
// team-rh. Restricting the requestable ids to app-equipe leaves just that one. "PESSOA" finds
// app-pessoa although its name is Bravo, so the match does not come from the name.
INSTANTIATE_TEST_SUITE_P(
    ModellingRepositories, CatalogueReach,
    ::testing::Values(
        ReachCase{
            "person_and_team", for_person("usr-bia"), {"app-todos", "app-pessoa", "app-equipe"}},
        ReachCase{"role", for_person("usr-dani"), {"app-todos", "app-papel"}},
        ReachCase{"group_through_team", for_person("usr-edu"), {"app-todos", "app-grupo"}},
        ReachCase{"everyone_only", for_person("usr-ana"), {"app-todos"}},
        ReachCase{"only_what_may_be_requested",
                  requesting_only(for_person("usr-bia"), {"app-equipe"}),
                  {"app-equipe"}},
        ReachCase{"by_code", searching(for_person("usr-bia"), "PESSOA"), {"app-pessoa"}},
        ReachCase{"other_organisation", for_person("usr-bia", "org-b"), {}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(Catalogue, AnInactiveGroupReachesNobody) {
    // The team stays active and Edu stays in it; switching off the group alone breaks his path to
    // app-grupo and leaves what is open to everyone.
    run("UPDATE access_groups SET active = 0 WHERE id = 'grp-auditoria'");
    EXPECT_EQ(ids_of(CatalogueRepository(m_connection).list(for_person("usr-edu"), k_first_page)),
              Ids{"app-todos"});
}

TEST_F(Catalogue, OffersTheDefaultOrEveryReachingVersionNewestFirst) {
    version("ver-todos-2", "app-todos", "org-c", 2, "published", false, "user", "usr-bia");
    version("ver-todos-3", "app-todos", "org-c", 3, "draft", false, "all", std::nullopt);
    CatalogueRepository repository(m_connection);
    const std::vector<StartableVersion> reaching =
        repository.reaching_versions("app-todos", "usr-bia");
    EXPECT_EQ(ids_of(reaching), (Ids{"ver-app-todos", "ver-todos-2"}));
    EXPECT_EQ(ids_of(repository.reaching_versions("app-todos", "usr-dani")), Ids{"ver-app-todos"});
    using modelling::catalogue::offered_versions;
    // Choosing among versions works on the list already fetched, without another query. The
    // default selection keeps only the version marked as default.
    EXPECT_EQ(ids_of(offered_versions(VersionSelection::default_version, reaching)),
              Ids{"ver-app-todos"});
    // An explicit choice offers everything that reaches the person, newest first, so number 2
    // comes before number 1, the reverse of the order in which they were fetched.
    EXPECT_EQ(ids_of(offered_versions(VersionSelection::explicit_choice, reaching)),
              (Ids{"ver-todos-2", "ver-app-todos"}));
    // When no version reaches the person the default selection returns an empty list, so callers
    // must be ready for having nothing to offer.
    EXPECT_EQ(ids_of(offered_versions(VersionSelection::default_version, {})), Ids{});
}

}  // namespace
}  // namespace devserver::testing
