#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "auth/identity.h"
#include "db/clock.h"
#include "db/database.h"
#include "http/paging.h"
#include "integrations/data_sources/repository.h"
#include "integrations/data_sources/resolvers.h"
#include "logic/autofill.h"

// Data sources: their definitions, kept by modellers, and the items that forms search and look
// up in them.
namespace integrations::data_sources {

// The most sources the form builder is offered.
inline constexpr std::int64_t k_max_options = 200;

// The manager's list, for add_paged; 403 without "model" in the organisation or on some
// application.
std::vector<DataSourceRow> list_page(db::Connection& connection, const auth::Principal& caller,
                                     const ListFilters& filters, const http::PageWindow& window);
std::int64_t list_count(db::Connection& connection, const auth::Principal& caller,
                        const ListFilters& filters);

class DataSourceService {
  public:
    DataSourceService(db::Database& database, const db::TimeSource& clock,
                      std::chrono::milliseconds time_limit)
        : m_database(&database), m_clock(&clock), m_time_limit(time_limit) {}
    explicit DataSourceService(const app::Context& context)
        : DataSourceService(context.database, context.clock, context.data_source_time_limit) {}

    // Active sources of the caller's organisation whose name holds q, by name, at most
    // k_max_options; 403 as the list.
    std::vector<DataSourceRow> options(const auth::Principal& caller,
                                       const std::optional<std::string>& q) const;

    // A definition { name, type, items, resolver, params, active? } is checked as the editor
    // checks it, and parameter names that the search text and the item id take (q, id, page)
    // or that repeat another are refused too: 400 with every bad field at once. Writing needs
    // "model" in the organisation (403); a source of another organisation is 404.
    DataSourceRow create(const auth::Principal& modeller, const nlohmann::json& body) const;
    // `active` absent keeps the source's.
    DataSourceRow update(const auth::Principal& modeller, const std::string& id,
                         const nlohmann::json& body) const;
    DataSourceRow inactivate(const auth::Principal& modeller, const std::string& id) const;

    // The source's items for a form. `given` holds the query's values; only the parameters the
    // source declares reach its resolver. 404 for no such source in the organisation, 409
    // datasource_inactive for an inactive one, 502 datasource_failed (retryable) when its
    // resolver fails or takes longer than the time limit.
    std::vector<Item> search(const std::string& organization_id, const std::string& id,
                             const ParamValues& given, std::string_view text) const;
    // The same, and 404 when the source has no item of that id.
    Item lookup(const std::string& organization_id, const std::string& id, const ParamValues& given,
                std::string_view item_id) const;

    // Look-ups for the fill rules of the organisation's forms: a missing or inactive source is
    // unavailable to them; a failing resolver throws as above.
    logic::DataSourceLookup fill_lookup(std::string organization_id) const;

  private:
    using ResolverWork = std::function<void(const Resolver&, const ResolverCall&)>;

    DataSourceRow consulted(const std::string& organization_id, const std::string& id) const;
    std::optional<Item> find_item(const DataSourceRow& source, const ParamValues& given,
                                  std::string_view item_id) const;
    // Runs the work with the source's resolver and parameters, outside any transaction, and
    // fails it when it ends past the time limit.
    void call_resolver(const DataSourceRow& source, const ParamValues& given,
                       const ResolverWork& work) const;

    db::Database* m_database;
    const db::TimeSource* m_clock;
    std::chrono::milliseconds m_time_limit;
};

}  // namespace integrations::data_sources
