#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/clock.h"
#include "db/database.h"
#include "logic/catalog_rules.h"
#include "modelling/versions/service.h"

// A version's way out: its description, its publication behind the validation gate and its
// withdrawal, who may start requests on it, and the public form of a draft.
namespace modelling::publishing {

struct Publication {
    std::string organization_id;
    std::string version_id;
    std::string published_by;
    // Replace the stored audiences; none keeps them.
    std::optional<std::vector<logic::catalog::Audience>> audiences;
    bool make_default = false;
};

class PublishingService {
  public:
    PublishingService(db::Database& database, db::TimeSource clock)
        : m_database(&database), m_clock(std::move(clock)) {}

    // Every call: 404 when the version is not in the organisation.

    // Only drafts change: else 409 version_not_draft.
    versions::VersionRecord change_description(std::string_view organization_id,
                                               std::string_view version_id,
                                               const std::string& description) const;

    // Refuses, without writing, what publish would refuse; a version already published passes,
    // so that a retry of a publication that was made reaches its stored answer.
    void check_publication(const Publication& publication) const;
    // A draft or withdrawn version whose flow has no blocking issue becomes published; the
    // application keeps one default among its published versions (this one when asked).
    // 400 on audiences outside the organisation, 409 version_not_publishable, or 409
    // publish_blocked with the validation's `blocking` and `warnings`.
    versions::VersionRecord publish(const Publication& publication) const;
    // New requests can no longer choose the version; the default moves to the newest other
    // published version. 409 version_not_published.
    versions::VersionRecord unpublish(std::string_view organization_id,
                                      std::string_view version_id) const;

    // 400 on audiences outside the organisation.
    versions::VersionRecord replace_audiences(
        std::string_view organization_id, std::string_view version_id,
        const std::vector<logic::catalog::Audience>& audiences) const;

    // Only drafts have their public form read or changed: else 409 version_not_draft. A
    // configuration that does not fit the form and the start step's field states is 400.
    nlohmann::json public_access(std::string_view organization_id,
                                 std::string_view version_id) const;
    nlohmann::json save_public_access(std::string_view organization_id, std::string_view version_id,
                                      const nlohmann::json& config) const;

  private:
    db::Database* m_database;
    db::TimeSource m_clock;
};

}  // namespace modelling::publishing
