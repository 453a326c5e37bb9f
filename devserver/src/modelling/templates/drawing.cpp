#include "modelling/templates/drawing.h"

namespace modelling::templates {

using nlohmann::json;

namespace {

json parse_or(const std::string& text, const json& fallback) {
    json value = json::parse(text, nullptr, false);
    return value.is_discarded() || value.type() != fallback.type() ? fallback : value;
}

json list_member(const json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? *found : json::array();
}

}  // namespace

Drawing drawing_from_payload(const json& payload) {
    Drawing drawing;
    if (!payload.is_object()) {
        return drawing;
    }
    if (const auto form = payload.find("form"); form != payload.end() && form->is_object()) {
        drawing.form = *form;
        drawing.form["fields"] = list_member(*form, "fields");
        drawing.form["groups"] = list_member(*form, "groups");
    }
    if (const auto flow = payload.find("flow"); flow != payload.end() && flow->is_object()) {
        drawing.flow = json{{"elements", list_member(*flow, "elements")},
                            {"connections", list_member(*flow, "connections")}};
    }
    if (const auto rules = payload.find("fillRules"); rules != payload.end() && rules->is_array()) {
        drawing.fill_rules = *rules;
    }
    if (const auto states = payload.find("stepRules");
        states != payload.end() && states->is_object()) {
        for (const auto& [step_id, fields] : states->items()) {
            if (!step_id.empty() && fields.is_object()) {
                drawing.step_rules[step_id] = fields;
            }
        }
    }
    return drawing;
}

json drawing_payload(const Drawing& drawing) {
    return json{{"form", drawing.form},
                {"flow", drawing.flow},
                {"fillRules", drawing.fill_rules},
                {"stepRules", drawing.step_rules}};
}

Drawing version_drawing(db::Connection& connection, std::string_view version_id) {
    Drawing drawing;
    db::Statement query = connection.prepare(
        "SELECT form_json, flow_json, autofill_json FROM app_versions WHERE id = ?1");
    query.bind(version_id);
    if (query.step()) {
        drawing.form = parse_or(query.text(0), drawing.form);
        json flow = parse_or(query.text(1), json::object());
        flow.erase("updatedAt");
        drawing.flow = std::move(flow);
        drawing.fill_rules = parse_or(query.text(2), json::array());
    }
    db::Statement states = connection.prepare(
        "SELECT step_id, fields_json FROM step_field_rules WHERE version_id = ?1 ORDER BY step_id");
    states.bind(version_id);
    while (states.step()) {
        drawing.step_rules[states.text(0)] = parse_or(states.text(1), json::object());
    }
    return drawing;
}

std::optional<TemplateDrawing> template_drawing(db::Connection& connection,
                                                std::string_view organization_id,
                                                std::string_view template_id) {
    db::Statement query = connection.prepare(
        "SELECT t.name, t.description, t.active, t.payload_json, v.id FROM templates t"
        " LEFT JOIN app_versions v ON v.id = t.version_id AND v.organization_id = t.organization_id"
        " WHERE t.id = ?1 AND t.organization_id = ?2");
    query.bind(template_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    TemplateDrawing found{query.text(0), query.text(1), query.integer(2) != 0, {}};
    if (!query.is_null(3)) {
        found.drawing = drawing_from_payload(parse_or(query.text(3), json::object()));
    } else if (!query.is_null(4)) {
        found.drawing = version_drawing(connection, query.text(4));
    }
    return found;
}

void insert_drawn_version(db::Connection& connection, const DrawnVersion& version,
                          const Drawing& drawing) {
    db::Statement next = connection.prepare(
        "SELECT COALESCE(MAX(number), 0) + 1 FROM app_versions WHERE application_id = ?1");
    next.bind(version.application_id);
    next.step();
    const bool has_flow = drawing.flow.contains("elements");
    connection
        .prepare(
            "INSERT INTO app_versions (id, application_id, organization_id, number, status,"
            " change_description, created_by, is_default, created_at, form_json, form_revision,"
            " form_updated_at, flow_json, flow_revision, autofill_json, autofill_updated_at)"
            " VALUES (?1, ?2, ?3, ?4, 'draft', ?5, ?6, 0, ?7, ?8, 1, ?7, ?9, ?10, ?11, ?7)")
        .bind(version.id, version.application_id, version.organization_id, next.integer(0),
              version.change_description, version.created_by, version.created_at,
              drawing.form.dump(), drawing.flow.dump(), has_flow ? 1 : 0, drawing.fill_rules.dump())
        .run();
    for (const auto& [step_id, fields] : drawing.step_rules.items()) {
        connection
            .prepare(
                "INSERT INTO step_field_rules (version_id, step_id, fields_json, updated_at)"
                " VALUES (?1, ?2, ?3, ?4)")
            .bind(version.id, step_id, fields.dump(), version.created_at)
            .run();
    }
}

}  // namespace modelling::templates
