#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/database.h"

// A drawing: what a version holds besides its number and status, as templates keep it and as
// new versions are made from it.
namespace modelling::templates {

struct Drawing {
    nlohmann::json form =
        nlohmann::json{{"fields", nlohmann::json::array()}, {"groups", nlohmann::json::array()}};
    nlohmann::json flow = nlohmann::json::object();  // { elements, connections } or empty
    nlohmann::json fill_rules = nlohmann::json::array();
    nlohmann::json step_rules = nlohmann::json::object();  // step id → field states
};

// A template's payload { form?, flow?, fillRules?, stepRules? } as a drawing; members of the
// wrong shape are left out.
Drawing drawing_from_payload(const nlohmann::json& payload);
nlohmann::json drawing_payload(const Drawing& drawing);

// The stored drawing of a version (which must exist).
Drawing version_drawing(db::Connection& connection, std::string_view version_id);

struct TemplateDrawing {
    std::string name;
    std::string description;
    bool active = true;
    Drawing drawing;
};

// The template of the organisation with its drawing: the payload, else the version it was saved
// from; none when there is no such template.
std::optional<TemplateDrawing> template_drawing(db::Connection& connection,
                                                std::string_view organization_id,
                                                std::string_view template_id);

struct DrawnVersion {
    std::string id;
    std::string application_id;
    std::string organization_id;
    std::string change_description;
    std::string created_by;
    std::string created_at;
};

// Inserts the application's next version as a draft holding the drawing.
void insert_drawn_version(db::Connection& connection, const DrawnVersion& version,
                          const Drawing& drawing);

}  // namespace modelling::templates
