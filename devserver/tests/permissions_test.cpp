#include <string>
#include <vector>

#include "auth/passwords.h"
#include "auth/permissions.h"
#include "db/migrations.h"
#include "seed/demo_seed.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using auth::Effect;
using auth::Grant;
using auth::Operation;
using auth::Permissions;
using nlohmann::json;

Grant allow(Operation operation, std::optional<std::string> application = std::nullopt) {
    return Grant{operation, std::move(application), Effect::allow};
}

Grant deny(Operation operation, std::optional<std::string> application = std::nullopt) {
    return Grant{operation, std::move(application), Effect::deny};
}

struct EvaluationCase {
    std::string name;
    std::vector<Grant> grants;
    Permissions expected;
};

std::ostream& operator<<(std::ostream& out, const EvaluationCase& c) {
    return out << c.name;
}

class Evaluation : public ::testing::TestWithParam<EvaluationCase> {};

TEST_P(Evaluation, DenyPrevailsOnlyInItsOwnScope) {
    EXPECT_EQ(auth::evaluate(GetParam().grants), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Permissions, Evaluation,
    ::testing::Values(
        EvaluationCase{"nothing", {}, {}},
        EvaluationCase{
            "allow_in_organisation", {allow(Operation::model)}, {{Operation::model}, {}}},
        EvaluationCase{
            "deny_beats_allow_in_organisation",
            {allow(Operation::reports), deny(Operation::reports), allow(Operation::execute)},
            {{Operation::execute}, {}}},
        EvaluationCase{"deny_before_allow_still_wins",
                       {deny(Operation::reports), allow(Operation::reports)},
                       {{}, {}}},
        EvaluationCase{"deny_alone_grants_nothing", {deny(Operation::admin)}, {{}, {}}},
        EvaluationCase{"organisation_deny_leaves_application_allow",
                       {allow(Operation::monitor, "app-a"), deny(Operation::monitor)},
                       {{}, {{"app-a", {Operation::monitor}}}}},
        EvaluationCase{"application_deny_leaves_organisation_allow",
                       {allow(Operation::execute), deny(Operation::execute, "app-a")},
                       {{Operation::execute}, {}}},
        EvaluationCase{"application_deny_touches_only_that_application",
                       {allow(Operation::monitor, "app-a"), allow(Operation::monitor, "app-b"),
                        deny(Operation::monitor, "app-b"), allow(Operation::execute, "app-b")},
                       {{}, {{"app-a", {Operation::monitor}}, {"app-b", {Operation::execute}}}}},
        EvaluationCase{"application_left_empty_is_not_listed",
                       {allow(Operation::monitor, "app-a"), deny(Operation::monitor, "app-a")},
                       {{}, {}}},
        EvaluationCase{
            "vocabulary_order_and_no_repeats",
            {allow(Operation::integrations), allow(Operation::admin), allow(Operation::reports),
             allow(Operation::admin), allow(Operation::model)},
            {{Operation::admin, Operation::model, Operation::reports, Operation::integrations},
             {}}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(Permissions, OperationNamesRoundTrip) {
    for (const Operation operation : auth::k_operations) {
        EXPECT_EQ(auth::parse_operation(auth::operation_name(operation)), operation);
    }
    EXPECT_EQ(auth::parse_operation("Admin"), std::nullopt);
    EXPECT_EQ(auth::parse_operation(""), std::nullopt);
}

class GrantLoading : public ::testing::Test {
  protected:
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
    const auto grants_of = [&](std::string_view user) {
        return auth::evaluate(auth::load_grants(m_connection, user, "org-demo"));
    };
    const Permissions requester{{Operation::request}, {}};
    const Permissions nothing{};
    m_connection.prepare("INSERT INTO access_group_teams VALUES ('grp-demo-solicitantes', 'tm-x')")
        .run();
    m_connection.prepare("INSERT INTO access_group_roles VALUES ('grp-demo-solicitantes', 'rl-y')")
        .run();
    m_connection.prepare("INSERT INTO team_members VALUES ('tm-x', 'usr-igor')").run();
    m_connection.prepare("INSERT INTO role_members VALUES ('rl-y', 'usr-helena')").run();
    EXPECT_EQ(grants_of("usr-igor"), requester);
    EXPECT_EQ(grants_of("usr-helena"), requester);

    m_connection.prepare("UPDATE teams SET active = 0 WHERE id = 'tm-x'").run();
    EXPECT_EQ(grants_of("usr-igor"), nothing);
    EXPECT_EQ(grants_of("usr-helena"), requester);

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

class PermissionAnswer : public ServerTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PermissionAnswer, ListsTheGrantsOfTheSessionsOrganisation) {
    std::string token = sign_in(GetParam().login);
    if (GetParam().switch_to) {
        token = data_of(post("/api/auth/switch-organization",
                             json{{"orgId", *GetParam().switch_to}}.dump(), token))["token"];
    }
    const httplib::Result result = get("/api/auth/permissions", token);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    EXPECT_EQ(data_of(result), GetParam().expected);
}

const json k_everything = json::parse(R"({"organization": ["admin", "model", "publish",
    "request", "execute", "monitor", "reports", "integrations"], "applications": {}})");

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
        std::string name =
            param_info.param.login + "_" + param_info.param.switch_to.value_or("none");
        std::erase(name, '.');
        std::ranges::replace(name, '-', '_');
        return name;
    });

}  // namespace
}  // namespace devserver::testing
