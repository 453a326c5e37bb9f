#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Pure rules of the modelling records: application codes, audiences and a version's public
// access (names: http::name_error). No database, so they can be tested case by case.
namespace logic::catalog {

// Trimmed and lower-cased (ASCII letters).
std::string normalize_code(std::string_view text);
// The message for a normalised code that is empty or not 2–64 of a-z, 0-9, "-", "_"; none when
// it is good.
std::optional<std::string> code_error(std::string_view code);

enum class AudienceType { all, user, team, role, group };

std::string_view audience_type_name(AudienceType type);
std::optional<AudienceType> parse_audience_type(std::string_view name);

struct Audience {
    AudienceType type = AudienceType::all;
    std::string id;  // empty for everyone

    friend bool operator==(const Audience&, const Audience&) = default;
};

// Adds one audience the way the audience editor does: everyone replaces the whole list; anyone
// else is appended unless already present, and removes everyone.
void add_audience(std::vector<Audience>& list, const Audience& audience);

struct AudienceReading {
    std::vector<Audience> audiences;
    std::optional<std::string> error;  // the message when the value cannot be read
};

// An `audiences` member: a list of { type, id } (id also read from `value` or `subjectId`),
// folded through add_audience. Not a list, an unknown type or a missing id is an error.
AudienceReading read_audiences(const nlohmann::json& value);

// A public-access body read strictly: { enabled, identification: [ { key, label, type,
// required } ], sharedFieldIds, sharedDocuments, allowAttachments }; keys and labels trimmed,
// types lower-cased, flags true only when true.
struct PublicAccessReading {
    nlohmann::json config;
    nlohmann::json errors = nlohmann::json::object();
};
PublicAccessReading read_public_access(const nlohmann::json& body);

// The checks a public-access configuration must pass against the version's form, flow and the
// field states of the flow's first start event ({ fieldId: { visible, editable, required } }).
// Answers field → message; empty when it passes. has_start_event says whether the flow has one.
nlohmann::json public_access_errors(const nlohmann::json& config, const nlohmann::json& form,
                                    bool has_start_event, const nlohmann::json& start_states);

// The id of the flow's first startEvent, if any.
std::optional<std::string> first_start_event(const nlohmann::json& flow);

// What a copied drawing still needs before it can be published: the validation's missing
// assignees ("responsible") and missing connectors or operations ("integration"), as
// [ { type, elementId, message } ].
nlohmann::json pending_configuration(const nlohmann::json& flow, const nlohmann::json& form);

}  // namespace logic::catalog
