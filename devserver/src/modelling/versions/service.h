#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/clock.h"
#include "db/database.h"
#include "http/paging.h"
#include "modelling/versions/repository.h"

// The versions of an application: reading them and making new drafts.
namespace modelling::versions {

// A version as it is answered: its row and who may start requests on it.
struct VersionRecord {
    VersionRow row;
    nlohmann::json audiences;  // as publishing::audiences_json gives them
};

// The record, read inside a unit of work that is already running; none when the version is not
// in the organisation.
std::optional<VersionRecord> find_record(db::Connection& connection,
                                         std::string_view organization_id,
                                         std::string_view version_id);
// The same, else 404.
VersionRecord require_record(db::Connection& connection, std::string_view organization_id,
                             std::string_view version_id);

// A page of the application's versions, newest first, and the size of the whole list, for
// http::add_paged (which holds the read); 404 when the application is not in the organisation.
std::vector<VersionRecord> list_versions(db::Connection& connection, const VersionFilter& filter,
                                         const http::PageWindow& window);
std::int64_t count_versions(db::Connection& connection, const VersionFilter& filter);

struct NewDraft {
    std::string organization_id;
    std::string application_id;
    std::string created_by;
    std::string change_description;
    std::optional<std::string> based_on_version_id;
};

class VersionService {
  public:
    VersionService(db::Database& database, db::TimeSource clock)
        : m_database(&database), m_clock(std::move(clock)) {}

    // 404 when the version is not in the organisation.
    VersionRecord version(std::string_view organization_id, std::string_view version_id) const;

    // The application's next version, as a draft with empty documents or, based on another
    // version of the same application, with a copy of its form, flow, fill rules, step field
    // states, audiences and public access, identifiers included. 404 when the application is not
    // in the organisation; 400 on basedOnVersionId when the source is not one of its versions.
    VersionRecord create_draft(const NewDraft& draft) const;

  private:
    db::Database* m_database;
    db::TimeSource m_clock;
};

}  // namespace modelling::versions
