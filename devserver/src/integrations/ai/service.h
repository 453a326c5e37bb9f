#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "db/clock.h"
#include "db/database.h"
#include "http/errors.h"
#include "http/paging.h"
#include "integrations/ai/adapters.h"
#include "integrations/ai/repository.h"
#include "integrations/ai/runner.h"
#include "integrations/vault/vault.h"

// The organisations' AI providers and agents: the rules of their definitions, the connection
// test, and the runs of agents.
namespace integrations::ai {

inline constexpr std::size_t k_max_name = 120;
inline constexpr std::size_t k_max_instructions = 8000;
inline constexpr std::size_t k_max_input_name = 60;
inline constexpr std::int64_t k_max_providers = 2;

// A refused definition: 422 validation_failed with one message per bad field.
http::ApiError invalid_fields(nlohmann::json fields);

// The adapter of a supplier; none for a supplier without one.
using AdapterFactory = std::function<std::unique_ptr<Adapter>(std::string_view supplier)>;

struct Services {
    db::Database& database;
    db::TimeSource clock;
    const vault::Vault& vault;
    AdapterFactory adapters;
};

// The lists, for add_paged: 403 without "admin".
std::vector<ProviderRow> provider_page(db::Connection& connection, const auth::Principal& caller,
                                       const ProviderFilters& filters,
                                       const http::PageWindow& window);
std::int64_t provider_count(db::Connection& connection, const auth::Principal& caller,
                            const ProviderFilters& filters);
std::vector<AgentRow> agent_page(db::Connection& connection, const auth::Principal& caller,
                                 const AgentFilters& filters, const http::PageWindow& window);
std::int64_t agent_count(db::Connection& connection, const auth::Principal& caller,
                         const AgentFilters& filters);
std::vector<ExecutionRow> execution_page(db::Connection& connection, const auth::Principal& caller,
                                         const ExecutionFilters& filters,
                                         const http::PageWindow& window);
std::int64_t execution_count(db::Connection& connection, const auth::Principal& caller,
                             const ExecutionFilters& filters);

struct ProviderView {
    ProviderRow row;
    bool has_secret = false;
};

class ProviderService {
  public:
    explicit ProviderService(Services services) : m_services(std::move(services)) {}

    // { provider, name, secret, models, active }. 422 with every bad field at once; 409
    // ai_provider_limit when the organisation already has two providers.
    ProviderView create(const auth::Principal& admin, const nlohmann::json& body) const;
    // The supplier cannot change (422); without a secret the stored key stays.
    ProviderView update(const auth::Principal& admin, const std::string& id,
                        const nlohmann::json& body) const;
    bool has_secret(db::Connection& connection, const ProviderRow& row) const;
    // A tiny call with the stored key: `model` from the body or the first enabled one. Always a
    // ProviderTestResult, success false with its error when the call did not succeed.
    nlohmann::json test(const auth::Principal& admin, const std::string& id,
                        const nlohmann::json& body) const;

  private:
    Services m_services;
};

struct AgentView {
    AgentRow row;
    std::optional<std::string> provider_name;
};

class AgentService {
  public:
    explicit AgentService(Services services) : m_services(std::move(services)) {}

    AgentView create(const auth::Principal& admin, const nlohmann::json& body) const;
    // An optional `revision` other than the stored one is 409 revision_conflict. Each save
    // adds one to the revision.
    AgentView update(const auth::Principal& admin, const std::string& id,
                     const nlohmann::json& body) const;
    // For "admin" or "model".
    AgentView get(const auth::Principal& caller, const std::string& id) const;
    // The active agents, by name, for "admin" or "model".
    std::vector<AgentRow> options(const auth::Principal& caller,
                                  const std::optional<std::string>& q) const;

  private:
    Services m_services;
};

// One run of an agent of an organisation, recorded in its executions; none when there is no such
// active agent.
class AgentRunService {
  public:
    explicit AgentRunService(Services services) : m_services(std::move(services)) {}

    struct Call {
        std::string organization_id;
        std::string agent_id;
        nlohmann::json input = nlohmann::json::object();
        std::optional<std::string> request_id;
        std::optional<std::string> request_number;
    };
    std::optional<RunOutcome> run(const Call& call) const;

  private:
    Services m_services;
};

// GET /ai/usage: rows per agent over [from, to) and the chosen agent's caps and use today. For
// "admin" or "reports".
nlohmann::json usage_report(db::Connection& connection, const auth::Principal& caller,
                            const ExecutionFilters& filters, db::Clock::time_point now);

}  // namespace integrations::ai

namespace integrations::ai {
// 404 when the organisation has no such execution; 403 without "admin".
ExecutionRow find_execution(db::Connection& connection, const auth::Principal& caller,
                            const std::string& id);
}  // namespace integrations::ai
