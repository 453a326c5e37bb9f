/*
 * Turns application records and options into the JSON that answers carry. The overload taking a
 * connection loads a record through ApplicationRepository and hands it to the overload taking a
 * record, which the list function also uses, so single and listed applications have the same
 * shape.
 */
#include "modelling/applications/json.h"

#include "http/errors.h"

namespace modelling::applications {

using nlohmann::json;

// The lookup includes the organisation, so an id belonging to another organisation ends in the
// same not-found error as an id that does not exist.
json application_json(db::Connection& connection, std::string_view organization_id,
                      std::string_view application_id) {
    const std::optional<ApplicationRecord> record =
        ApplicationRepository(connection).find_record(organization_id, application_id);
    if (!record) {
        throw http::not_found();
    }
    return application_json(*record);
}

json application_json(const ApplicationRecord& record) {
    const ApplicationRow& row = record.row;
    // Parsing without exceptions yields a discarded value for malformed text; the is_array() test
    // further down then replaces that, or any other non-list, with an empty list.
    json pending = json::parse(row.pending_config_json, nullptr, false);
    json maintainers = json::array();
    json maintainer_ids = json::array();
    // Both lists are filled in one pass, so they hold the same people in the same stored order.
    for (const Maintainer& maintainer : record.maintainers) {
        maintainers.push_back(json{{"id", maintainer.id}, {"name", maintainer.name}});
        maintainer_ids.push_back(maintainer.id);
    }
    json application{{"id", row.id},
                     {"code", row.code},
                     {"name", row.name},
                     {"description", row.description},
                     {"categoryId", row.category_id ? json(*row.category_id) : json(nullptr)},
                     {"category", row.category_id ? json{{"id", *row.category_id},
                                                         {"name", record.category_name}}
                                                  : json(nullptr)},
                     {"maintainers", std::move(maintainers)},
                     {"maintainerUserIds", std::move(maintainer_ids)},
                     {"status", status_name(row.status)},
                     {"versionSelection", selection_name(row.version_selection)},
                     {"publishedVersionIds", record.published_version_ids},
                     {"pendingConfig", pending.is_array() ? std::move(pending) : json::array()},
                     {"createdAt", row.created_at},
                     {"updatedAt", row.updated_at}};
    // Without a template the key is left out altogether, unlike categoryId and category, which are
    // present as null.
    if (row.template_id) {
        application["templateId"] = *row.template_id;
    }
    return application;
}

json applications_json(const std::vector<ApplicationRecord>& records) {
    // Starting from json::array() makes an empty input serialise as [] and not as null.
    json list = json::array();
    for (const ApplicationRecord& record : records) {
        list.push_back(application_json(record));
    }
    return list;
}

json options_json(const std::vector<ApplicationOption>& options) {
    // Also starts as an array, so a search without matches answers [].
    json list = json::array();
    for (const ApplicationOption& option : options) {
        list.push_back(json{{"id", option.id}, {"name", option.name}});
    }
    return list;
}

}  // namespace modelling::applications
