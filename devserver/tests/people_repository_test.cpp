/*
 * Runs the people repository against an in-memory database that is migrated and filled afresh for
 * each test. Two organisations hold active and inactive people, teams, roles and access groups, so
 * each query can be checked for what it must leave out as well as what it returns. Options and
 * access groups are compared as ordered id lists, and group filters are run through both the list
 * and its count. The last test reads the same rows through the permission evaluation, which needs
 * the members and grants that the setup wrote through the repository.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "admin/people/repository.h"
#include "auth/permissions.h"
#include "db/database.h"
#include "db/migrations.h"

namespace {

using admin::people::AccessGroupFilters;
using admin::people::AccessGroupRecord;
using admin::people::GrantRecord;
using admin::people::GrantRow;
using admin::people::OptionFilters;
using admin::people::OptionRow;
using admin::people::PeopleRepository;
using admin::people::RoleRecord;
using admin::people::TeamRecord;
using auth::Effect;
using auth::Operation;

constexpr std::string_view k_now = "2026-01-02T03:04:05Z";

// Works for any row type with an id and keeps the order of the rows, so comparing the result also
// checks the query's sorting.
template <typename Row>
std::vector<std::string> ids(const std::vector<Row>& rows) {
    std::vector<std::string> list;
    for (const Row& row : rows) {
        list.push_back(row.id);
    }
    return list;
}

// Organisation A: Ana and Bruno (active), Carla (inactive), teams, roles and access groups, some
// inactive; organisation B: Joana and one of each.
class PeopleRepositoryTest : public ::testing::Test {
  protected:
    // Migrations come first because every insert below needs their tables. Organisations, people,
    // teams, roles and groups are then written before the members and grants that refer to them.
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
        // Plain character pointers are enough here, as they point to literals that outlive the
        // loop.
        struct Person {
            const char *id, *login, *name, *status, *organization;
        };
        for (const Person& p : {Person{"usr-ana", "ana.lima", "Ana Lima", "active", "org-a"},
                                Person{"usr-bruno", "bruno.m", "bruno Melo", "active", "org-a"},
                                Person{"usr-carla", "carla", "Carla", "inactive", "org-a"},
                                Person{"usr-joana", "joana", "Joana", "active", "org-b"}}) {
            m_connection
                .prepare(
                    "INSERT INTO users (id, login, email, name, password_hash, status,"
                    " created_at) VALUES (?1, ?2, ?2 || '@mail.test', ?3, 'x', ?4, ?5)")
                .bind(p.id, p.login, p.name, p.status, k_now)
                .run();
            // Every person in this loop gets a membership, Carla included: it is her status, not a
            // missing membership, that keeps her out of the options.
            m_connection
                .prepare(
                    "INSERT INTO memberships (user_id, organization_id, role, created_at)"
                    " VALUES (?1, ?2, 'member', ?3)")
                .bind(p.id, p.organization, k_now)
                .run();
        }
        // Diego belongs to no organisation.
        m_connection
            .prepare(
                "INSERT INTO users (id, login, email, name, password_hash, status, created_at)"
                " VALUES ('usr-diego', 'diego', 'diego@mail.test', 'Diego', 'x', 'active', ?1)")
            .bind(k_now)
            .run();
        // The only application, named so that a grant on it can be read back with both id and
        // name.
        m_connection
            .prepare(
                "INSERT INTO applications (id, organization_id, name) VALUES"
                " ('app-ferias', 'org-a', 'Férias')")
            .run();

        for (const TeamRecord& team : {
                 // The flag before the time is the active state: Arquivo is the inactive team of
                 // org-a, and Legal is active but belongs to org-b.
                 TeamRecord{"team-fin", "org-a", "Financeiro", "", true, std::string{k_now}},
                 TeamRecord{"team-ops", "org-a", "Operações", "Campo", true, std::string{k_now}},
                 TeamRecord{"team-arq", "org-a", "Arquivo", "", false, std::string{k_now}},
                 TeamRecord{"team-legal", "org-b", "Legal", "", true, std::string{k_now}},
             }) {
            m_people.insert_team(team);
        }
        for (const RoleRecord& role : {
                 RoleRecord{"role-gest", "org-a", "Gestores", "", true, std::string{k_now}},
                 RoleRecord{"role-aud", "org-a", "Auditores", "", false, std::string{k_now}},
                 RoleRecord{"role-man", "org-b", "Managers", "", true, std::string{k_now}},
             }) {
            m_people.insert_role(role);
        }
        // Bruno and Carla are not members of any access group themselves; they reach grp-ferias
        // only through this team and this role.
        m_people.add_team_member("team-fin", "usr-bruno");
        m_people.add_role_member("role-gest", "usr-carla");

        m_people.insert_access_group({"grp-model", "org-a", "Modeladores", "Desenham", true});
        m_people.insert_access_group({"grp-ferias", "org-a", "Solicitantes de Férias", "", true});
        // The lower-case name matters for sorting: by bytes it would come after "Solicitantes",
        // but ignoring case it comes first.
        m_people.insert_access_group({"grp-velho", "org-a", "antigos modeladores", "", false});
        m_people.insert_access_group({"grp-b", "org-b", "Modeladores B", "", true});
        // A grant without an application covers the whole organisation. Only the request grant of
        // grp-ferias names one.
        m_people.add_group_grant({"grp-model", Operation::model, Effect::allow, std::nullopt});
        m_people.add_group_grant({"grp-ferias", Operation::request, Effect::allow, "app-ferias"});
        // A deny is stored as a grant like the others, so filters and lists that look at
        // operations find it too.
        m_people.add_group_grant({"grp-ferias", Operation::monitor, Effect::deny, std::nullopt});
        m_people.add_group_grant({"grp-velho", Operation::model, Effect::allow, std::nullopt});
        m_people.add_group_grant({"grp-b", Operation::model, Effect::allow, std::nullopt});
        m_people.add_group_member("grp-ferias", "usr-ana");
        m_people.add_group_team("grp-ferias", "team-fin");
        m_people.add_group_role("grp-ferias", "role-gest");
    }

    // Must stay above m_people, which is built from it: members are initialised in the order of
    // their declaration. Each test gets a new fixture and so an empty database of its own.
    db::Connection m_connection = db::Connection::open(":memory:");
    PeopleRepository m_people{m_connection};
};

// Tells the loop over the cases which of the three option queries to call.
enum class List { users, teams, roles };

struct OptionCase {
    std::string name;
    List list;
    OptionFilters filters;
    std::vector<std::string> ids;
};

TEST_F(PeopleRepositoryTest, OptionsAreTheOrganisationsActivePeopleTeamsAndRoles) {
    // The limit of 50 is well above the number of rows in any case, so only the filters shape
    // these results.
    const auto of = [](std::string organization, std::optional<std::string> q) {
        return OptionFilters{std::move(organization), std::move(q), 50};
    };
    const std::vector<OptionCase> cases{
        {"active members by name ignoring case",
         List::users,
         of("org-a", std::nullopt),
         {"usr-ana", "usr-bruno"}},
        {"a person by login", List::users, of("org-a", "BRUNO.M"), {"usr-bruno"}},
        {"a person by e-mail", List::users, of("org-a", "ana.lima@MAIL"), {"usr-ana"}},
        {"an inactive person is never offered", List::users, of("org-a", "carla"), {}},
        {"the other organisation", List::users, of("org-b", std::nullopt), {"usr-joana"}},
        {"active teams by name", List::teams, of("org-a", std::nullopt), {"team-fin", "team-ops"}},
        {"a team by name", List::teams, of("org-a", "OPERA"), {"team-ops"}},
        {"an inactive team is never offered", List::teams, of("org-a", "arquivo"), {}},
        {"a team of another organisation", List::teams, of("org-a", "legal"), {}},
        {"active roles", List::roles, of("org-a", std::nullopt), {"role-gest"}},
        {"roles of the other organisation", List::roles, of("org-b", std::nullopt), {"role-man"}},
    };
    for (const OptionCase& c : cases) {
        // The three queries share one row type, which lets a single conditional choose between
        // them.
        const std::vector<OptionRow> rows = c.list == List::users ? m_people.user_options(c.filters)
                                            : c.list == List::teams
                                                ? m_people.team_options(c.filters)
                                                : m_people.role_options(c.filters);
        EXPECT_EQ(ids(rows), c.ids) << c.name;
    }
    // The limit applies after sorting: of Ana and Bruno, only Ana, the first by name, remains.
    EXPECT_EQ(ids(m_people.user_options(OptionFilters{"org-a", std::nullopt, 1})),
              std::vector<std::string>{"usr-ana"});
    // Uses at(), which throws on an empty list, where [] would be undefined behaviour.
    EXPECT_EQ(m_people.team_options(of("org-a", "fin")).at(0).name, "Financeiro");
}

struct GroupCase {
    std::string name;
    AccessGroupFilters filters;
    std::vector<std::string> ids;
};

TEST_F(PeopleRepositoryTest, AccessGroupsListByFilters) {
    // An empty optional leaves that filter out, so three of them list the whole organisation,
    // inactive groups included.
    const auto of_a = [](std::optional<std::string> q, std::optional<Operation> operation,
                         std::optional<bool> active) {
        return AccessGroupFilters{"org-a", std::move(q), operation, active};
    };
    const std::vector<GroupCase> cases{
        {"all, by name ignoring case",
         of_a(std::nullopt, std::nullopt, std::nullopt),
         {"grp-velho", "grp-model", "grp-ferias"}},
        {"q in the name", of_a("MODELA", std::nullopt, std::nullopt), {"grp-velho", "grp-model"}},
        {"an operation granted anywhere, even denied",
         of_a(std::nullopt, Operation::monitor, std::nullopt),
         {"grp-ferias"}},
        {"an operation and active", of_a(std::nullopt, Operation::model, true), {"grp-model"}},
        {"inactive", of_a(std::nullopt, std::nullopt, false), {"grp-velho"}},
        {"an operation no group grants", of_a(std::nullopt, Operation::admin, std::nullopt), {}},
        {"the other organisation",
         AccessGroupFilters{"org-b", std::nullopt, std::nullopt, std::nullopt},
         {"grp-b"}},
    };
    // List and count must apply the same filters. No case has more than three groups, so a limit
    // of 12 cuts nothing and the count equals the number of ids.
    for (const GroupCase& c : cases) {
        EXPECT_EQ(ids(m_people.access_groups(c.filters, 12, 0)), c.ids) << c.name;
        EXPECT_EQ(m_people.count_access_groups(c.filters), static_cast<std::int64_t>(c.ids.size()))
            << c.name;
    }
    // Limit 1 and offset 1 take the second of grp-velho, grp-model and grp-ferias.
    EXPECT_EQ(ids(m_people.access_groups(of_a(std::nullopt, std::nullopt, std::nullopt), 1, 1)),
              std::vector<std::string>{"grp-model"});
}

TEST_F(PeopleRepositoryTest, AGroupReadsBackItsMembersAndGrants) {
    // The text alone would also match "antigos modeladores", since case is ignored; asking for
    // active groups leaves one. "Modeladores B" stays out because it belongs to org-b.
    const AccessGroupFilters model{"org-a", "Modeladores", std::nullopt, true};
    const auto groups = m_people.access_groups(model, 12, 0);
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(groups[0].description, "Desenham");
    EXPECT_TRUE(groups[0].active);

    EXPECT_EQ(ids(m_people.group_users("grp-ferias")), std::vector<std::string>{"usr-ana"});
    EXPECT_EQ(ids(m_people.group_teams("grp-ferias")), std::vector<std::string>{"team-fin"});
    EXPECT_EQ(ids(m_people.group_roles("grp-ferias")), std::vector<std::string>{"role-gest"});
    // A group without members gives an empty list, not an error.
    EXPECT_EQ(m_people.group_users("grp-model").size(), 0U);

    const std::vector<GrantRow> grants = m_people.group_grants("grp-ferias");
    // The size is asserted so that the indexing below stays within the list.
    ASSERT_EQ(grants.size(), 2U);
    EXPECT_EQ(grants[0].operation, Operation::request);
    EXPECT_EQ(grants[0].effect, Effect::allow);
    EXPECT_EQ(grants[0].application_id, "app-ferias");
    EXPECT_EQ(grants[0].application_name, "Férias");
    EXPECT_EQ(grants[1].operation, Operation::monitor);
    EXPECT_EQ(grants[1].effect, Effect::deny);
    // An organisation-wide grant must still come back, with neither application id nor name,
    // although there is no application to take a name from.
    EXPECT_EQ(grants[1].application_id, std::nullopt);
    EXPECT_EQ(grants[1].application_name, std::nullopt);
}

// Team and role members are read by the permission evaluation, not by these lists.
TEST_F(PeopleRepositoryTest, TeamAndRoleMembersReachTheGroupsThatNameThem) {
    // Collects the operation of each grant, whatever its effect or scope, which is why the denied
    // monitor shows up. Sorting follows the order of the enum, so the order of the loaded rows
    // does not matter.
    const auto operations_of = [&](std::string_view user) {
        std::vector<Operation> operations;
        for (const auth::Grant& grant : auth::load_grants(m_connection, user, "org-a")) {
            operations.push_back(grant.operation);
        }
        std::ranges::sort(operations);
        return operations;
    };
    // Written in enum order to match the sorted lists: one grant on the application and one deny
    // for the whole organisation.
    const std::vector<Operation> ferias{Operation::request, Operation::monitor};
    EXPECT_EQ(operations_of("usr-ana"), ferias);    // a member
    EXPECT_EQ(operations_of("usr-bruno"), ferias);  // through team-fin
    EXPECT_EQ(operations_of("usr-carla"), ferias);  // through role-gest
    EXPECT_EQ(operations_of("usr-diego"), std::vector<Operation>{});
}

}  // namespace
