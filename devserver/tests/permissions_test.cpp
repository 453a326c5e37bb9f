/*
 * Checks how grants become permissions, from the pure evaluation up to the HTTP answers. A shared
 * JSON table drives the decision for one operation and scope and the combined lists; database
 * tests then show which rows are loaded as grants for a person in an organisation. The last groups
 * of tests sign in to a server and compare its permission answer and its refusals with those
 * rules. Throughout, an application's own list replaces the organisation's, and a deny beats an
 * allow.
 */
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "auth/passwords.h"
#include "auth/permissions.h"
#include "conformance_tables.h"
#include "db/migrations.h"
#include "seed/demo_seed.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using auth::Decision;
using auth::Effect;
using auth::Grant;
using auth::Operation;
using auth::Outcome;
using auth::Permissions;
using auth::Scope;
using auth::ScopeType;
using nlohmann::json;

// Throws on an unknown name, so a misspelt operation in a table fails its test instead of silently
// dropping a grant.
Operation operation_of(const json& name) {
    const std::optional<Operation> operation = auth::parse_operation(name.get<std::string>());
    if (!operation) {
        throw std::invalid_argument("unknown operation " + name.dump());
    }
    return *operation;
}

Scope scope_of(const json& row) {
    const std::string type = row.at("scopeType");
    // The default scope is the whole organisation, so scopeId is not read for such a row.
    if (type == "organization") {
        return Scope{};
    }
    // Checked before the conditional below, which would otherwise take any other word for a
    // request scope.
    if (type != "application" && type != "request") {
        throw std::invalid_argument("unknown scope type " + type);
    }
    return Scope{type == "application" ? ScopeType::application : ScopeType::request,
                 row.at("scopeId")};
}

Grant grant_of(const json& row) {
    const std::string effect = row.at("effect");
    // Without this check, a mistyped "deny" would count as an allow.
    if (effect != "allow" && effect != "deny") {
        throw std::invalid_argument("unknown effect " + effect);
    }
    return Grant{operation_of(row.at("operation")), effect == "deny" ? Effect::deny : Effect::allow,
                 scope_of(row)};
}

// An undecided operation carries no flags, only the effect "none". That is the same object the
// table test assumes for operations its rows leave out, so the two compare equal.
json decision_json(const Decision& decision) {
    if (decision.outcome == Outcome::none) {
        return json{{"effect", "none"}};
    }
    return json{{"effect", decision.outcome == Outcome::deny ? "deny" : "allow"},
                {"denyPrevails", decision.deny_prevails},
                {"inherited", decision.inherited}};
}

json names_of(const std::vector<Operation>& operations) {
    // Starts as an array, because a default json value is null and would not equal the [] that the
    // tables and answers use for an empty list.
    json names = json::array();
    for (const Operation operation : operations) {
        names.push_back(auth::operation_name(operation));
    }
    return names;
}

// The case table the page's preview runs too: per scope the decision of every operation (those
// the table leaves out are undefined), and the permission answer built from the same grants.
TEST(Permissions, FollowTheSharedCaseTable) {
    const std::vector<std::filesystem::path> files =
        conformance::json_files(conformance::k_dir / "permissions");
    // With no files the loops below would check nothing and the test would still pass; the same
    // goes for a file without cases.
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path& file : files) {
        const json table = conformance::read_json(file);
        ASSERT_FALSE(table.at("cases").empty()) << file;
        for (const json& table_case : table.at("cases")) {
            // Adds the file and the case name to each failure inside this block, since many cases
            // share the same expectations.
            SCOPED_TRACE(file.filename().string() + ": " +
                         table_case.at("name").get<std::string>());
            std::vector<Grant> grants;
            for (const json& row : table_case.at("grants")) {
                grants.push_back(grant_of(row));
            }
            for (const json& expected : table_case.at("effective")) {
                const Scope scope = scope_of(expected);
                // Goes through all operations, not just those in the row, so a decision that
                // should not exist fails as well.
                for (const Operation operation : auth::k_operations) {
                    const std::string name{auth::operation_name(operation)};
                    EXPECT_EQ(decision_json(auth::decide(grants, operation, scope)),
                              expected.at("operations").value(name, json{{"effect", "none"}}))
                        << expected.at("scopeType") << " " << expected.at("scopeId") << " " << name;
                }
            }
            // The same grants give the combined answer, so a case ties the single decisions and
            // the lists together.
            const Permissions permissions = auth::evaluate(grants);
            // An object from the start, so that no applications compare equal to {} and not to
            // null.
            json applications = json::object();
            for (const auto& [id, operations] : permissions.applications) {
                applications[id] = names_of(operations);
            }
            EXPECT_EQ((json{{"organization", names_of(permissions.organization)},
                            {"applications", applications}}),
                      table_case.at("permissions"));
        }
    }
}

