#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"

namespace integrations::data_sources {

enum class SourceType { fixed, dynamic };

std::string_view type_name(SourceType type);
std::optional<SourceType> parse_type(std::string_view name);

// One option of a source: an id unique within it, the text shown and extra attributes.
struct Item {
    std::string id;
    std::string label;
    nlohmann::json data;  // an object, or null when the item has none
};

// A value the resolver is given, named `name`, taken from the form field `from_field_id`.
struct Param {
    std::string name;
    std::string from_field_id;
};

struct DataSourceRow {
    std::string id;
    std::string organization_id;
    std::string name;
    SourceType type = SourceType::fixed;
    std::vector<Item> items;  // fixed sources only
    std::string resolver;     // dynamic sources only
    std::vector<Param> params;
    bool active = true;
    std::string created_at;
    std::string updated_at;
};

struct ListFilters {
    std::string organization_id;
    std::optional<std::string> q;  // part of the name, in any case
    std::optional<SourceType> type;
    std::optional<bool> active;
};

// SQL for the definitions. Every query is scoped to the organisation, so a source of another one
// reads as missing and is never written.
class DataSourceRepository {
  public:
    explicit DataSourceRepository(db::Connection& connection) : m_connection(&connection) {}

    std::optional<DataSourceRow> find(std::string_view organization_id, std::string_view id);
    // By name, then id.
    std::vector<DataSourceRow> list(const ListFilters& filters, std::int64_t limit,
                                    std::int64_t offset);
    std::int64_t count(const ListFilters& filters);

    void insert(const DataSourceRow& row);
    // Everything but the id, the organisation and the creation time; false when there is no
    // such source in the row's organisation.
    bool update(const DataSourceRow& row);

  private:
    db::Connection* m_connection;
};

struct MemberRow {
    std::string id;
    std::string name;
    std::string email;
};

struct TeamRow {
    std::string id;
    std::string name;
    std::string description;
};

// A supplier of the demonstration registry.
struct SupplierRow {
    std::string id;
    std::string name;
    std::string category;
    std::string tax_id;
    std::string email;
    std::string city;
};

// Rows are visited in name order until the visitor answers false.
template <typename Row>
using Visitor = std::function<bool(const Row&)>;

// SQL for what the development resolvers offer.
class ResolverRepository {
  public:
    explicit ResolverRepository(db::Connection& connection) : m_connection(&connection) {}

    // Active people who belong to the organisation.
    void each_member(std::string_view organization_id, const Visitor<MemberRow>& visit);
    std::optional<MemberRow> member(std::string_view organization_id, std::string_view user_id);

    void each_team(std::string_view organization_id, const Visitor<TeamRow>& visit);
    std::optional<TeamRow> team(std::string_view organization_id, std::string_view team_id);

    // Suppliers of one category when one is given (compared in lower case).
    void each_supplier(const std::optional<std::string>& category,
                       const Visitor<SupplierRow>& visit);
    std::optional<SupplierRow> supplier(std::string_view supplier_id,
                                        const std::optional<std::string>& category);

  private:
    db::Connection* m_connection;
};

}  // namespace integrations::data_sources
