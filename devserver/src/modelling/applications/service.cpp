/*
 * Applies the rules of applications on top of ApplicationRepository. Each write of
 * ApplicationService runs in one transaction and keeps the same order: gather the errors or check
 * the state, throw if something is wrong, change the rows, read the record back, commit. Field
 * messages from the routes are copied and the checks here add theirs, so the caller sees them all
 * in one answer. The free functions take an open connection, so that callers can combine them with
 * other reads.
 */
#include "modelling/applications/service.h"

#include <algorithm>

#include "auth/checks.h"
#include "auth/crypto.h"
#include "http/errors.h"
#include "logic/catalog_rules.h"
#include "modelling/categories/repository.h"
#include "modelling/templates/drawing.h"

namespace modelling::applications {
namespace {

using nlohmann::json;

// Sent twice in the conflict: as the message of the whole error and as the one for the "code"
// field.
constexpr std::string_view k_taken_message = "Já existe um aplicativo com este código.";

// A category must be the organisation's; an inactive one may stay where it is, but nobody new
// chooses it.
void check_category(db::Connection& connection, std::string_view organization_id,
                    const ApplicationFields& fields, const std::optional<std::string>& current,
                    json& errors) {
    // Nothing to check in three cases: the category was left out, it is being removed, or it could
    // not be read and already has its message. The outer optional must be tested before it is
    // dereferenced.
    if (!fields.category_id || !*fields.category_id || errors.contains("categoryId")) {
        return;
    }
    const std::string& id = **fields.category_id;
    // The search is within the organisation, so another organisation's category gets the same
    // answer as one that does not exist.
    const std::optional<categories::CategoryRow> category =
        categories::CategoryRepository(connection).find(organization_id, id);
    if (!category) {
        errors["categoryId"] = "Categoria não encontrada.";
    } else if (!category->active && current != id) {
        errors["categoryId"] = "Escolha uma categoria ativa.";
    }
}

// Maintainers are people of the organisation, each once, in the order first given.
std::vector<std::string> checked_maintainers(ApplicationRepository& repository,
                                             std::string_view organization_id,
                                             const std::vector<std::string>& user_ids,
                                             json& errors) {
    std::vector<std::string> people;
    if (errors.contains("maintainerUserIds")) {
        return people;
    }
    // For example, u2, u1, u2 gives u2, u1. The first person who is not a member ends the loop
    // with a partial list, which is never stored because refuse_errors throws on the message.
    for (const std::string& user_id : user_ids) {
        if (!repository.is_member(organization_id, user_id)) {
            errors["maintainerUserIds"] = "Escolha pessoas da organização.";
            break;
        }
        if (std::ranges::find(people, user_id) == people.end()) {
            people.push_back(user_id);
        }
    }
    return people;
}

// A code already in use is a conflict, raised only when nothing else is wrong.
void refuse_errors(ApplicationRepository& repository, std::string_view organization_id,
                   const std::optional<std::string>& new_code, const json& errors) {
    // Must run after every check and before the first change. With a bad name and a code in use,
    // the caller gets the field messages first and learns of the conflict only once the name is
    // good.
    if (!errors.empty()) {
        throw http::invalid_fields(errors);
    }
    // Update passes no code, as it never changes one, and so skips this lookup.
    if (new_code && repository.code_taken(organization_id, *new_code)) {
        throw http::ApiError(409, "application_code_taken", std::string{k_taken_message},
                             json{{"code", k_taken_message}});
    }
}

// Used both to load an application before a change and to read it back afterwards. An unknown id
// and another organisation's id give the same 404.
ApplicationRecord require_record(ApplicationRepository& repository,
                                 std::string_view organization_id,
                                 std::string_view application_id) {
    std::optional<ApplicationRecord> record =
        repository.find_record(organization_id, application_id);
    if (!record) {
        throw http::not_found();
    }
    // The move is needed because *record is not a plain local variable: returning it without one
    // would copy the whole record.
    return std::move(*record);
}

// The one time given fills both created_at and updated_at, so they are equal on a new application.
// Fields not set here keep the defaults of ApplicationRow.
ApplicationRow new_draft(std::string_view organization_id, const std::string& code,
                         const std::string& name, const std::string& now) {
    ApplicationRow row;
    row.id = auth::new_id("app");
    row.organization_id = organization_id;
    row.code = code;
    row.name = name;
    row.created_at = now;
    row.updated_at = now;
    return row;
}

// Used by both the list and the count, so that the total covers the same applications as the
// pages. Holding either operation is enough for an application to be included.
ApplicationFilters visible_to(db::Connection& connection, const ApplicationListing& listing) {
    ApplicationFilters filters = listing.filters;
    filters.among = auth::applications_holding(connection, listing.principal,
                                               {auth::Operation::model, auth::Operation::publish});
    return filters;
}

}  // namespace

// Only tells whether the application is there; it loads no full record. The routes call it before
// checking rights.
void require_application(db::Connection& connection, std::string_view organization_id,
                         std::string_view application_id) {
    if (!ApplicationRepository(connection).find(organization_id, application_id)) {
        throw http::not_found();
    }
}

std::vector<ApplicationRecord> list_applications(db::Connection& connection,
                                                 const ApplicationListing& listing,
                                                 const http::PageWindow& window) {
    return ApplicationRepository(connection).list(visible_to(connection, listing), window);
}

std::int64_t count_applications(db::Connection& connection, const ApplicationListing& listing) {
    return ApplicationRepository(connection).count(visible_to(connection, listing));
}

ApplicationRecord ApplicationService::find(std::string_view organization_id,
                                           std::string_view application_id) const {
    return m_database->read([&](db::Connection& connection) {
        ApplicationRepository repository(connection);
        return require_record(repository, organization_id, application_id);
    });
}

std::vector<ApplicationOption> ApplicationService::options(
    std::string_view organization_id, const std::optional<std::string>& q) const {
    return m_database->read([&](db::Connection& connection) {
        return ApplicationRepository(connection).options(organization_id, q, 50);
    });
}

ApplicationRecord ApplicationService::create(std::string_view organization_id,
                                             const NewApplication& application) const {
    return m_database->write([&](db::Connection& connection) {
        // Opened before the checks, so that they, such as the one for a code in use, and the
        // insert belong to the same transaction. Each refusal throws before commit() is reached.
        db::Transaction transaction(connection);
        ApplicationRepository repository(connection);
        const ApplicationFields& fields = application.fields;
        // A copy, because the caller's object is const and the checks below add messages.
        json errors = fields.errors;
        check_category(connection, organization_id, fields, std::nullopt, errors);
        const std::vector<std::string> maintainers = checked_maintainers(
            repository, organization_id,
            fields.maintainer_user_ids.value_or(std::vector<std::string>{}), errors);
        refuse_errors(repository, organization_id, application.code, errors);
        ApplicationRow row = new_draft(organization_id, application.code, fields.name, now());
        row.description = fields.description.value_or("");
        // Flattens the two levels: left out and explicitly none both mean no category on a new
        // application.
        row.category_id = fields.category_id.value_or(std::nullopt);
        // The row goes in before its maintainers, which are stored under its id.
        repository.insert(row);
        repository.replace_maintainers(row.id, maintainers);
        // Read back instead of built from row, because a record holds more than the row, such as
        // published_version_ids. It happens before the commit, so a failure here also leaves the
        // creation uncommitted.
        ApplicationRecord record = require_record(repository, organization_id, row.id);
        transaction.commit();
        return record;
    });
}

ApplicationRecord ApplicationService::create_from_template(
    std::string_view organization_id, const NewFromTemplate& application) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        ApplicationRepository repository(connection);
        json errors = application.errors;
        std::optional<templates::TemplateDrawing> drawing;
        // Without a usable templateId there is nothing to look up, and the message asking for one
        // stays as it is.
        if (!errors.contains("templateId")) {
            drawing =
                templates::template_drawing(connection, organization_id, application.template_id);
            if (!drawing) {
                errors["templateId"] = "Template não encontrado.";
            } else if (!drawing->active) {
                errors["templateId"] = "Escolha um template ativo.";
            }
        }
        refuse_errors(repository, organization_id, application.code, errors);
        ApplicationRow row = new_draft(organization_id, application.code, application.name, now());
        // drawing is always set here: an id that could not be read, a template not found and an
        // inactive one each left an error, and refuse_errors has thrown on it. Moving these lines
        // above that call would dereference an empty optional.
        row.description = drawing->description;
        // Worked out once from the template's flow and form and stored as JSON text on the
        // application.
        row.pending_config_json =
            logic::catalog::pending_configuration(drawing->drawing.flow, drawing->drawing.form)
                .dump();
        row.template_id = application.template_id;
        repository.insert(row);
        // The version names the application by row.id, so it follows the insert of the row. It
        // takes the row's created_at instead of asking the clock again, so both carry the same
        // time.
        templates::insert_drawn_version(
            connection,
            templates::DrawnVersion{auth::new_id("ver"), row.id, std::string{organization_id},
                                    "Criada a partir do template " + drawing->name,
                                    application.created_by, row.created_at},
            drawing->drawing);
        ApplicationRecord record = require_record(repository, organization_id, row.id);
        transaction.commit();
        return record;
    });
}

