/*
 * Loads, checks and stores the flow of a version, and runs the flow validation and the rule
 * checks. A save runs in one write transaction: it finds the version, checks that the caller may
 * model its application, checks the body's shape and the draft state, and then updates the row
 * only if its revision is still the loaded one. FlowBodyCheck gathers the shape problems that
 * save() throws as one error. Validation and rule checks fetch what they need inside a database
 * read and call the checker after it has returned.
 */
#include "modelling/flows/service.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "http/errors.h"
#include "modelling/versions/access.h"

namespace modelling::flows {
namespace {

using nlohmann::json;

// The type test comes first because get<double>() throws on a value that is not a number, such as
// a string.
bool is_finite_number(const json& value) {
    return value.is_number() && std::isfinite(value.get<double>());
}

// Judges the value and not the JSON type: 2 and 2.0 pass, 2.5 does not.
bool is_whole_number(const json& value) {
    return is_finite_number(value) && value.get<double>() == std::floor(value.get<double>());
}

// A member that may be absent or null; otherwise it must pass the test.
template <typename Test>
bool optional_member_is(const json& object, std::string_view key, Test test) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() || test(*found);
}

// The keys are parameters because the same test serves positions and waypoints (x, y) and sizes
// (w, h). contains() has to precede the subscripts, since a const json does not tolerate a missing
// key there.
bool is_point(const json& value, std::string_view x, std::string_view y) {
    return value.is_object() && value.contains(x) && value.contains(y) &&
           is_finite_number(value[std::string{x}]) && is_finite_number(value[std::string{y}]);
}

// The text is not trimmed: "" fails, but " " passes as an id or type.
bool is_non_empty_text(const json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() && !found->get<std::string>().empty();
}

// Collects the problems of a save body, one message per member path ("elements[2].id"). Ids must
// be unique so that connections and error paths name one thing; the graph itself (dangling or
// repeated connections, missing events) is stored as sent and reported by the validation.
class FlowBodyCheck {
  public:
    explicit FlowBodyCheck(const json& body) : m_body(body) {}

    // Goes on to the next section after a failure, so that the editor gets the problems of the
    // whole body at once. An empty object means the body passed.
    json run() {
        // The integer test looks at the JSON type, so 3 passes and 3.0 does not. An unsigned value
        // beyond the int64 range turns negative in the conversion, 18446744073709551615 into -1,
        // and is refused as well.
        if (!m_body.contains("revision") || !m_body["revision"].is_number_integer() ||
            m_body["revision"].get<std::int64_t>() < 0) {
            m_errors["revision"] = "Informe a revisão carregada.";
        }
        if (!m_body.contains("elements")) {
            m_errors["elements"] = "Informe a lista de elementos.";
        } else if (!m_body["elements"].is_array()) {
            m_errors["elements"] = "Deve ser uma lista.";
        } else {
            check_elements(m_body["elements"]);
        }
        // Unlike elements, this list may be missing, and save() then stores an empty one. An
        // explicit null is present without being an array, so it is refused.
        if (m_body.contains("connections") && !m_body["connections"].is_array()) {
            m_errors["connections"] = "Deve ser uma lista.";
        } else if (m_body.contains("connections")) {
            check_connections(m_body["connections"]);
        }
        return m_errors;
    }

  private:
    // The first message for a path wins; a later one for the same path is dropped.
    void fail(const std::string& path, std::string message) {
        if (!m_errors.contains(path)) {
            m_errors[path] = std::move(message);
        }
    }

    void check_elements(const json& elements) {
        // Each list has its own set, so an element and a connection may share an id.
        std::unordered_set<std::string> ids;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const json& element = elements[i];
            const std::string at = "elements[" + std::to_string(i) + "]";
            // A value that is not an object has no members to test, so it gets one message under
            // its own path, such as elements[1], and the loop moves on.
            if (!element.is_object()) {
                fail(at, "Cada elemento deve ser um objeto.");
                continue;
            }
            if (!is_non_empty_text(element, "id")) {
                // insert() reports false for an id already in the set, so the error lands on the
                // later use: for the ids a, b, a it is elements[2].id.
                fail(at + ".id", "Informe o identificador do elemento.");
            } else if (!ids.insert(element["id"].get<std::string>()).second) {
                fail(at + ".id",
                     "Identificador repetido: " + element["id"].get<std::string>() + ".");
            }
            if (!is_non_empty_text(element, "type")) {
                fail(at + ".type", "Informe o tipo do elemento.");
            }
            if (!optional_member_is(element, "name", [](const json& v) { return v.is_string(); })) {
                fail(at + ".name", "Deve ser um texto.");
            }
            if (!optional_member_is(element, "position",
                                    [](const json& v) { return is_point(v, "x", "y"); })) {
                fail(at + ".position", "Informe x e y numéricos.");
            }
            // is_point() goes first, so w and h are known to be numbers when they are compared
            // with zero.
            if (!optional_member_is(element, "size", [](const json& v) {
                    return is_point(v, "w", "h") && v["w"].get<double>() > 0 &&
                           v["h"].get<double>() > 0;
                })) {
                fail(at + ".size", "Informe w e h maiores que zero.");
            }
            if (!optional_member_is(element, "config",
                                    [](const json& v) { return v.is_object(); })) {
                fail(at + ".config", "Deve ser um objeto.");
            }
        }
    }