// Every check reads the effective lists as the page does: an application's own list when it has
// one, else the organisation's.
TEST(Permissions, HoldsOnAnApplicationByItsOwnListElseTheOrganisations) {
    // The first list is the organisation's, the map holds the applications' own. app-a has an
    // empty list, which means nothing is held there; app-c has no entry and falls back to the
    // organisation's execute.
    const Permissions permissions{
        {Operation::execute}, {{"app-a", {}}, {"app-b", {Operation::execute, Operation::monitor}}}};
    EXPECT_TRUE(permissions.holds(Operation::execute));
    EXPECT_FALSE(permissions.holds(Operation::execute, "app-a"));
    EXPECT_TRUE(permissions.holds(Operation::execute, "app-b"));
    EXPECT_TRUE(permissions.holds(Operation::execute, "app-c"));
    EXPECT_FALSE(permissions.holds(Operation::monitor));
    EXPECT_TRUE(permissions.holds(Operation::monitor, "app-b"));
    // Monitor is held on app-b alone, which is enough for holds_anywhere, while holds without an
    // application looks only at the organisation's list.
    EXPECT_TRUE(permissions.holds_anywhere(Operation::monitor));
    EXPECT_FALSE(permissions.holds_anywhere(Operation::model));
}

TEST(Permissions, OperationNamesRoundTrip) {
    for (const Operation operation : auth::k_operations) {
        EXPECT_EQ(auth::parse_operation(auth::operation_name(operation)), operation);
    }
    // Names are matched with their case, and unknown text gives an empty optional, not an
    // exception.
    EXPECT_EQ(auth::parse_operation("Admin"), std::nullopt);
    EXPECT_EQ(auth::parse_operation(""), std::nullopt);
}

class GrantLoading : public ::testing::Test {
  protected:
    // The tables must exist before the seed fills them. Each test has its own in-memory database,
    // so changes to seeded rows do not reach the next one.
    void SetUp() override {
        db::migrate(m_connection, db::embedded_migrations());
        seed::seed_if_empty(m_connection, auth::PasswordHasher(auth::HashCost::minimal), "x");
    }
    db::Connection m_connection = db::Connection::open(":memory:");
};

TEST_F(GrantLoading, IgnoresGroupsAndApplicationsOfAnotherOrganisation) {
    // Diego, of demo, is put in a segunda group, and his demo group is given a grant on a
    // segunda application.
    m_connection.prepare("INSERT INTO access_group_members (group_id, user_id) VALUES (?1, ?2)")
        .bind("grp-segunda-execucao", "usr-diego")
        .run();
    m_connection
        .prepare(
            "INSERT INTO access_group_grants (group_id, operation, scope, application_id, effect)"
            " VALUES (?1, 'monitor', 'application', 'app-contratos', 'allow')")
        .bind("grp-demo-solicitantes")
        .run();

    // Only the organisation-wide request of his own group is left: neither the segunda group nor
    // the monitor grant on app-contratos adds an entry.
    const Permissions demo =
        auth::evaluate(auth::load_grants(m_connection, "usr-diego", "org-demo"));
    EXPECT_EQ(demo, (Permissions{{Operation::request}, {}}));
}

