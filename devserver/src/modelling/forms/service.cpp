/*
 * Loads and saves a version's form, step field states and fill rules, checks submitted data
 * against the form and runs the fill rules. The saves share one path inside a write transaction:
 * the version is looked up and the caller's right to model checked, the body is read, the version
 * must be a draft, the content is checked against the stored form, and the row is written and
 * committed. A problem at any step throws an HTTP error before the commit. Cross-checks run both
 * ways: saving a form looks at the stored fill rules, and saving states or rules looks at the
 * stored form.
 */
#include "modelling/forms/service.h"

#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "http/errors.h"
#include "logic/autofill.h"
#include "logic/form_structure.h"
#include "logic/validation.h"
#include "modelling/versions/access.h"

namespace modelling::forms {
namespace {

using nlohmann::json;

// The version the modeller is about to change: 404 outside the organisation, 403 without "model".
json require_changeable(db::Connection& connection, const auth::Principal& modeller,
                        const std::string& organization_id, const std::string& version_id) {
    // The application whose "model" right is tested is named in the version row, so the lookup has
    // to come first.
    json version = versions::require_version(connection, organization_id, version_id);
    versions::require_model(connection, modeller, version["applicationId"].get<std::string>());
    return version;
}

// Shared by the two places in save_form where a save can turn out to be stale: the comparison with
// the stored revision and the conditional update.
http::ApiError revision_conflict() {
    return http::ApiError(409, "revision_conflict",
                          "O formulário foi alterado por outra pessoa. Recarregue para continuar.");
}

// The revision the save was based on: an integer from 0.
std::int64_t read_revision(const json& body, json& errors) {
    // The order of the tests matters: a const json must not be indexed by a key it lacks. A body
    // that is not an object fails `contains` too, so save_form can treat the body as an object
    // once this has passed.
    if (!body.contains("revision") || !body["revision"].is_number_integer() ||
        body["revision"].get<std::int64_t>() < 0) {
        errors["revision"] = "Informe a revisão carregada.";
        // A placeholder that is not compared with a stored revision, because save_form throws as
        // soon as `errors` has an entry.
        return -1;
    }
    return body["revision"].get<std::int64_t>();
}

// Field id → { visible, editable, required, availableToRules }: a state says only what it
// changes from the default, as the page reads it.
json read_field_states(const json& body) {
    if (!body.contains("fields") || !body["fields"].is_object()) {
        throw http::invalid_fields(json{{"fields", "Informe os estados dos campos."}});
    }
    json states = json::object();
    for (const auto& [field_id, state] : body["fields"].items()) {
        if (field_id.empty() || !state.is_object()) {
            throw http::invalid_fields(
                json{{"fields", "Cada campo precisa de um identificador e de um estado."}});
        }
        // Flags are compared with a literal true or false rather than converted, so a value of
        // another type falls back to the default. For example { "visible": false, "required":
        // "yes" } is kept as visible false, editable true, required false, availableToRules true.
        // Other members of the state are dropped.
        states[field_id] =
            json{{"visible", state.value("visible", json(true)) != json(false)},
                 {"editable", state.value("editable", json(true)) != json(false)},
                 {"required", state.value("required", json(false)) == json(true)},
                 {"availableToRules", state.value("availableToRules", json(true)) != json(false)}};
    }
    return states;
}

// The rules as they are kept: objects with a unique id (a missing one becomes regra_<n>), the
// rest as the editor sent it.
json read_rules(const json& body) {
    if (!body.contains("rules") || !body["rules"].is_array()) {
        throw http::invalid_fields(json{{"rules", "Informe a lista de regras."}});
    }
    json rules = json::array();
    std::set<std::string, std::less<>> seen;
    for (const json& rule : body["rules"]) {
        if (!rule.is_object()) {
            throw http::invalid_fields(json{{"rules", "Cada regra deve ser um objeto."}});
        }
        json kept = rule;
        if (!kept.contains("id") || !kept["id"].is_string() ||
            kept["id"].get<std::string>().empty()) {
            // `rules` holds the rules accepted so far, so the number is the rule's place in the
            // list counted from 1: a third rule without an id becomes regra_3 even when the first
            // two brought their own.
            kept["id"] = "regra_" + std::to_string(rules.size() + 1);
        }
        // Runs after the id has been filled in, so given and generated ids go through the same
        // uniqueness check.
        if (!seen.insert(kept["id"].get<std::string>()).second) {
            throw http::invalid_fields(json{{"rules", "Identificador de regra repetido: " +
                                                          kept["id"].get<std::string>() + "."}});
        }
        // `targets` may be absent; when present it has to be an array, and its items are not
        // looked at here.
        if (kept.contains("targets") && !kept["targets"].is_array()) {
            throw http::invalid_fields(json{{"rules", "Os destinos devem ser uma lista."}});
        }
        rules.push_back(std::move(kept));
    }
    return rules;
}

}  // namespace

FormRow FormService::form(const std::string& organization_id, const std::string& version_id) const {
    // The result leaves the read as an optional, and a missing form becomes a 404 only afterwards.
    std::optional<FormRow> form = m_database->read([&](db::Connection& connection) {
        return FormRepository(connection).find_form(organization_id, version_id);
    });
    if (!form) {
        throw http::not_found();
    }
    return std::move(*form);
}

FormRow FormService::save_form(const auth::Principal& modeller, FormChange change) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        // Access is settled before the body is looked at, so a caller without the right gets 404
        // or 403 whatever was sent.
        const json version =
            require_changeable(connection, modeller, change.organization_id, change.version_id);
        const json& body = change.body;
        json errors = json::object();
        const std::int64_t revision = read_revision(body, errors);
        if (!errors.empty()) {
            throw http::invalid_fields(errors);
        }
        versions::require_draft(version);
        FormRepository repository(connection);
        // The structure is checked against what is stored: a save based on an older revision
        // is a conflict whatever it holds.
        const std::optional<FormRow> stored =
            repository.find_form(change.organization_id, change.version_id);
        // A missing form counts as a conflict too. Past this point `stored` has a value, which the
        // structure check relies on.
        if (!stored || stored->revision != revision) {
            throw revision_conflict();
        }
        const std::optional<FillRulesRow> fill_rules =
            repository.find_fill_rules(change.organization_id, change.version_id);
        // Both stored parts are passed in because the new form is judged against the old document
        // and the rules that use its fields; null stands for no stored rules.
        errors = logic::form_structure_errors(body, stored->document,
                                              fill_rules ? fill_rules->rules : json());
        if (!errors.empty()) {
            throw http::invalid_fields(errors);
        }
        // Just `fields` and `groups` are kept from the body, with an absent `groups` stored as an
        // empty list. A save based on revision 4 is stored as revision 5.
        FormRow saved{
            change.version_id,
            json{{"fields", body["fields"]}, {"groups", body.value("groups", json::array())}},
            revision + 1, db::time_text((*m_clock)())};
        // The revision the save was based on goes along as the expected one, and an update that
        // reports failure ends as the same conflict as above.
        if (!repository.update_form(change.organization_id, saved, revision)) {
            throw revision_conflict();
        }
        transaction.commit();
        return saved;
    });
}

