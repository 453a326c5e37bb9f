#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "modelling/templates/repository.h"
#include "modelling/templates/service.h"

// The templates' JSON: the record the page reads and the body it writes.
namespace modelling::templates {

// { id, name, description, kind, active, applicationId, versionId, hasPayload, createdAt,
// updatedAt }; the drawing itself is never answered.
nlohmann::json template_json(const TemplateRow& row);
nlohmann::json templates_json(const std::vector<TemplateRow>& rows);

// 400 with a message for every bad member.
TemplateInput template_input(const nlohmann::json& body);

// The message of a kind that is none of application, flow and form.
inline constexpr std::string_view k_kind_message = "Informe o tipo: application, flow ou form.";

}  // namespace modelling::templates
