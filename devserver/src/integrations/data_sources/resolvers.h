#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "http/errors.h"
#include "integrations/data_sources/repository.h"

// The resolvers behind dynamic sources. This server has no systems of record to ask, so each is
// a development stand-in over its own tables, and the names say what they are.
namespace integrations::data_sources {

// The most items a search answers.
inline constexpr std::size_t k_max_items = 50;

// Parameter name → value, trimmed, none empty.
using ParamValues = std::map<std::string, std::string, std::less<>>;

// One call of a resolver, which answers before the deadline or fails.
struct ResolverCall {
    db::Database& database;
    std::string_view organization_id;
    const ParamValues& params;
    std::chrono::steady_clock::time_point deadline;
};

class Resolver {
  public:
    virtual ~Resolver() = default;
    // The items matching_items would keep from all of the resolver's.
    virtual std::vector<Item> search(const ResolverCall& call, std::string_view text) const = 0;
    virtual std::optional<Item> lookup(const ResolverCall& call, std::string_view id) const = 0;
};

// The resolver of that name; none for a name this server does not know.
const Resolver* find_resolver(std::string_view name);
// Every name, joined by ", ".
std::string resolver_names();

// Up to k_max_items of the items whose label holds the text, ignoring case and the accents of
// Latin letters; the first ones for an empty text. Every search compares this way.
std::vector<Item> matching_items(const std::vector<Item>& items, std::string_view text);

// 502 datasource_failed, which the page offers to retry.
http::ApiError source_failed(std::string message);
http::ApiError source_timed_out();

}  // namespace integrations::data_sources