json FormService::validate_data(const std::string& organization_id, const std::string& version_id,
                                const json& body) const {
    // The form is loaded first, so an unknown version is a 404 even when the data is malformed.
    const FormRow form = this->form(organization_id, version_id);
    // A missing `data` is checked as an empty form, while an explicit null is refused just below.
    const json data = body.value("data", json::object());
    if (!data.is_object()) {
        throw http::invalid_fields(json{{"data", "Deve ser um objeto."}});
    }
    return logic::validate_form(form.document, data, nullptr);
}

std::optional<StepFieldRulesRow> FormService::step_field_rules(const std::string& organization_id,
                                                               const std::string& version_id,
                                                               const std::string& step_id) const {
    return m_database->read([&](db::Connection& connection) {
        // Called for its 404 alone. Without it an unknown version would look the same as a step
        // with no states stored.
        versions::require_version(connection, organization_id, version_id);
        return FormRepository(connection)
            .find_step_field_rules(organization_id, version_id, step_id);
    });
}

StepFieldRulesRow FormService::save_step_field_rules(const auth::Principal& modeller,
                                                     StepFieldRulesChange change) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        const json version =
            require_changeable(connection, modeller, change.organization_id, change.version_id);
        // The states are read before the draft check, so a malformed body on a published version
        // is answered with 400 rather than 409.
        StepFieldRulesRow saved{change.version_id, change.step_id, read_field_states(change.body),
                                db::time_text((*m_clock)())};
        versions::require_draft(version);
        FormRepository repository(connection);
        const std::optional<FormRow> form =
            repository.find_form(change.organization_id, change.version_id);
        // With no stored form the states are checked against null. An empty result means there is
        // nothing to refuse.
        if (const json errors =
                logic::step_state_field_errors(saved.fields, form ? form->document : json());
            !errors.empty()) {
            throw http::invalid_fields(errors);
        }
        if (!repository.save_step_field_rules(change.organization_id, saved)) {
            throw http::not_found();
        }
        transaction.commit();
        return saved;
    });
}

