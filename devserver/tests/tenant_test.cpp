#include <array>
#include <string>
#include <string_view>

#include "requests/notifications/repository.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

struct Notice {
    std::string_view id, organization_id, user_id;
    bool read;
};

// Notifications of people with one or two organisations; one of Ana's is read.
constexpr std::array k_notices{
    Notice{"ntf-ana-1", "org-demo", "usr-ana", false},
    Notice{"ntf-ana-2", "org-demo", "usr-ana", false},
    Notice{"ntf-ana-3", "org-demo", "usr-ana", false},
    Notice{"ntf-ana-4", "org-demo", "usr-ana", true},
    Notice{"ntf-carla-1", "org-demo", "usr-carla", false},
    Notice{"ntf-carla-2", "org-demo", "usr-carla", false},
    Notice{"ntf-gabi-1", "org-demo", "usr-gabi", false},
    Notice{"ntf-gabi-2", "org-segunda", "usr-gabi", false},
    Notice{"ntf-gabi-3", "org-segunda", "usr-gabi", false},
    Notice{"ntf-joana-1", "org-segunda", "usr-joana", false},
};

class Tenant : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        const std::string at = db::time_text(now());
        m_server->server().database().write([&](db::Connection& connection) {
            requests::notifications::NotificationRepository notifications(connection);
            for (const Notice& notice : k_notices) {
                requests::notifications::NotificationRecord record;
                record.id = notice.id;
                record.organization_id = notice.organization_id;
                record.user_id = notice.user_id;
                record.event = "task.assigned";
                record.title = "Nova tarefa";
                record.body = "Uma tarefa aguarda você.";
                record.created_at = at;
                if (notice.read) {
                    record.read_at = at;
                }
                notifications.insert(record);
            }
        });
    }

    // Signs in and, when asked, switches to the organisation; returns the token.
    std::string session_in(const std::string& login,
                           const std::optional<std::string>& organization) const {
        std::string token = sign_in(login);
        if (organization) {
            const httplib::Result switched =
                post("/api/auth/switch-organization", json{{"orgId", *organization}}.dump(), token);
            EXPECT_EQ(switched->status, 200) << switched->body;
            token = data_of(switched)["token"];
        }
        return token;
    }

    json unread(const std::string& token) const {
        const httplib::Result result = get("/api/notifications/unread-count", token);
        EXPECT_EQ(result->status, 200) << result->body;
        return data_of(result)["count"];
    }
};

struct CountCase {
    std::string login;
    std::optional<std::string> organization;
    int count;
};

std::ostream& operator<<(std::ostream& out, const CountCase& c) {
    return out << c.login << " in " << c.organization.value_or("the only organisation");
}

class UnreadCount : public Tenant, public ::testing::WithParamInterface<CountCase> {};

// Each person counts their unread notifications of the session's organisation only.
TEST_P(UnreadCount, CountsOnlyTheCallersUnreadNotificationsInTheSessionsOrganisation) {
    EXPECT_EQ(unread(session_in(GetParam().login, GetParam().organization)), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(Tenant, UnreadCount,
                         ::testing::Values(CountCase{"ana.admin", std::nullopt, 3},
                                           CountCase{"carla.executora", std::nullopt, 2},
                                           CountCase{"diego.solicitante", std::nullopt, 0},
                                           CountCase{"gabi.duas", "org-demo", 1},
                                           CountCase{"gabi.duas", "org-segunda", 2},
                                           CountCase{"joana.segunda", std::nullopt, 1}));

TEST_F(Tenant, ReadAllMarksOnlyTheSessionsOrganisation) {
    const std::string demo = session_in("gabi.duas", "org-demo");
    const httplib::Result result = post("/api/notifications/read-all", "", demo);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(body_of(result), json({{"data", nullptr}}));
    EXPECT_EQ(unread(demo), 0);
    EXPECT_EQ(unread(session_in("gabi.duas", "org-segunda")), 2);
    EXPECT_EQ(unread(session_in("ana.admin", std::nullopt)), 3);
}

TEST_F(Tenant, OrganisationRoutesNeedAChosenOrganisation) {
    const std::string token = sign_in("gabi.duas");  // two memberships: no organisation yet
    for (const std::string path : {"/api/notifications/unread-count", "/api/organization/settings",
                                   "/api/tasks?page=1", "/api/tasks/paginator"}) {
        const httplib::Result result = get(path, token);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 403) << path;
        EXPECT_EQ(error_code_of(result), "organization_required") << path;
    }
}

const json k_demo_formats = json::parse(R"({"timezone": "America/Sao_Paulo", "locale": "pt-BR",
    "dateFormat": "dd/MM/yyyy", "timeFormat": "HH:mm", "numberFormat": "1.234,56",
    "currency": "BRL"})");
const json k_segunda_formats = json::parse(R"({"timezone": "America/New_York", "locale": "en-US",
    "dateFormat": "MM/dd/yyyy", "timeFormat": "hh:mm a", "numberFormat": "1,234.56",
    "currency": "USD"})");

struct SettingsCase {
    std::string login;
    std::optional<std::string> organization;
    int status;
    json formats;  // null when refused
};

std::ostream& operator<<(std::ostream& out, const SettingsCase& c) {
    return out << c.login;
}

class Settings : public Tenant, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(Settings, AnswerTheSessionsOrganisationToItsAdministrators) {
    const httplib::Result result =
        get("/api/organization/settings", session_in(GetParam().login, GetParam().organization));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, GetParam().status) << result->body;
    if (GetParam().formats.is_null()) {
        EXPECT_EQ(error_code_of(result), "forbidden");
        EXPECT_EQ(body_of(result)["error"]["message"], "Você não tem acesso a esta área.");
        return;
    }
    const json formats = data_of(result);
    for (const auto& [key, value] : GetParam().formats.items()) {
        EXPECT_EQ(formats[key], value) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tenant, Settings,
    ::testing::Values(SettingsCase{"ana.admin", std::nullopt, 200, k_demo_formats},
                      SettingsCase{"fabio.plataforma", std::nullopt, 200, k_demo_formats},
                      SettingsCase{"joana.segunda", std::nullopt, 200, k_segunda_formats},
                      SettingsCase{"bruno.modelador", std::nullopt, 403, nullptr},
                      SettingsCase{"gabi.duas", "org-segunda", 403, nullptr}));

}  // namespace
}  // namespace devserver::testing
