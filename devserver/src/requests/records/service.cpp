#include "requests/records/service.h"

#include <algorithm>

#include "auth/checks.h"
#include "auth/permissions.h"
#include "engine/flow.h"
#include "engine/sql_store.h"
#include "http/errors.h"
#include "logic/validation.h"
#include "modelling/applications/repository.h"
#include "modelling/catalogue/service.h"
#include "modelling/versions/access.h"
#include "requests/files/repository.h"
#include "requests/files/service.h"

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
    if (!application) {
        throw http::not_found();
    }
    auth::require_operation(connection, requester.principal, auth::Operation::request,
                            application->id);
    if (application->status != modelling::applications::ApplicationStatus::published) {
        throw http::not_found();
    }
    const std::vector<modelling::catalogue::StartableVersion> offered =
        modelling::catalogue::offered_versions(
            application->version_selection,
            modelling::catalogue::CatalogueRepository(connection)
                .reaching_versions(application->id, requester.user_id()));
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
    if (application->version_selection ==
            modelling::applications::VersionSelection::explicit_choice &&
        offered.size() > 1) {
        throw version_selection_required();
    }
    return ChosenVersion{std::move(*application), offered.front().id};
}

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

bool says_false(const json& state, const char* key) {
    return state.is_object() && state.contains(key) && state[key] == false;
}

bool fillable(const json& rules, const std::string& field_id) {
    const auto state = rules.find(field_id);
    return state == rules.end() ||
           (!says_false(*state, "visible") && !says_false(*state, "editable"));
}

// Every key must be a field of the form the start step lets the person fill.
void refuse_protected(const StartForm& form, const json& data) {
    json refused = json::object();
    for (const auto& [key, value] : data.items()) {
        const json* field = logic::form_field(form.definition, key);
        if (field == nullptr || field->value("type", "") == "info") {
            refused[key] = "Campo inexistente no formulário.";
        } else if (!fillable(form.rules, key)) {
            refused[key] = "Campo não editável nesta etapa.";
        }
    }
    if (!refused.empty()) {
        throw http::ApiError(403, "field_protected",
                             "Alguns campos não podem ser preenchidos nesta etapa.", refused);
    }
}

// The totals the form computes, over whatever the body said, in the target fields the step lets
// be written (as the page does).
void apply_totals(const StartForm& form, json& data) {
    const json totals = logic::compute_form_totals(form.definition, data);
    for (const auto& [target, value] : totals.items()) {
        if (logic::form_field(form.definition, target) != nullptr && fillable(form.rules, target)) {
            data[target] = value;
        }
    }
}

void validate(const StartForm& form, const json& data) {
    const json result = logic::validate_form(form.definition, data, form.rules);
    if (result.value("valid", false)) {
        return;
    }
    json fields = json::object();
    for (const json& error : result.value("errors", json::array())) {
        const std::string field = error.value("fieldId", "");
        if (!field.empty() && !fields.contains(field)) {
            fields[field] = error.value("message", "Campo inválido.");
        }
    }
    throw http::ApiError(400, "validation", "Corrija os campos destacados.", fields);
}

// The file ids a file field's value names: an id, an object with `id` or `fileId`, or a list of
// those.
std::vector<std::string> file_ids(const json& value) {
    std::vector<std::string> ids;
    const auto add = [&](const json& item) {
        if (item.is_string()) {
            ids.push_back(item.get<std::string>());
        } else if (item.is_object()) {
            const json id = item.contains("id") ? item["id"] : item.value("fileId", json());
            ids.push_back(id.is_string() ? id.get<std::string>() : std::string{});
        }
    };
    if (value.is_array()) {
        std::ranges::for_each(value, add);
    } else {
        add(value);
    }
    return ids;
}

// The files a file field lists must be in the caller's own live draft: nothing else can be
// adopted by the request.
void require_draft_files(db::Connection& connection, const files::Caller& caller,
                         const StartForm& form, const json& data,
                         const std::optional<std::string>& draft_id) {
    const bool own_draft =
        draft_id && files::owner_access(files::k_draft_owner)
                            ->may(connection, caller, *draft_id, files::Use::write) ==
                        files::OwnerAnswer::allowed;
    json refused = json::object();
    for (const auto& [key, value] : data.items()) {
        const json* field = logic::form_field(form.definition, key);
        if (field == nullptr || field->value("type", "") != "file") {
            continue;
        }
        for (const std::string& id : file_ids(value)) {
            const std::optional<files::FileRecord> file =
                files::repository::find_file(connection, caller.organization_id, id);
            if (!own_draft || !file || file->owner.type != files::k_draft_owner ||
                file->owner.id != *draft_id) {
                refused[key] = "Anexe os arquivos a este formulário antes de enviar.";
            }
        }
    }
    if (!refused.empty()) {
        throw http::invalid_fields(refused);
    }
}

http::ApiError engine_refusal(const engine::Error& error) {
    const int status = error.code() == engine::ErrorCode::invalid_data ? 400 : 409;
    return http::ApiError(status, "request_not_started", error.what());
}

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
        if (!request) {
            return files::OwnerAnswer::unknown;
        }
        if (request->requester_id == caller.user_id()) {
            return files::OwnerAnswer::allowed;
        }
        const TaskInvolvement involvement = repository.involvement(request->id, caller.user_id());
        if (involvement.open) {
            return files::OwnerAnswer::allowed;
        }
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
        db::Transaction transaction(connection);
        const ChosenVersion chosen =
            choose_version(connection, requester, open.application_id, open.version_id);
        modelling::versions::VersionDocuments documents =
            modelling::versions::load_documents(connection, chosen.version_id);
        const json flow = documents.flow;
        const StartForm form = form_of(connection, chosen.version_id, documents);

        json data = open.data;
        refuse_protected(form, data);
        apply_totals(form, data);
        validate(form, data);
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
    static const RequestFiles k_access;
    files::register_owner_access(files::k_request_owner, k_access);
}

}  // namespace requests::records
