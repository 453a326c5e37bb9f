/*
 * Declares the rows for connectors, operations and executions, and the repository that moves them
 * between SQL and callers over one borrowed database connection. A connector carries two
 * environment rows, an operation belongs to a connector by id, and an execution keeps its own copy
 * of the operation's name along with both ids. The runner loads connector and operation in one
 * read, makes the outside call without the repository, then stores an execution row through a
 * separate write.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "http/paging.h"
#include "integrations/connectors/templates.h"

// Connectors, their operations and their executions: SQL only.
namespace integrations::connectors {

// The runner walks this list to open the credential of both environments, since values of either
// one may need redacting.
inline constexpr std::array<const char*, 2> k_environments = {"homolog", "production"};

// The runner acts on "none", "basic", "bearer", "oauth2" and "apiKey"; with anything but "none" it
// refuses to run unless a credential is stored.
struct EnvironmentRow {
    std::string base_url;
    std::string auth_type = "none";
};

struct ConnectorRow {
    std::string id;
    std::string organization_id;
    std::string slug;
    std::string name;
    std::string description;
    bool active = true;
    EnvironmentRow homolog;
    EnvironmentRow production;
    std::string created_at;
    std::string updated_at;

    // "homolog" or "production"; the production one for anything else.
    const EnvironmentRow& environment(std::string_view which) const {
        // A misspelt name such as "homologa" selects production, so the name has to be checked
        // first, as ConnectorRunner::run does.
        return which == "homolog" ? homolog : production;
    }
};

struct OperationRow {
    std::string id;
    std::string organization_id;
    std::string connector_id;
    std::string name;
    std::string method = "GET";
    std::string path = "/";
    std::vector<Pair> query;
    std::vector<Pair> headers;
    std::string body_template;
    // Handed to the outbound request as milliseconds, so the default is 10 seconds; an OAuth token
    // request has its own limit.
    std::int64_t timeout_ms = 10000;
    std::vector<InputSpec> inputs;
    std::vector<OutputSpec> outputs;
    // Decides two things in the runner: a test against production is refused, and an unknown
    // outcome leads to verification instead of a plain error.
    bool is_write = false;
    // Followed only when is_write is true, and used only if the operation it names belongs to the
    // same connector.
    std::optional<std::string> verify_operation_id;
    std::string created_at;
    std::string updated_at;

    // Returns copies, so the template stays valid after the row is gone.
    OperationTemplate request_template() const {
        return {path, query, headers, body_template, inputs};
    }
};

struct ExecutionRow {
    std::string id;
    std::string organization_id;
    std::string connector_id;
    std::string operation_id;
    std::string operation_name;
    std::string environment;
    std::string status;  // success, error, uncertain
    std::int64_t attempt = 1;
    std::string at;
    std::int64_t duration_ms = 0;
    std::string source;  // test, request
    std::optional<std::string> request_id;
    std::optional<std::string> element_id;
    nlohmann::json request = nlohmann::json::object();
    // These start as JSON null, not as empty objects: a call that got no answer keeps a null
    // response.
    nlohmann::json response = nullptr;
    nlohmann::json output = nullptr;
    nlohmann::json error = nullptr;         // {code, message} or null
    nlohmann::json verification = nullptr;  // {operationId, output} or null
};

struct ConnectorFilters {
    std::string organization_id;
    std::optional<std::string> q;
    std::optional<bool> active;
};

struct ExecutionFilters {
    std::string organization_id;
    std::optional<std::string> connector_id;
    std::optional<std::string> operation_id;
};

// The search text as a LIKE pattern that matches it anywhere, its own % and _ taken literally.
std::optional<std::string> like_pattern(const std::optional<std::string>& text);

class ConnectorRepository {
  public:
    explicit ConnectorRepository(db::Connection& connection) : m_connection(&connection) {}

    std::vector<ConnectorRow> list(const ConnectorFilters& filters, const http::PageWindow& window);
    std::int64_t count(const ConnectorFilters& filters);
    std::optional<ConnectorRow> find(const std::string& organization_id, const std::string& id);
    bool slug_taken(const std::string& organization_id, const std::string& slug);
    void insert(const ConnectorRow& row);
    void update(const ConnectorRow& row);

    std::vector<OperationRow> operations(const std::string& connector_id,
                                         const std::optional<std::string>& q,
                                         std::optional<http::PageWindow> window);
    std::int64_t operation_count(const std::string& connector_id,
                                 const std::optional<std::string>& q);
    std::optional<OperationRow> find_operation(const std::string& organization_id,
                                               const std::string& id);
    void insert_operation(const OperationRow& row);
    void update_operation(const OperationRow& row);
    void delete_operation(const std::string& organization_id, const std::string& id);
    // Write operations of the connector that name `id` as their verification.
    std::vector<std::string> operations_verified_by(const std::string& connector_id,
                                                    const std::string& id);

    void insert_execution(const ExecutionRow& row);
    std::vector<ExecutionRow> executions(const ExecutionFilters& filters,
                                         const http::PageWindow& window);
    std::int64_t execution_count(const ExecutionFilters& filters);

  private:
    // Not owned: the connection must outlive the repository, which is why the runner builds one
    // inside each database callback.
    db::Connection* m_connection;
};

}  // namespace integrations::connectors