FillRulesRow FormService::fill_rules(const std::string& organization_id,
                                     const std::string& version_id) const {
    std::optional<FillRulesRow> rules = m_database->read([&](db::Connection& connection) {
        return FormRepository(connection).find_fill_rules(organization_id, version_id);
    });
    if (!rules) {
        throw http::not_found();
    }
    return std::move(*rules);
}

FillRulesRow FormService::save_fill_rules(const auth::Principal& modeller,
                                          FormChange change) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        const json version =
            require_changeable(connection, modeller, change.organization_id, change.version_id);
        // Shape and unique ids are settled here, before the stored form is needed for the field
        // check.
        FillRulesRow saved{change.version_id, read_rules(change.body), db::time_text((*m_clock)())};
        versions::require_draft(version);
        FormRepository repository(connection);
        const std::optional<FormRow> form =
            repository.find_form(change.organization_id, change.version_id);
        if (const json errors =
                logic::fill_rule_field_errors(saved.rules, form ? form->document : json());
            !errors.empty()) {
            throw http::invalid_fields(errors);
        }
        // Cycles are looked for after the field check, so a list with both problems reports the
        // unknown fields first. The cycle found is attached to the error as `path`.
        if (const std::vector<std::string> cycle = logic::find_autofill_cycle(saved.rules);
            !cycle.empty()) {
            throw http::ApiError(400, "autofill_cycle",
                                 "As regras de preenchimento formam um ciclo entre campos.")
                .with("path", cycle);
        }
        if (!repository.update_fill_rules(change.organization_id, saved)) {
            throw http::not_found();
        }
        transaction.commit();
        return saved;
    });
}

json FormService::run_fill(const FillRun& run, const logic::DataSourceLookup& lookup) const {
    struct Inputs {
        FormRow form;
        FillRulesRow rules;
        json states;  // null outside a step
    };
    // Form, rules and states are gathered in one read and moved out of it; the rules run after it
    // has returned, so the lookup is not called from inside this read.
    const std::optional<Inputs> inputs =
        m_database->read([&](db::Connection& connection) -> std::optional<Inputs> {
            FormRepository repository(connection);
            std::optional<FormRow> form = repository.find_form(run.organization_id, run.version_id);
            std::optional<FillRulesRow> rules =
                repository.find_fill_rules(run.organization_id, run.version_id);
            if (!form || !rules) {
                return std::nullopt;
            }
            // Null and an empty object mean different things: null is a run outside a step, {} a
            // step with no states stored. An unknown step id is therefore not an error here.
            json states;
            if (!run.step_id.empty()) {
                const std::optional<StepFieldRulesRow> step = repository.find_step_field_rules(
                    run.organization_id, run.version_id, run.step_id);
                states = step ? step->fields : json::object();
            }
            return Inputs{std::move(*form), std::move(*rules), std::move(states)};
        });
    if (!inputs) {
        throw http::not_found();
    }
    return logic::run_autofill(
        inputs->rules.rules, logic::AutofillContext{inputs->form.document, run.data, inputs->states,
                                                    run.changed_field_id, lookup});
}

}  // namespace modelling::forms
