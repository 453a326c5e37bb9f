#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "db/database.h"
#include "engine/engine.h"
#include "requests/records/repository.h"

// Opening requests: the start form of the version a person may start, and the request itself.
namespace requests::records {

// Who acts, in which organisation (the session's).
struct Requester {
    const auth::Principal& principal;
    std::string organization_id;

    const std::string& user_id() const { return principal.user.id; }
};

struct StartForm {
    std::string version_id;
    std::string step_id;  // the flow's start event
    nlohmann::json definition;
    nlohmann::json rules;  // field id → state at the start step
};

struct OpenRequest {
    std::string application_id;
    std::optional<std::string> version_id;
    nlohmann::json data = nlohmann::json::object();
    std::optional<std::string> draft_id;
};

struct RequestSummary {
    RequestRow request;
    std::vector<CurrentStep> current_steps;
};

class RequestService {
  public:
    RequestService(db::Database& database, const engine::Engine& engine)
        : m_database(&database), m_engine(&engine) {}

    // The form of the version: the one asked for, else the one offered by default. 404 for an
    // application or version the person cannot start, 403 without "request" on the application,
    // 409 version_selection_required when they must choose among several.
    StartForm start_form(const Requester& requester, std::string_view application_id,
                         const std::optional<std::string>& version_id) const;

    // Checks the data against the start step (403 field_protected for fields the step does not
    // let the person fill or the form does not have, 400 validation, 400 on a file field that
    // lists files of no draft of theirs), recomputes the totals and, in one transaction, opens
    // the request through the engine and moves the draft's files to it.
    RequestSummary open(const Requester& requester, const OpenRequest& open) const;

  private:
    db::Database* m_database;
    const engine::Engine* m_engine;
};

// Gives the file store's `request` owners their access: the requester, the people with a task on
// the request, the application's monitors and administrators read; the requester and the people
// with an open task attach.
void register_request_files();

}  // namespace requests::records
