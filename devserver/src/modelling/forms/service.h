#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "db/clock.h"
#include "db/database.h"
#include "logic/autofill.h"
#include "modelling/forms/repository.h"

// A version's form and what hangs on it: the field states of each flow step and the fill rules,
// with checks of data against the form and runs of the rules.
namespace modelling::forms {

// A change of one of a version's parts, as the editor sends it; the service checks the body
// once the caller may change the version.
struct FormChange {
    std::string organization_id;
    std::string version_id;
    nlohmann::json body;
};

struct StepFieldRulesChange {
    std::string organization_id;
    std::string version_id;
    std::string step_id;
    nlohmann::json body;  // { fields: field id → state }
};

// The rules a change (or, with no changed field, the opening of the form) triggers.
struct FillRun {
    std::string organization_id;
    std::string version_id;
    std::string step_id;           // empty outside a step
    std::string changed_field_id;  // empty when the form is opening
    nlohmann::json data;
};

class FormService {
  public:
    FormService(db::Database& database, const db::TimeSource& clock)
        : m_database(&database), m_clock(&clock) {}

    // Each of these is 404 when the organisation has no such version; the changes are 403
    // without "model" and 409 version_not_draft for a version that is no longer a draft.

    FormRow form(const std::string& organization_id, const std::string& version_id) const;
    // { revision, fields, groups? }: stores a draft's form when the caller loaded the stored
    // revision, with the revision one up; else 409 revision_conflict. A form whose structure
    // does not hold (logic/form_structure.h), or that removes a field the stored fill rules
    // still use, is refused with the problems by path.
    FormRow save_form(const auth::Principal& modeller, FormChange change) const;
    // { data }: { valid, errors, totals } of the data against the form.
    nlohmann::json validate_data(const std::string& organization_id, const std::string& version_id,
                                 const nlohmann::json& body) const;

    // Nothing when the step has no states stored.
    std::optional<StepFieldRulesRow> step_field_rules(const std::string& organization_id,
                                                      const std::string& version_id,
                                                      const std::string& step_id) const;
    // A state keeps only visible, editable, required and availableToRules, each as a flag;
    // states of fields the stored form lacks are refused.
    StepFieldRulesRow save_step_field_rules(const auth::Principal& modeller,
                                            StepFieldRulesChange change) const;

    FillRulesRow fill_rules(const std::string& organization_id,
                            const std::string& version_id) const;
    // { rules }: objects with a unique id (a missing one becomes regra_<n>), the rest as the
    // editor sent it. Rules whose reads and writes chain back to a field they started from are
    // refused (400 autofill_cycle) with the cycle's field ids, so the editor can mark them;
    // rules that read or write a field the stored form lacks are refused by rule id.
    FillRulesRow save_fill_rules(const auth::Principal& modeller, FormChange change) const;
    // { patch, skipped } of the run, honouring the step's field states; rules with a data
    // source consult it through the lookup.
    nlohmann::json run_fill(const FillRun& run, const logic::DataSourceLookup& lookup = {}) const;

  private:
    db::Database* m_database;
    const db::TimeSource* m_clock;
};

}  // namespace modelling::forms
