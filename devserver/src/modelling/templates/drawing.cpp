/*
 * Converts a drawing between a template's JSON payload, the stored rows of a version and the
 * Drawing struct. template_drawing takes the drawing from the payload or from the linked version,
 * and insert_drawn_version writes one out as a new draft with its step rules. Reading is lenient:
 * text that does not parse or has the wrong JSON type becomes an empty default instead of an
 * error. Nothing here opens a transaction.
 */
#include "modelling/templates/drawing.h"

#include <utility>

#include "modelling/templates/drawing_repository.h"

namespace modelling::templates {

using nlohmann::json;

namespace {

// The false argument makes parse return a discarded value instead of throwing. The type must match
// too: with an object as fallback, both "[]" and "null" give the fallback.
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
        // The form is copied whole, so its other members survive, and then both lists are forced
        // to be arrays: {"title": "x", "fields": 3} becomes {"title": "x", "fields": [], "groups":
        // []}.
        drawing.form = *form;
        drawing.form["fields"] = list_member(*form, "fields");
        drawing.form["groups"] = list_member(*form, "groups");
    }
    if (const auto flow = payload.find("flow"); flow != payload.end() && flow->is_object()) {
        // Unlike the form, the flow is rebuilt from its two lists and loses other members. An
        // object here always ends up with "elements", which insert_drawn_version looks for.
        drawing.flow = json{{"elements", list_member(*flow, "elements")},
                            {"connections", list_member(*flow, "connections")}};
    }
    if (const auto rules = payload.find("fillRules"); rules != payload.end() && rules->is_array()) {
        drawing.fill_rules = *rules;
    }
    if (const auto states = payload.find("stepRules");
        states != payload.end() && states->is_object()) {
        for (const auto& [step_id, fields] : states->items()) {
            // Entries with an empty step id or with states that are not an object are dropped one
            // by one; the rest are kept.
            if (!step_id.empty() && fields.is_object()) {
                drawing.step_rules[step_id] = fields;
            }
        }
    }
    return drawing;
}

// Writes all four members, even when they are empty.
json drawing_payload(const Drawing& drawing) {
    return json{{"form", drawing.form},
                {"flow", drawing.flow},
                {"fillRules", drawing.fill_rules},
                {"stepRules", drawing.step_rules}};
}

Drawing version_drawing(db::Connection& connection, std::string_view version_id) {
    DrawingRepository repository(connection);
    Drawing drawing;
    if (const std::optional<VersionDocumentsRow> documents =
            repository.version_documents(version_id)) {
        drawing.form = parse_or(documents->form_json, drawing.form);
        json flow = parse_or(documents->flow_json, json::object());
        // The time belongs to the source version's flow and is not carried into the drawing.
        // parse_or has made sure that flow is an object, which erase by key requires.
        flow.erase("updatedAt");
        drawing.flow = std::move(flow);
        drawing.fill_rules = parse_or(documents->autofill_json, json::array());
    }
    for (const StepRulesRow& rules : repository.step_rules(version_id)) {
        drawing.step_rules[rules.step_id] = parse_or(rules.fields_json, json::object());
    }
    return drawing;
}

std::optional<TemplateDrawing> template_drawing(db::Connection& connection,
                                                std::string_view organization_id,
                                                std::string_view template_id) {
    const std::optional<TemplateSourceRow> source =
        DrawingRepository(connection).template_source(organization_id, template_id);
    if (!source) {
        return std::nullopt;
    }
    TemplateDrawing found{source->name, source->description, source->active, {}};
    // A payload wins as soon as it is present: one that cannot be parsed gives an empty drawing
    // and does not fall back to the version. With neither source the drawing keeps its defaults.
    // An inactive template is returned too, with its flag for the caller to judge.
    if (source->payload_json) {
        found.drawing = drawing_from_payload(parse_or(*source->payload_json, json::object()));
    } else if (source->version_id) {
        found.drawing = version_drawing(connection, *source->version_id);
    }
    return found;
}

// Call it inside a transaction: the number is read before the row is inserted, and the step rules
// follow as separate inserts. The flow revision starts at 1 when the flow has "elements" and at 0
// for an empty flow.
void insert_drawn_version(db::Connection& connection, const DrawnVersion& version,
                          const Drawing& drawing) {
    DrawingRepository repository(connection);
    repository.insert_version(DrawnVersionRecord{
        version.id,
        version.application_id,
        version.organization_id,
        repository.next_version_number(version.application_id),
        version.change_description,
        version.created_by,
        version.created_at,
        drawing.form.dump(),
        drawing.flow.dump(),
        drawing.flow.contains("elements") ? 1 : 0,
        drawing.fill_rules.dump(),
    });
    // The version's row goes in first because these rows refer to its id.
    for (const auto& [step_id, fields] : drawing.step_rules.items()) {
        repository.insert_step_rules(version.id, StepRulesRow{step_id, fields.dump()},
                                     version.created_at);
    }
}

}  // namespace modelling::templates
