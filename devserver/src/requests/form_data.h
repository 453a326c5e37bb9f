#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "http/errors.h"
#include "requests/files/repository.h"

// What a step does to the data people send it: which fields they may fill, the totals the form
// computes, the validation of the whole form and the files a file field may name. Request start
// and task actions check their data the same way.
namespace requests::form_data {

// A field with no state at the step is shown and editable.
bool visible(const nlohmann::json& states, const std::string& field_id);
bool fillable(const nlohmann::json& states, const std::string& field_id);

// 403 field_protected, naming each key of the data that is no field of the form (or an `info`
// one) or one the step does not let the person fill.
void refuse_protected(const nlohmann::json& definition, const nlohmann::json& states,
                      const nlohmann::json& data);

// Writes the totals the form computes over the data into the target fields the step lets be
// written (as the page does), over whatever the data held there.
void apply_totals(const nlohmann::json& definition, const nlohmann::json& states,
                  nlohmann::json& data);

// Field id → the first message of its errors under validate_form; empty when the data is valid.
nlohmann::json validation_errors(const nlohmann::json& definition, const nlohmann::json& data,
                                 const nlohmann::json& states);
// 400 validation with those messages.
http::ApiError invalid_data(nlohmann::json fields);

// The file ids a file field's value names: an id, an object with `id` or `fileId`, or a list of
// those.
std::vector<std::string> file_ids(const nlohmann::json& value);

// Every file a file field of the data names must be a file of the organisation that belongs to
// `owner`; else 400 naming the field. With no owner, any file named is refused.
void require_files_of(db::Connection& connection, const std::string& organization_id,
                      const nlohmann::json& definition, const nlohmann::json& data,
                      const std::optional<files::Owner>& owner);

}  // namespace requests::form_data