TEST_F(GrantLoading, ReachesPeopleThroughActiveTeamsAndRolesOfActiveGroups) {
    // Igor has no membership of his own: the demo requesters' group names a team and a role.
    m_connection
        .prepare(
            "INSERT INTO teams (id, organization_id, name, created_at) VALUES"
            " ('tm-x', 'org-demo', 'Equipe X', '2026-01-01T00:00:00Z')")
        .run();
    m_connection
        .prepare(
            "INSERT INTO roles (id, organization_id, name, created_at) VALUES"
            " ('rl-y', 'org-demo', 'Papel Y', '2026-01-01T00:00:00Z')")
        .run();
    // Loads the grants again on every call, so each expectation sees the updates made just before
    // it.
    const auto grants_of = [&](std::string_view user) {
        return auth::evaluate(auth::load_grants(m_connection, user, "org-demo"));
    };
    const Permissions requester{{Operation::request}, {}};
    const Permissions nothing{};
    // These inserts name no columns and depend on the tables' column order: the group comes first,
    // then the team or role.
    m_connection.prepare("INSERT INTO access_group_teams VALUES ('grp-demo-solicitantes', 'tm-x')")
        .run();
    m_connection.prepare("INSERT INTO access_group_roles VALUES ('grp-demo-solicitantes', 'rl-y')")
        .run();
    // Here the team or role comes first and the person second. Igor is reached through the team,
    // Helena through the role.
    m_connection.prepare("INSERT INTO team_members VALUES ('tm-x', 'usr-igor')").run();
    m_connection.prepare("INSERT INTO role_members VALUES ('rl-y', 'usr-helena')").run();
    EXPECT_EQ(grants_of("usr-igor"), requester);
    EXPECT_EQ(grants_of("usr-helena"), requester);

    // Switching off the team cuts only Igor's path; Helena's runs through the role and stays.
    m_connection.prepare("UPDATE teams SET active = 0 WHERE id = 'tm-x'").run();
    EXPECT_EQ(grants_of("usr-igor"), nothing);
    EXPECT_EQ(grants_of("usr-helena"), requester);

    // Switching off the group ends every path through it, including Diego's direct membership.
    m_connection.prepare("UPDATE access_groups SET active = 0 WHERE id = 'grp-demo-solicitantes'")
        .run();
    EXPECT_EQ(grants_of("usr-helena"), nothing);
    EXPECT_EQ(grants_of("usr-diego"), nothing);
}

// Effective answers, as the page reads them, for people of the seed.
struct AnswerCase {
    std::string login;
    std::optional<std::string> switch_to;
    json expected;
};

std::ostream& operator<<(std::ostream& out, const AnswerCase& c) {
    return out << c.login;
}

// ServerTest is not parameterised, so WithParamInterface adds GetParam, which TEST_P needs.
class PermissionAnswer : public ServerTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PermissionAnswer, ListsTheGrantsOfTheSessionsOrganisation) {
    std::string token = sign_in(GetParam().login);
    if (GetParam().switch_to) {
        // The switch answers a new token, which must replace the old one for the request below to
        // see the other organisation.
        token = data_of(post("/api/auth/switch-organization",
                             json{{"orgId", *GetParam().switch_to}}.dump(), token))["token"];
    }
    const httplib::Result result = get("/api/auth/permissions", token);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    EXPECT_EQ(data_of(result), GetParam().expected);
}

// Arrays compare element by element, so the order of the operations in the answer is checked too.
const json k_everything = json::parse(R"({"organization": ["admin", "model", "publish",
    "request", "execute", "monitor", "reports", "integrations"], "applications": {}})");

// The three answers for gabi.duas show that grants do not carry over between organisations:
// request in org-demo, execute in org-segunda, and nothing before a switch.
INSTANTIATE_TEST_SUITE_P(
    Permissions, PermissionAnswer,
    ::testing::Values(
        // Monitor on Compras only; "reports" is allowed by one group and denied by another.
        AnswerCase{
            "elisa.monitora", std::nullopt,
            json::parse(R"({"organization": [], "applications": {"app-compras": ["monitor"]}})")},
        AnswerCase{"bruno.modelador", std::nullopt,
                   json::parse(R"({"organization": ["model", "publish"], "applications": {}})")},
        AnswerCase{"diego.solicitante", std::nullopt,
                   json::parse(R"({"organization": ["request"], "applications": {}})")},
        AnswerCase{"ana.admin", std::nullopt, k_everything},
        AnswerCase{"fabio.plataforma", std::nullopt, k_everything},
        AnswerCase{"gabi.duas", std::nullopt,
                   json::parse(R"({"organization": [], "applications": {}})")},
        AnswerCase{"gabi.duas", "org-demo",
                   json::parse(R"({"organization": ["request"], "applications": {}})")},
        AnswerCase{"gabi.duas", "org-segunda",
                   json::parse(R"({"organization": ["execute"], "applications": {}})")}),
    [](const auto& param_info) {
        // Test names allow only letters, digits and underscores: "gabi.duas" with "org-demo"
        // becomes "gabiduas_org_demo". The second part keeps the three cases of that login apart,
        // as names must be unique.
        std::string name =
            param_info.param.login + "_" + param_info.param.switch_to.value_or("none");
        std::erase(name, '.');
        std::ranges::replace(name, '-', '_');
        return name;
    });

