#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/database.h"

namespace modelling::forms {

// The form of a version as stored in app_versions.
struct FormRow {
    std::string version_id;
    nlohmann::json document;  // { fields, groups }
    std::int64_t revision = 0;
    std::optional<std::string> updated_at;  // unset until the form was saved
};

// The fill rules of a version: a list of rule objects as the editor sent them.
struct FillRulesRow {
    std::string version_id;
    nlohmann::json rules = nlohmann::json::array();
    std::optional<std::string> updated_at;
};

// The field states one step of a version's flow applies to its form: field id → state.
struct StepFieldRulesRow {
    std::string version_id;
    std::string step_id;
    nlohmann::json fields = nlohmann::json::object();
    std::string updated_at;
};

// SQL for a version's form, fill rules and step field rules. Every query is scoped to the
// organisation, so a version of another one reads as missing and is never written.
class FormRepository {
  public:
    explicit FormRepository(db::Connection& connection) : m_connection(&connection) {}

    std::optional<FormRow> find_form(std::string_view organization_id, std::string_view version_id);
    // Stores the row when the stored revision is still loaded_revision; false (and nothing
    // written) when it is not, or when there is no such version.
    bool update_form(std::string_view organization_id, const FormRow& row,
                     std::int64_t loaded_revision);

    // A stored value that is not a list reads as no rules.
    std::optional<FillRulesRow> find_fill_rules(std::string_view organization_id,
                                                std::string_view version_id);
    // False when there is no such version.
    bool update_fill_rules(std::string_view organization_id, const FillRulesRow& row);

    std::optional<StepFieldRulesRow> find_step_field_rules(std::string_view organization_id,
                                                           std::string_view version_id,
                                                           std::string_view step_id);
    // Inserts or replaces the step's states; false when there is no such version.
    bool save_step_field_rules(std::string_view organization_id, const StepFieldRulesRow& row);

  private:
    db::Connection* m_connection;
};

}  // namespace modelling::forms
