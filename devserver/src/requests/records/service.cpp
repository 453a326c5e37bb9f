/*
 * Decides which version of an application a person may start, prepares its form and opens the
 * request. Both service methods go through the same choice of version and the same form building,
 * so the form shown and the form checked follow the same rules. Opening then checks the data,
 * starts the flow in the engine, hands over the draft's files and reads the summary back, all on
 * one connection and in one transaction. The file access for requests also lives here and is put
 * in place by a separate registration call, using the same repository.
 */
#include "requests/records/service.h"

#include <algorithm>

#include "auth/checks.h"
#include "auth/permissions.h"
#include "engine/flow.h"
#include "engine/sql_store.h"
#include "http/errors.h"
#include "modelling/applications/repository.h"
#include "modelling/catalogue/service.h"
#include "modelling/versions/access.h"
#include "requests/files/repository.h"
#include "requests/files/service.h"
#include "requests/form_data.h"

namespace requests::records {
namespace {

using nlohmann::json;

http::ApiError version_selection_required() {
    return http::ApiError(409, "version_selection_required",
                          "Escolha com qual versão do aplicativo a solicitação é aberta.");
}

// The version the person starts: the one asked for when it is offered to them, else the only
// or default one offered. Checks the application and the person's "request" on it first.
struct ChosenVersion {
    modelling::applications::ApplicationRow application;
    std::string version_id;
};

ChosenVersion choose_version(db::Connection& connection, const Requester& requester,
                             std::string_view application_id,
                             const std::optional<std::string>& version_id) {
    std::optional<modelling::applications::ApplicationRow> application =
        modelling::applications::ApplicationRepository(connection)
            .find(requester.organization_id, application_id);
    // A missing application, an unpublished one and a version not on offer all answer not found,
    // so the reply does not tell these cases apart.
    if (!application) {
        throw http::not_found();
    }
    // Asked before the status is looked at, so a person without the permission gets the same
    // refusal whether or not the application is published.
    auth::require_operation(connection, requester.principal, auth::Operation::request,
                            application->id);
    if (application->status != modelling::applications::ApplicationStatus::published) {
        throw http::not_found();
    }
    // The versions that reach this person, narrowed by the application's selection setting.
    // Everything below picks from this list only.
    const std::vector<modelling::catalogue::StartableVersion> offered =
        modelling::catalogue::offered_versions(
            application->version_selection,
            modelling::catalogue::CatalogueRepository(connection)
                .reaching_versions(application->id, requester.user_id()));
    // An id that exists but is not offered to this person is refused like an unknown one.
    if (version_id) {
        if (std::ranges::none_of(offered, [&](const modelling::catalogue::StartableVersion& v) {
                return v.id == *version_id;
            })) {
            throw http::not_found();
        }
        return ChosenVersion{std::move(*application), *version_id};
    }
    if (offered.empty()) {
        throw http::not_found();
    }
    // A choice is demanded only when there is one to make: with explicit choice, two offered
    // versions give the 409, while a single one is used directly. Under other settings the first
    // offered version wins, so the order of the list matters.
    if (application->version_selection ==
            modelling::applications::VersionSelection::explicit_choice &&
        offered.size() > 1) {
        throw version_selection_required();
    }
    return ChosenVersion{std::move(*application), offered.front().id};
}

// Moves the form out of documents, so callers must not read documents.form afterwards. The step id
// and the field rules both come from the flow's start event, and a flow without one cannot be
// started.
StartForm form_of(db::Connection& connection, const std::string& version_id,
                  modelling::versions::VersionDocuments& documents) {
    const engine::Flow flow(documents.flow);
    const engine::FlowElement* start = flow.start();
    if (start == nullptr) {
        throw http::ApiError(409, "no_start_event", "O fluxo da versão não tem evento de início.");
    }
    return StartForm{version_id, start->id, std::move(documents.form),
                     modelling::versions::step_field_states(connection, version_id, start->id)};
}

// The files a file field lists must be in the caller's own live draft: nothing else can be
// adopted by the request.
void require_draft_files(db::Connection& connection, const files::Caller& caller,
                         const StartForm& form, const json& data,
                         const std::optional<std::string>& draft_id) {
    // Without a draft id the access check is skipped and there is no owner to match. A draft the
    // caller may not write to is treated the same way, so listed files are judged as if no draft
    // had been sent.
    const bool own_draft =
        draft_id && files::owner_access(files::k_draft_owner)
                            ->may(connection, caller, *draft_id, files::Use::write) ==
                        files::OwnerAnswer::allowed;
    form_data::require_files_of(connection, caller.organization_id, form.definition, data,
                                own_draft ? std::optional<files::Owner>{files::Owner{
                                                std::string{files::k_draft_owner}, *draft_id}}
                                          : std::nullopt);
}

// Data the engine rejects is the sender's to correct and gives 400. Other engine errors give 409,
// as a conflict with the state of things. The engine's own message is passed on as the text.
http::ApiError engine_refusal(const engine::Error& error) {
    const int status = error.code() == engine::ErrorCode::invalid_data ? 400 : 409;
    return http::ApiError(status, "request_not_started", error.what());
}

// Takes the connection so that it can run inside the opening transaction and see rows not yet
// committed.
RequestSummary summary_of(db::Connection& connection, std::string_view organization_id,
                          std::string_view request_id) {
    RequestRepository repository(connection);
    std::optional<RequestRow> request = repository.find(organization_id, request_id);
    if (!request) {
        throw http::not_found();
    }
    return RequestSummary{std::move(*request), repository.current_steps(request_id)};
}

class RequestFiles final : public files::OwnerAccess {
  public:
    files::OwnerAnswer may(db::Connection& connection, const files::Caller& caller,
                           std::string_view owner_id, files::Use use) const override {
        RequestRepository repository(connection);
        const std::optional<RequestRow> request = repository.find(caller.organization_id, owner_id);
        // The search is limited to the caller's organisation, so a request of another one is
        // unknown, not refused.
        if (!request) {
            return files::OwnerAnswer::unknown;
        }
        if (request->requester_id == caller.user_id()) {
            return files::OwnerAnswer::allowed;
        }
        const TaskInvolvement involvement = repository.involvement(request->id, caller.user_id());
        // Reached for both reading and writing, so an open task is enough to attach files. Someone
        // whose task is completed falls through to the read-only rules below.
        if (involvement.open) {
            return files::OwnerAnswer::allowed;
        }
        // Permissions are loaded only for a read that the requester and open-task checks did not
        // settle. Monitors and administrators therefore gain no right to write.
        if (use == files::Use::read) {
            const auth::Permissions permissions =
                auth::permissions_of(connection, caller.principal);
            if (involvement.any ||
                permissions.holds(auth::Operation::monitor, request->application_id) ||
                permissions.holds(auth::Operation::admin, request->application_id)) {
                return files::OwnerAnswer::allowed;
            }
        }
        return files::OwnerAnswer::refused;
    }

