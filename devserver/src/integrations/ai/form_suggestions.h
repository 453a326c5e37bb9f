#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "integrations/ai/service.h"
#include "modelling/forms/repository.h"

// AI field suggestions for the form of a draft version: the organisation's active provider is
// asked, in JSON mode, for fields that satisfy k_suggestion_schema; the checked answer is kept as
// a suggestion, and applying it adds the fields the modeller accepted to the draft's form.
namespace integrations::ai {

inline constexpr std::size_t k_max_suggestion_description = 4000;
inline constexpr std::size_t k_max_suggestion_sample = 20000;  // bytes of the sample's JSON text
inline constexpr std::size_t k_max_suggested_label = 120;
inline constexpr std::size_t k_max_suggested_regex = 256;
inline constexpr std::int64_t k_suggestion_output_tokens = 4096;
// Below the page's 30-second limit on a call, so a slow supplier ends in an answer it reads.
inline constexpr std::chrono::milliseconds k_suggestion_timeout{25000};

// The JSON schema the provider's answer must satisfy.
const nlohmann::json& suggestion_schema();

// Why a value does not satisfy a schema built of type (a name or a list of names), enum,
// properties, required, additionalProperties false, items, minItems and maxItems; none when it
// does. The message names the path of the first offending value.
std::optional<std::string> schema_violation(const nlohmann::json& schema,
                                            const nlohmann::json& value);

// The suggested fields of an answer that satisfies the schema, made fit to keep: labels trimmed
// (a blank one makes the answer invalid), tempIds reduced to [a-z0-9_] and made unique,
// validations kept only where the type uses them, options only for choice types. The error
// (Portuguese) when the answer cannot be used.
struct SuggestedFields {
    nlohmann::json fields = nlohmann::json::array();
    std::optional<std::string> error;
};
SuggestedFields read_suggested_fields(const nlohmann::json& answer);

// The form document { fields, groups } with the accepted suggestions appended. `accepted` is the
// body's list of { tempId, edits? }; 400 validation for an unknown or repeated tempId or bad
// edits. A tempId that is not free among the form's field ids is replaced by a generated id
// (base campo_<type>); a group label matches an existing group ignoring case, else a new group
// is added. `random4` draws the four base-36 characters of generated ids.
nlohmann::json apply_suggestions(const nlohmann::json& form, const nlohmann::json& suggested,
                                 const nlohmann::json& accepted,
                                 const std::function<std::string()>& random4);

class FormSuggestionService {
  public:
    explicit FormSuggestionService(Services services) : m_services(std::move(services)) {}

    // { versionId, description?, sampleData? } → { suggestionId, fields }. 404 for a version of
    // another organisation, 403 without "model", 409 version_not_draft, 409 ai_provider_missing
    // without an active provider that has an enabled model, 502 ai_provider_error when the call
    // fails, 502 ai_invalid_answer when the answer breaks the schema (nothing kept). Every
    // provider call is recorded in ai_provider_calls.
    nlohmann::json suggest(const auth::Principal& modeller, const nlohmann::json& body) const;

    // { accepted } → the saved form, its revision one up. Drafts only.
    modelling::forms::FormRow apply(const auth::Principal& modeller,
                                    const std::string& suggestion_id,
                                    const nlohmann::json& body) const;

  private:
    Services m_services;
};

}  // namespace integrations::ai