// Diego requests and Bruno models organisation-wide; a group of both denies either on Compras and
// gives monitoring on Férias.
class ApplicationGrants : public ServerTest {
  protected:
    void SetUp() override {
        // Must come first, as the write below goes through m_server.
        ServerTest::SetUp();
        m_server->server().database().write([](db::Connection& connection) {
            connection
                .prepare(
                    "INSERT INTO access_groups (id, organization_id, name, description) VALUES"
                    " ('grp-excecoes', 'org-demo', 'Exceções', '')")
                .run();
            // Both also stay in the groups the seed gave them, so their effective lists mix those
            // grants with the exceptions.
            for (const char* user : {"usr-diego", "usr-bruno"}) {
                connection
                    .prepare(
                        "INSERT INTO access_group_members (group_id, user_id)"
                        " VALUES ('grp-excecoes', ?1)")
                    .bind(user)
                    .run();
            }
            // Each tuple is operation, application and effect. The group names no
            // organisation-wide grant, so these rows change only app-compras and app-ferias.
            for (const auto& [operation, application, effect] :
                 {std::tuple{"request", "app-compras", "deny"},
                  std::tuple{"model", "app-compras", "deny"},
                  std::tuple{"monitor", "app-ferias", "allow"}}) {
                connection
                    .prepare(
                        "INSERT INTO access_group_grants (group_id, operation, scope,"
                        " application_id, effect) VALUES ('grp-excecoes', ?1, 'application', ?2,"
                        " ?3)")
                    .bind(operation, application, effect)
                    .run();
            }
        });
    }
};

TEST_F(ApplicationGrants, PermissionAnswerListsEveryApplicationsWholeEffectiveList) {
    // An application appears only where its list differs from the organisation's, and then in
    // full. Diego's app-compras is an explicit [], as leaving it out would mean the inherited
    // request; app-ferias repeats request beside the added monitor.
    EXPECT_EQ(data_of(get("/api/auth/permissions", sign_in("diego.solicitante"))),
              json::parse(R"({"organization": ["request"], "applications": {
                  "app-compras": [], "app-ferias": ["request", "monitor"]}})"));
    // The deny on app-compras removes model alone, so publish is still inherited there.
    EXPECT_EQ(data_of(get("/api/auth/permissions", sign_in("bruno.modelador"))),
              json::parse(R"({"organization": ["model", "publish"], "applications": {
                  "app-compras": ["publish"], "app-ferias": ["model", "publish", "monitor"]}})"));
}

TEST_F(ApplicationGrants, ADenyOnTheApplicationRefusesItDespiteTheOrganisationsAllow) {
    const std::string diego = sign_in("diego.solicitante");
    // The organisation's list still has request, so the 403 comes from the deny on this
    // application; app-ferias has no such deny and answers 200.
    EXPECT_EQ(get("/api/catalog/app-compras/versions", diego)->status, 403);
    EXPECT_EQ(get("/api/catalog/app-ferias/versions", diego)->status, 200);
    std::vector<std::string> catalogue;
    for (const json& item : data_of(get("/api/catalog", diego))) {
        catalogue.push_back(item.at("id"));
    }
    // The denied app-compras is left out of the catalogue, and the order of the others is compared
    // as well.
    EXPECT_EQ(catalogue, (std::vector<std::string>{"app-chamados", "app-cadastro", "app-ferias",
                                                   "app-reembolso", "app-treinamentos"}));
    // The paginator must count under the same permissions as the list: five entries, without
    // app-compras.
    EXPECT_EQ(data_of(get("/api/catalog/paginator", diego))["total"], 5);

    const std::string bruno = sign_in("bruno.modelador");
    const std::string renamed = json{{"name", "Renomeado"}}.dump();
    // Bruno still has publish on app-compras, and this is not enough to rename it once model is
    // denied. On app-ferias he keeps model, and the same body is accepted.
    EXPECT_EQ(put("/api/applications/app-compras", renamed, bruno)->status, 403);
    EXPECT_EQ(put("/api/applications/app-ferias", renamed, bruno)->status, 200);
}

}  // namespace
}  // namespace devserver::testing
