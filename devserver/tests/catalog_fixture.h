#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "auth/passwords.h"
#include "seed/demo_catalog.h"
#include "server_fixture.h"

namespace devserver::testing {

// A server whose demo data includes the categories, templates, teams, roles, audiences and the
// extra applications of the catalogue seed (a no-op when the server seeded them itself).
class CatalogTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        const auth::PasswordHasher hasher(auth::HashCost::minimal);
        m_server->server().database().write([&](db::Connection& connection) {
            seed::seed_demo_catalog(connection, hasher, k_password, now());
        });
    }

    // The answer's data, failing the test on another status.
    nlohmann::json data_with(const httplib::Result& result, int status) const {
        EXPECT_TRUE(result);
        if (!result) {
            return nullptr;
        }
        EXPECT_EQ(result->status, status) << result->body;
        return data_of(result);
    }

    static std::vector<std::string> ids(const nlohmann::json& items) {
        std::vector<std::string> list;
        for (const nlohmann::json& item : items) {
            list.push_back(item.value("id", "<none>"));
        }
        return list;
    }

    // A start, one task given to Carla and an end: what the publication gate accepts.
    static nlohmann::json valid_flow() {
        return nlohmann::json::parse(R"({
          "elements": [
            {"id": "inicio", "type": "startEvent", "name": "Início"},
            {"id": "analisar", "type": "humanTask", "name": "Analisar",
             "config": {"assigneeType": "user", "assignee": "usr-carla"}},
            {"id": "fim", "type": "endEvent", "name": "Fim"}],
          "connections": [
            {"id": "c1", "sourceId": "inicio", "targetId": "analisar"},
            {"id": "c2", "sourceId": "analisar", "targetId": "fim"}]})");
    }

    // Saves a flow on a draft over whatever revision it has.
    void save_flow(std::string_view version, nlohmann::json flow, const std::string& token) const {
        const std::string path = "/api/app-versions/" + std::string{version} + "/flow";
        const nlohmann::json current = data_of(get(path, token));
        flow["revision"] = current.value("revision", 0);
        const httplib::Result saved = put(path, flow.dump(), token);
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->status, 200) << saved->body;
    }
};

}  // namespace devserver::testing
