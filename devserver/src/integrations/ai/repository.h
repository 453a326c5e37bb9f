#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "http/paging.h"
#include "integrations/ai/model.h"

// SQL for providers, agents and runs. Every query is scoped to the organisation, so a record of
// another one reads as missing and is never written.
namespace integrations::ai {

struct ProviderFilters {
    std::string organization_id;
    std::optional<std::string> q;  // part of the name or the supplier, in any case
    std::optional<bool> active;
};

class ProviderRepository {
  public:
    explicit ProviderRepository(db::Connection& connection) : m_connection(&connection) {}

    std::optional<ProviderRow> find(std::string_view organization_id, std::string_view id);
    // By name, then id.
    std::vector<ProviderRow> list(const ProviderFilters& filters, const http::PageWindow& window);
    std::int64_t count(const ProviderFilters& filters);
    void insert(const ProviderRow& row);
    void update(const ProviderRow& row);

  private:
    db::Connection* m_connection;
};

struct AgentFilters {
    std::string organization_id;
    std::optional<std::string> q;  // part of the name
    std::optional<std::string> provider_id;
    std::optional<bool> active;
};

class AgentRepository {
  public:
    explicit AgentRepository(db::Connection& connection) : m_connection(&connection) {}

    std::optional<AgentRow> find(std::string_view organization_id, std::string_view id);
    std::vector<AgentRow> list(const AgentFilters& filters, const http::PageWindow& window);
    std::int64_t count(const AgentFilters& filters);
    bool slug_taken(std::string_view organization_id, std::string_view slug);
    void insert(const AgentRow& row);
    // False when the stored revision is not `expected_revision` (the row is then unchanged).
    bool update(const AgentRow& row, std::int64_t expected_revision);

  private:
    db::Connection* m_connection;
};

struct ExecutionFilters {
    std::string organization_id;
    std::optional<std::string> agent_id;
    std::optional<std::string> status;
    std::optional<std::string> request_id;
    std::optional<std::string> from;  // time_text prefix, inclusive
    std::optional<std::string> to;    // exclusive
};

struct UsageRow {
    std::string agent_id;
    std::string agent_name;
    std::int64_t executions = 0;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
    double cost = 0;
    bool estimated = false;
};

class ExecutionRepository {
  public:
    explicit ExecutionRepository(db::Connection& connection) : m_connection(&connection) {}

    void insert(const ExecutionRow& row);
    std::optional<ExecutionRow> find(std::string_view organization_id, std::string_view id);
    // Newest first.
    std::vector<ExecutionRow> list(const ExecutionFilters& filters, const http::PageWindow& window);
    std::int64_t count(const ExecutionFilters& filters);
    // One row per agent that ran in the window, by agent name.
    std::vector<UsageRow> usage_by_agent(const ExecutionFilters& filters);
    PeriodUsage usage(std::string_view organization_id, const std::optional<std::string>& agent_id,
                      std::string_view from, std::string_view to);

  private:
    db::Connection* m_connection;
};

}  // namespace integrations::ai