    std::optional<std::string> form_version(db::Connection& connection, const files::Caller& caller,
                                            std::string_view owner_id) const override {
        // The version the request was opened with, or none when the request is not in the caller's
        // organisation.
        const std::optional<RequestRow> request =
            RequestRepository(connection).find(caller.organization_id, owner_id);
        return request ? std::optional<std::string>{request->version_id} : std::nullopt;
    }
};

}  // namespace

StartForm RequestService::start_form(const Requester& requester, std::string_view application_id,
                                     const std::optional<std::string>& version_id) const {
    return m_database->read([&](db::Connection& connection) {
        const ChosenVersion chosen =
            choose_version(connection, requester, application_id, version_id);
        modelling::versions::VersionDocuments documents =
            modelling::versions::load_documents(connection, chosen.version_id);
        return form_of(connection, chosen.version_id, documents);
    });
}

RequestSummary RequestService::open(const Requester& requester, const OpenRequest& open) const {
    return m_database->write([&](db::Connection& connection) {
        // Spans the choice of version through to the summary. Any throw before commit() leaves the
        // work uncommitted, so a failed file handover does not leave a started request behind.
        db::Transaction transaction(connection);
        const ChosenVersion chosen =
            choose_version(connection, requester, open.application_id, open.version_id);
        modelling::versions::VersionDocuments documents =
            modelling::versions::load_documents(connection, chosen.version_id);
        // Copied before form_of, which receives documents as changeable and empties part of it.
        const json flow = documents.flow;
        const StartForm form = form_of(connection, chosen.version_id, documents);

        // A working copy, because the totals are written into it while the received request stays
        // constant.
        json data = open.data;
        // The order matters. Protected fields are refused on the data as sent, before totals are
        // written into it, and validation comes last so that it judges the recomputed values.
        form_data::refuse_protected(form.definition, form.rules, data);
        form_data::apply_totals(form.definition, form.rules, data);
        if (json errors = form_data::validation_errors(form.definition, data, form.rules);
            !errors.empty()) {
            throw form_data::invalid_data(std::move(errors));
        }
        // Must come before the engine starts, because data is moved away in that call.
        require_draft_files(
            connection,
            files::Caller{requester.principal, requester.organization_id, m_engine->now()}, form,
            data, open.draft_id);

        engine::SqlStore store(connection);
        engine::SqlDirectory directory(connection);
        std::string request_id;
        try {
            request_id = m_engine->start_request(
                store, directory, flow,
                engine::StartRequest{requester.organization_id, chosen.application.id,
                                     chosen.version_id, requester.user_id(), std::move(data),
                                     chosen.application.code});
        } catch (const engine::Error& error) {
            throw engine_refusal(error);
        }
        // Comes after the start because the files need the new request's id as their owner.
        if (open.draft_id) {
            files::adopt_draft(connection, requester.organization_id, *open.draft_id,
                               requester.user_id(), request_id);
        }
        RequestSummary summary = summary_of(connection, requester.organization_id, request_id);
        transaction.commit();
        return summary;
    });
}

void register_request_files() {
    // A static object, because the registry is handed a reference to it that has to stay valid
    // after this function returns. Repeated calls pass the same object.
    static const RequestFiles k_access;
    files::register_owner_access(files::k_request_owner, k_access);
}

}  // namespace requests::records
