#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "modelling/document_templates/docx.h"
#include "modelling/document_templates/repository.h"

// The JSON of document templates: the records the page reads and the bodies it writes.
namespace modelling::document_templates {

// { id, name, description, applicationId ("" for a general template), outputs, currentVersion,
// active, createdAt, updatedAt }.
nlohmann::json document_template_json(const DocumentTemplateRow& row);
// { id, templateId, version, file: {fileId, version, sha256}, placeholders, tables, createdBy,
// createdAt }.
nlohmann::json template_version_json(const TemplateVersionRow& row);

nlohmann::json placeholders_json(const std::vector<PlaceholderMapping>& placeholders);
nlohmann::json tables_json(const std::vector<TableMapping>& tables);

// A create or edit body { name, description, applicationId, outputs, active? }, trimmed and
// checked: 400 with a message for every bad member.
struct DocumentTemplateInput {
    DocumentTemplateFields fields;
    std::optional<bool> active;
};
DocumentTemplateInput document_template_input(const nlohmann::json& body);

// The `mapping` part: { placeholders: [{key, source, required}], tables: [{key, tableFieldId,
// columns: [{key, columnId}]}] }, texts trimmed; 400 on `mapping` for any other shape.
TemplateMapping template_mapping(std::string_view text);

}  // namespace modelling::document_templates
