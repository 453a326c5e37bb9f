#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "logic/catalog_rules.h"

// SQL for what a version's publication holds besides its status: who may start requests on it
// (audiences), its public form, and the publication mark on its application.
namespace modelling::publishing {

// An audience with the name of its subject: empty for everyone, and when the subject is not a
// record of the version's organisation.
struct NamedAudience {
    logic::catalog::Audience audience;
    std::string name;
};

class PublishingRepository {
  public:
    explicit PublishingRepository(db::Connection& connection) : m_connection(&connection) {}

    // In the stored order.
    std::vector<NamedAudience> audiences(std::string_view version_id);
    // The name of the audience's subject among the organisation's people, teams, roles or
    // groups (empty for everyone); none when it is not one of them.
    std::optional<std::string> subject_name(std::string_view organization_id,
                                            const logic::catalog::Audience& audience);
    void replace_audiences(std::string_view version_id,
                           const std::vector<logic::catalog::Audience>& audiences);

    // The stored configuration { enabled, identification, sharedFieldIds, sharedDocuments,
    // allowAttachments }; none when the version has none.
    std::optional<nlohmann::json> public_access(std::string_view version_id);
    void save_public_access(std::string_view version_id, const nlohmann::json& config,
                            std::string_view updated_at);

    // Gives `to` the audiences and the public access of `from`.
    void copy_publication(std::string_view from, std::string_view to);

    // A first publication takes the application out of its draft state; what a template left to
    // configure is settled.
    void mark_application_published(std::string_view application_id, std::string_view now);

  private:
    db::Connection* m_connection;
};

}  // namespace modelling::publishing