ApplicationRecord ApplicationService::update(std::string_view organization_id,
                                             std::string_view application_id,
                                             const ApplicationFields& fields) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        ApplicationRepository repository(connection);
        // Starts from the stored row, so that whatever the fields leave out is written back
        // unchanged.
        ApplicationRow row = require_record(repository, organization_id, application_id).row;
        json errors = fields.errors;
        check_category(connection, organization_id, fields, row.category_id, errors);
        // None leaves the maintainers alone; an empty list is a value and removes them all. That
        // is why this stays optional, while create turns none into an empty list.
        std::optional<std::vector<std::string>> maintainers;
        if (fields.maintainer_user_ids) {
            maintainers = checked_maintainers(repository, organization_id,
                                              *fields.maintainer_user_ids, errors);
        }
        refuse_errors(repository, organization_id, std::nullopt, errors);
        // The name is the exception: it has no "left out" state and is always replaced.
        row.name = fields.name;
        row.description = fields.description.value_or(row.description);
        // value_or looks only at the outer level: left out keeps the stored category, while set
        // with nothing inside yields none and clears it.
        row.category_id = fields.category_id.value_or(row.category_id);
        row.version_selection = fields.version_selection.value_or(row.version_selection);
        // Moves forward on every accepted update, even when the values sent equal the stored ones.
        row.updated_at = now();
        repository.update(row);
        if (maintainers) {
            repository.replace_maintainers(application_id, *maintainers);
        }
        ApplicationRecord record = require_record(repository, organization_id, application_id);
        transaction.commit();
        return record;
    });
}

