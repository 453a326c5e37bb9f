/*
 * Gives the connector tests a running server, an administrator's token and short calls for the
 * routes they use most. SetUp starts the server and then signs in, and the helpers send that
 * token. The create helpers check for 201 and return the answer's data, while put_secret and
 * run_test hand back the raw response, so that a test can judge a refusal itself.
 */
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "integrations/sandbox/sandbox.h"
#include "server_fixture.h"

namespace devserver::testing {

// A server with its sandbox, signed in as Demo's administrator, with helpers for the connector
// routes. Base URLs point at the sandbox.
class ConnectorsTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        // The sign-in needs the server that the base SetUp starts, so it comes second.
        m_ana = sign_in("ana.admin");
    }

    // Dereferences the context's sandbox origin, so it needs a server that runs with one.
    std::string sandbox(const std::string& path = "") const {
        return *m_server->server().context().sandbox_origin + "/sandbox" + path;
    }

    const integrations::sandbox::Sandbox& the_sandbox() const {
        return *m_server->server().sandbox();
    }

    // Calls the sandbox received on paths that start with the prefix.
    std::size_t sandbox_calls(const std::string& prefix) const {
        std::size_t count = 0;
        for (const auto& call : the_sandbox().calls()) {
            count += call.path.starts_with(prefix) ? 1 : 0;
        }
        return count;
    }

    // Both environments share the sandbox's base URL and differ only in their auth type; no
    // credential goes in here.
    nlohmann::json connector_body(const std::string& name, const std::string& homolog_type = "none",
                                  const std::string& production_type = "none") const {
        return nlohmann::json{
            {"name", name},
            {"description", "Sandbox"},
            {"environments",
             {{"homolog", {{"baseUrl", sandbox()}, {"auth", {{"type", homolog_type}}}}},
              {"production", {{"baseUrl", sandbox()}, {"auth", {{"type", production_type}}}}}}}};
    }

    // An empty token means the administrator's. EXPECT is used because gtest's ASSERT cannot stand
    // in a function that returns a value, so a refused create still goes on to data_of.
    nlohmann::json create_connector(const nlohmann::json& body,
                                    const std::string& token = {}) const {
        const httplib::Result created =
            post("/api/connectors", body.dump(), token.empty() ? m_ana : token);
        EXPECT_EQ(created->status, 201) << created->body;
        return data_of(created);
    }

    nlohmann::json create_operation(const std::string& connector_id,
                                    const nlohmann::json& body) const {
        const httplib::Result created =
            post("/api/connectors/" + connector_id + "/operations", body.dump(), m_ana);
        EXPECT_EQ(created->status, 201) << created->body;
        return data_of(created);
    }

    httplib::Result put_secret(const std::string& connector_id, const std::string& environment,
                               const nlohmann::json& secret) const {
        return put("/api/connectors/" + connector_id + "/secrets/" + environment,
                   nlohmann::json{{"secret", secret}}.dump(), m_ana);
    }

    // Inputs default to an empty object, for operations that declare none.
    httplib::Result run_test(const std::string& operation_id, const std::string& environment,
                             const nlohmann::json& inputs = nlohmann::json::object()) const {
        return post("/api/connector-operations/" + operation_id + "/test",
                    nlohmann::json{{"environment", environment}, {"inputs", inputs}}.dump(), m_ana);
    }

    std::string m_ana;
};

}  // namespace devserver::testing
