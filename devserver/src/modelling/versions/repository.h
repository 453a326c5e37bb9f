#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"

// SQL for an application's versions: their records, their documents (form, flow, fill rules and
// the field states of each step) and which published one is the default.
namespace modelling::versions {

enum class VersionStatus { draft, published, unpublished, retired };

std::string_view status_name(VersionStatus status);
std::optional<VersionStatus> parse_status(std::string_view name);

// A person a version names; the name is empty when the person's record is missing.
struct PersonRef {
    std::string id;
    std::string name;

    friend bool operator==(const PersonRef&, const PersonRef&) = default;
};

struct VersionRow {
    std::string id;
    std::string application_id;
    std::string organization_id;
    std::int64_t number = 0;
    VersionStatus status = VersionStatus::draft;
    std::string change_description;
    std::optional<std::string> based_on_version_id;
    std::optional<std::int64_t> based_on_number;
    std::optional<PersonRef> created_by;
    std::string created_at;
    bool is_default = false;
    std::optional<std::string> published_at;
    std::optional<PersonRef> published_by;
};

// The versions of one application of the organisation.
struct VersionFilter {
    std::string organization_id;
    std::string application_id;
    std::optional<VersionStatus> status;
    std::optional<std::string> text;  // found in the change description, ignoring case
};

// A version's documents as stored: JSON texts, written and copied as they are.
struct StoredDocuments {
    std::string form_json = R"({"fields":[],"groups":[]})";
    std::int64_t form_revision = 0;
    std::optional<std::string> form_updated_at;
    std::string flow_json = "{}";
    std::int64_t flow_revision = 0;
    std::string fill_rules_json = "[]";
    std::optional<std::string> fill_rules_updated_at;
};

struct NewVersion {
    std::string id;
    std::string application_id;
    std::string organization_id;
    std::int64_t number = 1;
    VersionStatus status = VersionStatus::draft;
    std::string change_description;
    std::optional<std::string> based_on_version_id;
    std::optional<std::string> created_by;
    bool is_default = false;
    std::string created_at;
    std::optional<std::string> published_at;
    std::optional<std::string> published_by;
    StoredDocuments documents;
};

// The documents read for use: the form and flow objects and the fill rules list (an empty one of
// each for a stored text of another shape).
struct ParsedDocuments {
    nlohmann::json form;
    nlohmann::json flow;
    nlohmann::json fill_rules;
};

// A published version of an application, as the default-version rule sees it.
struct PublishedVersion {
    std::string id;
    bool is_default = false;
};

class VersionRepository {
  public:
    explicit VersionRepository(db::Connection& connection) : m_connection(&connection) {}

    std::optional<VersionRow> find(std::string_view organization_id, std::string_view version_id);
    // Newest number first.
    std::vector<VersionRow> list(const VersionFilter& filter, std::int64_t limit,
                                 std::int64_t offset);
    std::int64_t count(const VersionFilter& filter);
    bool application_exists(std::string_view organization_id, std::string_view application_id);

    // The documents of a version of the application in the organisation; none when there is no
    // such version.
    std::optional<StoredDocuments> stored_documents(std::string_view organization_id,
                                                    std::string_view application_id,
                                                    std::string_view version_id);
    // The same read for use, by version id alone (callers have checked the organisation).
    std::optional<ParsedDocuments> documents(std::string_view version_id);
    // The field states a step applies to the form (field id → state); none when none are stored.
    std::optional<nlohmann::json> step_field_states(std::string_view version_id,
                                                    std::string_view step_id);

    // The number the application's next version takes.
    std::int64_t next_number(std::string_view application_id);
    void insert(const NewVersion& version);
    // Gives `to` the field states of every step of `from`.
    void copy_step_field_states(std::string_view from, std::string_view to);

    void set_change_description(std::string_view version_id, std::string_view description);
    // Published by the person at the time; not the default until the default is settled.
    void set_published(std::string_view version_id, std::string_view published_at,
                       std::string_view published_by);
    // Withdrawn from publication, no longer the default.
    void set_unpublished(std::string_view version_id);

    // The application's published versions, newest first.
    std::vector<PublishedVersion> published(std::string_view application_id);
    // Flags the version as the application's default and clears every other; none clears all.
    void set_default(std::string_view application_id, const std::optional<std::string>& version_id);

  private:
    db::Connection* m_connection;
};

}  // namespace modelling::versions