    void check_connections(const json& connections) {
        std::unordered_set<std::string> ids;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            const json& connection = connections[i];
            const std::string at = "connections[" + std::to_string(i) + "]";
            if (!connection.is_object()) {
                fail(at, "Cada conexão deve ser um objeto.");
                continue;
            }
            if (!is_non_empty_text(connection, "id")) {
                fail(at + ".id", "Informe o identificador da conexão.");
            } else if (!ids.insert(connection["id"].get<std::string>()).second) {
                fail(at + ".id",
                     "Identificador repetido: " + connection["id"].get<std::string>() + ".");
            }
            if (!is_non_empty_text(connection, "sourceId")) {
                fail(at + ".sourceId", "Informe o elemento de origem.");
            }
            if (!is_non_empty_text(connection, "targetId")) {
                fail(at + ".targetId", "Informe o elemento de destino.");
            }
            // Zero and negative orders pass, and so do repeated ones; only a fraction or another
            // type is refused.
            if (!optional_member_is(connection, "order", is_whole_number)) {
                fail(at + ".order", "Deve ser um número inteiro.");
            }
            if (!optional_member_is(connection, "isDefault",
                                    [](const json& v) { return v.is_boolean(); })) {
                fail(at + ".isDefault", "Deve ser verdadeiro ou falso.");
            }
            // An empty list passes, because all_of holds when there are no points.
            if (!optional_member_is(connection, "waypoints", [](const json& v) {
                    return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& p) {
                               return is_point(p, "x", "y");
                           });
                })) {
                fail(at + ".waypoints", "Informe uma lista de pontos com x e y numéricos.");
            }
        }
    }

    // A reference, not a copy: the body must outlive the check, and its lists may be moved out
    // only after run() has returned.
    const json& m_body;
    json m_errors = json::object();
};

}  // namespace

FlowRow FlowService::flow(const std::string& organization_id, const std::string& version_id) const {
    std::optional<FlowRow> flow = m_database->read([&](db::Connection& connection) {
        return FlowRepository(connection).find(organization_id, version_id);
    });
    if (!flow) {
        throw http::not_found();
    }
    // Dereferencing the optional gives an lvalue, so without the move the whole document would be
    // copied.
    return std::move(*flow);
}

FlowRow FlowService::save(const auth::Principal& modeller, FlowSave save) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        // The order of the checks decides which error a caller sees: an unknown version comes
        // before a missing permission, that before a malformed body, and that before a version
        // that is no longer a draft. Each of them throws before commit().
        const json version =
            versions::require_version(connection, save.organization_id, save.version_id);
        versions::require_model(connection, modeller, version["applicationId"].get<std::string>());
        json& body = save.body;
        if (const json errors = FlowBodyCheck(body).run(); !errors.empty()) {
            throw http::invalid_fields(errors);
        }
        versions::require_draft(version);
        const std::int64_t revision = body["revision"].get<std::int64_t>();
        // The lists are moved out of the body, which must not be read for them afterwards. Other
        // top-level members of the body are not stored, while unknown keys inside an element or a
        // connection travel along with it.
        FlowRow saved{
            save.version_id,
            json{{"elements", std::move(body["elements"])},
                 {"connections",
                  body.contains("connections") ? std::move(body["connections"]) : json::array()},
                 {"updatedAt", db::time_text((*m_clock)())}},
            revision + 1};
        // The version was found above in the same transaction, so false here means that the stored
        // revision is not the loaded one: a save that loaded 4 when the row is at 5 ends in this
        // 409.
        if (!FlowRepository(connection).update(save.organization_id, saved, revision)) {
            throw http::ApiError(409, "revision_conflict",
                                 "O fluxo foi alterado por outra pessoa. Recarregue a última "
                                 "revisão para continuar.");
        }
        transaction.commit();
        return saved;
    });
}

logic::FlowValidation FlowService::validation(const std::string& organization_id,
                                              const std::string& version_id) const {
    const versions::VersionDocuments documents = m_database->read([&](db::Connection& connection) {
        // load_documents() is not given the organisation, so this call has to come first to refuse
        // a version of another one.
        versions::require_version(connection, organization_id, version_id);
        return versions::load_documents(connection, version_id);
    });
    return logic::validate_flow(documents.flow, documents.form);
}

logic::ExpressionReport FlowService::check_expression(const ExpressionCheck& check) const {
    // Without a version there is no form to compare with, which a null pointer expresses; an empty
    // set would stand for a form without fields.
    if (!check.version_id) {
        return logic::check_expression(check.expression, nullptr);
    }
    const logic::FieldIds fields = m_database->read([&](db::Connection& connection) {
        // As in validation(), the organisation is checked here because load_documents() takes only
        // the version id.
        versions::require_version(connection, check.organization_id, *check.version_id);
        return logic::form_field_ids(versions::load_documents(connection, *check.version_id).form);
    });
    return logic::check_expression(check.expression, &fields);
}

}  // namespace modelling::flows
