#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "db/clock.h"
#include "db/database.h"
#include "logic/expressions.h"
#include "logic/flow_validation.h"
#include "modelling/flows/repository.h"

// A version's flow: reading and saving the drawing, its validation, and checks of the rules
// written in it.
namespace modelling::flows {

// A save as the editor sends it: { revision, elements, connections? }, checked by the service
// once the caller may change the version.
struct FlowSave {
    std::string organization_id;
    std::string version_id;
    nlohmann::json body;
};

// A rule to check, against the form of the version when one is named.
struct ExpressionCheck {
    std::string organization_id;
    nlohmann::json expression;
    std::optional<std::string> version_id;
};

class FlowService {
  public:
    FlowService(db::Database& database, const db::TimeSource& clock)
        : m_database(&database), m_clock(&clock) {}

    // The version's flow; 404 when the organisation has no such version.
    FlowRow flow(const std::string& organization_id, const std::string& version_id) const;

    // Stores a draft's flow when the caller loaded the stored revision, with the revision one
    // up. Elements and connections are kept as sent, keys the server does not read included;
    // only their shape is checked (400 naming each bad member), the graph is the validation's.
    // 404, 403 without "model", 409 version_not_draft, 409 revision_conflict.
    FlowRow save(const auth::Principal& modeller, FlowSave save) const;

    // Blocking issues and warnings of the stored flow against the version's form.
    logic::FlowValidation validation(const std::string& organization_id,
                                     const std::string& version_id) const;

    // The rule's problems and the fields it reads; with a version, a reading of a field its
    // form lacks is a problem too (404 for an unknown version).
    logic::ExpressionReport check_expression(const ExpressionCheck& check) const;

  private:
    db::Database* m_database;
    const db::TimeSource* m_clock;
};

}  // namespace modelling::flows
