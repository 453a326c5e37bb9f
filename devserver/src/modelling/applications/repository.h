#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "http/paging.h"

// SQL for applications and their maintainers.
namespace modelling::applications {

enum class ApplicationStatus { draft, published, unpublished };
// How a person chooses the version to start: always the default one, or among those offered.
enum class VersionSelection { default_version, explicit_choice };

// The stored names: "draft", "published", "unpublished"; "default", "explicit".
std::string_view status_name(ApplicationStatus status);
std::optional<ApplicationStatus> parse_status(std::string_view name);
std::string_view selection_name(VersionSelection selection);
std::optional<VersionSelection> parse_selection(std::string_view name);

// One row of `applications`.
struct ApplicationRow {
    std::string id;
    std::string organization_id;
    std::string code;  // normalised; empty on rows made before codes existed
    std::string name;
    std::string description;
    std::optional<std::string> category_id;
    ApplicationStatus status = ApplicationStatus::draft;
    VersionSelection version_selection = VersionSelection::default_version;
    std::string pending_config_json = "[]";  // [ { type, elementId, message } ]
    std::optional<std::string> template_id;
    std::string created_at;
    std::string updated_at;
};

struct Maintainer {
    std::string id;
    std::string name;
};

// An application with what its answers show beside the row.
struct ApplicationRecord {
    ApplicationRow row;
    std::string category_name;                       // empty without a category
    std::vector<Maintainer> maintainers;             // in their stored order
    std::vector<std::string> published_version_ids;  // newest first
};

// The organisation's applications matching every filter given.
struct ApplicationFilters {
    std::string organization_id;
    std::optional<std::string> q;  // inside the name or the code, ignoring case
    std::optional<ApplicationStatus> status;
    std::optional<std::string> category_id;
    std::optional<std::string> maintainer_id;
    std::optional<std::vector<std::string>> among;  // only these ids; none: no such limit
};

struct ApplicationOption {
    std::string id;
    std::string name;
};

class ApplicationRepository {
  public:
    explicit ApplicationRepository(db::Connection& connection) : m_connection(&connection) {}

    std::optional<ApplicationRow> find(std::string_view organization_id,
                                       std::string_view application_id);
    std::optional<ApplicationRecord> find_record(std::string_view organization_id,
                                                 std::string_view application_id);
    // By name (ignoring case), then id.
    std::vector<ApplicationRecord> list(const ApplicationFilters& filters,
                                        const http::PageWindow& window);
    std::int64_t count(const ApplicationFilters& filters);
    // The first `limit` by name whose name or code holds q.
    std::vector<ApplicationOption> options(std::string_view organization_id,
                                           const std::optional<std::string>& q, std::int64_t limit);

    bool code_taken(std::string_view organization_id, std::string_view code);
    bool is_member(std::string_view organization_id, std::string_view user_id);

    void insert(const ApplicationRow& row);
    // Writes name, description, category, version selection and updated_at.
    void update(const ApplicationRow& row);
    void set_status(std::string_view application_id, ApplicationStatus status,
                    std::string_view updated_at);
    // The maintainers become exactly these people, in this order.
    void replace_maintainers(std::string_view application_id,
                             const std::vector<std::string>& user_ids);

  private:
    // The row and its category's name; complete() adds the maintainers and published versions.
    std::optional<ApplicationRecord> find_row(std::string_view organization_id,
                                              std::string_view application_id);
    ApplicationRecord complete(ApplicationRecord record);

    db::Connection* m_connection;
};

}  // namespace modelling::applications