ApplicationRecord ApplicationService::publish(std::string_view organization_id,
                                              std::string_view application_id) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        ApplicationRepository repository(connection);
        // Only published versions count, so a new draft is refused even if it has a version. The
        // current status is not checked: publishing a published application succeeds and sets the
        // status again.
        if (require_record(repository, organization_id, application_id)
                .published_version_ids.empty()) {
            throw http::ApiError(409, "application_without_published_version",
                                 "Publique uma versão antes de publicar o aplicativo.");
        }
        repository.set_status(application_id, ApplicationStatus::published, now());
        ApplicationRecord record = require_record(repository, organization_id, application_id);
        transaction.commit();
        return record;
    });
}

ApplicationRecord ApplicationService::unpublish(std::string_view organization_id,
                                                std::string_view application_id) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        ApplicationRepository repository(connection);
        // A draft and an application already unpublished are both refused, so a repeated call gets
        // 409, unlike a repeated publish.
        if (require_record(repository, organization_id, application_id).row.status !=
            ApplicationStatus::published) {
            throw http::ApiError(409, "application_not_published",
                                 "O aplicativo não está publicado.");
        }
        // Only the application's status is set; no call here touches its versions.
        repository.set_status(application_id, ApplicationStatus::unpublished, now());
        ApplicationRecord record = require_record(repository, organization_id, application_id);
        transaction.commit();
        return record;
    });
}

}  // namespace modelling::applications
