#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

// SQL for the templates table and the few reads of applications a template is saved from.
namespace modelling::templates {

enum class TemplateKind { application, flow, form };

std::string_view kind_name(TemplateKind kind);
std::optional<TemplateKind> parse_kind(std::string_view name);

// A template as it is listed: the drawing itself is never read here, only whether there is one
// (its own payload, or the version it was saved from).
struct TemplateRow {
    std::string id;
    std::string name;
    std::string description;
    TemplateKind kind = TemplateKind::application;
    bool active = true;
    std::optional<std::string> application_id;
    std::optional<std::string> version_id;
    bool has_payload = false;
    std::string created_at;
    std::string updated_at;
};

// q matches the name or the description, ignoring case.
struct TemplateFilters {
    std::string organization_id;
    std::optional<std::string> q;
    std::optional<TemplateKind> kind;
    std::optional<bool> active;
};

// A new row; updated_at starts as created_at.
struct TemplateRecord {
    std::string id;
    std::string organization_id;
    std::string name;
    std::string description;
    TemplateKind kind = TemplateKind::application;
    bool active = true;
    std::optional<std::string> application_id;
    std::optional<std::string> version_id;
    std::optional<std::string> payload_json;
    std::string created_at;
};

// What an edit sets; without payload_json the stored drawing stays.
struct TemplateChange {
    std::string name;
    std::string description;
    TemplateKind kind = TemplateKind::application;
    bool active = true;
    std::optional<std::string> payload_json;
    std::string updated_at;
};

class TemplateRepository {
  public:
    explicit TemplateRepository(db::Connection& connection) : m_connection(&connection) {}

    std::optional<TemplateRow> find(std::string_view organization_id, std::string_view id);
    // By name ignoring case, then id.
    std::vector<TemplateRow> list(const TemplateFilters& filters, std::int64_t limit,
                                  std::int64_t offset);
    std::int64_t count(const TemplateFilters& filters);

    void insert(const TemplateRecord& record);
    void update(std::string_view organization_id, std::string_view id,
                const TemplateChange& change);
    void deactivate(std::string_view organization_id, std::string_view id,
                    std::string_view updated_at);

    bool application_exists(std::string_view organization_id, std::string_view application_id);
    // The version a template saved from the application copies: its default, else its newest.
    std::optional<std::string> source_version(std::string_view application_id);

  private:
    db::Connection* m_connection;
};

}  // namespace modelling::templates
