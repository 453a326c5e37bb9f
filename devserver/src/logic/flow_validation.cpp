/*
 * Checks a drawn flow against its form and sorts what it finds into blocking issues and warnings.
 * Validator first copies elements and connections into indexed lists, then resolves the
 * connections into a graph, marks what the start events reach, and checks each element with that
 * graph at hand. Rules in conditions and steps go through inspect_expression, and the fields they
 * read are compared with the ids of the form. The order in run matters, because the element checks
 * use the links and reachability computed before them. Badly shaped JSON is read as empty values,
 * so it leads to issues rather than to exceptions.
 */
#include "logic/flow_validation.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace logic {
namespace {

using nlohmann::json;

// Static, so that list_member can return a reference even when there is no list to refer to.
const json& empty_list() {
    static const json list = json::array();
    return list;
}

// Also the target of Element::config when an element has no config object, so it has to outlive
// every Validator.
const json& empty_object() {
    static const json object = json::object();
    return object;
}

// A member as the page reads it: a list, an object, a text; anything else is empty.
const json& list_member(const json& object, std::string_view key) {
    if (!object.is_object()) {
        return empty_list();
    }
    // The reference leads into the given JSON, which must stay alive and unchanged while the
    // result is in use.
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? *found : empty_list();
}

const json& object_member(const json& object, std::string_view key) {
    if (!object.is_object()) {
        return empty_object();
    }
    const auto found = object.find(key);
    // The result is an object in every case, so callers can search it for members without testing
    // its type.
    return found != object.end() && found->is_object() ? *found : empty_object();
}

std::string text_member(const json& object, std::string_view key) {
    if (!object.is_object()) {
        return {};
    }
    const auto found = object.find(key);
    // A number or other non-text value reads as empty, so an element whose id is 7 instead of "7"
    // is treated as having no id.
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

// An empty text is blank too, since the search then finds nothing.
bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// A type outside this set earns a warning and no more; the general checks still apply to the
// element.
const std::unordered_set<std::string_view>& known_kinds() {
    static const std::unordered_set<std::string_view> kinds{"startEvent",
                                                            "intermediateMessageEvent",
                                                            "intermediateTimerEvent",
                                                            "milestoneEvent",
                                                            "partialEndEvent",
                                                            "endEvent",
                                                            "humanTask",
                                                            "serviceTask",
                                                            "businessRuleTask",
                                                            "scriptTask",
                                                            "agent",
                                                            "callActivity",
                                                            "subprocess",
                                                            "exclusiveGateway",
                                                            "inclusiveGateway",
                                                            "parallelGateway"};
    return kinds;
}

bool is_gateway(std::string_view type) {
    return type == "exclusiveGateway" || type == "inclusiveGateway" || type == "parallelGateway";
}

// The types whose config may name an error path, as read by check_error_path. Events, gateways,
// callActivity and subprocess are left out.
bool is_step(std::string_view type) {
    return type == "humanTask" || type == "serviceTask" || type == "businessRuleTask" ||
           type == "scriptTask" || type == "agent";
}

// These may lack a way out. The two are not equal elsewhere: check_start_and_end accepts only
// endEvent as the end of the process.
bool ends_a_path(std::string_view type) {
    return type == "endEvent" || type == "partialEndEvent";
}

std::string in_quotes(std::string_view text) {
    return "“" + std::string{text} + "”";
}

// Texts are copied, but config points into the flow's JSON or at the shared empty object, so the
// flow must outlive the element.
struct Element {
    std::string id;
    std::string type;
    std::string name;
    const json* config;

    // How messages name the element: its name, else its id.
    std::string label() const { return in_quotes(is_blank(name) ? id : name); }
};

// Source and target are kept as written, whether or not such elements exist; check_connections
// decides that later.
struct Connection {
    std::string id;
    std::string source;
    std::string target;
    bool is_default;
    const json* condition;  // null when absent
};

// The largest size_t, which cannot be the index of an element.
constexpr std::size_t k_none = static_cast<std::size_t>(-1);

// Works for a single validation: it keeps references to the JSON it was given and run moves its
// result out.
class Validator {
  public:
    Validator(const json& flow, const json& form) : m_form(form) {
        read(flow);
        m_fields = form_field_ids(form);
    }

    // check_connections must come before mark_reachable, which follows the links it stores, and
    // both before check_element, which reads links and reachability. The order of the calls is
    // also the order of the issues in each list.
    FlowValidation run() {
        check_start_and_end();
        check_element_ids();
        check_connections();
        mark_reachable();
        for (std::size_t i = 0; i < m_elements.size(); ++i) {
            check_element(i);
        }
        check_conditions();
        // Covers a missing list, a value that is not a list and an empty list alike, since
        // list_member reads all three as empty.
        if (list_member(m_form, "fields").empty()) {
            warn("", "form_without_fields", "O formulário da versão não tem campos.",
                 "Adicione ao formulário os campos que as etapas preenchem.");
        }
        return std::move(m_result);
    }

  private:
    void read(const json& flow) {
        const json& elements = list_member(flow, "elements");
        m_elements.reserve(elements.size());
        for (const json& item : elements) {
            // An item that is not an object still becomes an element, with an empty id, so it is
            // reported by check_element_ids instead of vanishing.
            m_elements.push_back(Element{text_member(item, "id"), text_member(item, "type"),
                                         text_member(item, "name"),
                                         &object_member(item, "config")});
        }
        const json& connections = list_member(flow, "connections");
        m_connections.reserve(connections.size());
        for (const json& item : connections) {
            const json* condition = nullptr;
            if (item.is_object()) {
                const auto found = item.find("condition");
                // A null condition counts as absent, just like a missing member. Any other value,
                // even false, is a condition.
                if (found != item.end() && !found->is_null()) {
                    condition = &*found;
                }
            }
            // Only the boolean true marks a default path; 1 or "true" does not. The object test
            // comes first because value() throws on other JSON types.
            const bool is_default = item.is_object() && item.value("isDefault", json()) == true;
            m_connections.push_back(
                Connection{text_member(item, "id"), text_member(item, "sourceId"),
                           text_member(item, "targetId"), is_default, condition});
        }
        m_index.reserve(m_elements.size());
        for (std::size_t i = 0; i < m_elements.size(); ++i) {
            // try_emplace keeps the first element of a repeated id. Empty ids stay out of the
            // index, so looking one up finds nothing.
            if (!m_elements[i].id.empty()) {
                m_index.try_emplace(m_elements[i].id, i);
            }
        }
        // Both lists run parallel to m_elements, so they can be sized only after all elements have
        // been read.
        m_outgoing.resize(m_elements.size());
        m_incoming.resize(m_elements.size(), 0);
    }

    // Comparing the result with an element's own index tells whether it is the first holder of its
    // id; the checks below use this to skip repeats and elements without an id.
    std::size_t index_of(const std::string& id) const {
        const auto found = m_index.find(id);
        return found == m_index.end() ? k_none : found->second;
    }

    // The severity both travels in the issue and chooses the list it joins, so the two cannot
    // disagree. An empty element_id means the issue belongs to no particular element.
    void add(Severity severity, std::string element_id, std::string code, std::string message,
             std::string fix) {
        FlowIssue issue{severity, std::move(element_id), std::move(code), std::move(message),
                        std::move(fix)};
        (severity == Severity::blocking ? m_result.blocking : m_result.warnings)
            .push_back(std::move(issue));
    }
    void block(std::string element_id, std::string code, std::string message, std::string fix) {
        add(Severity::blocking, std::move(element_id), std::move(code), std::move(message),
            std::move(fix));
    }
    void warn(std::string element_id, std::string code, std::string message, std::string fix) {
        add(Severity::warning, std::move(element_id), std::move(code), std::move(message),
            std::move(fix));
    }

    void check_start_and_end() {
        std::size_t starts = 0;
        bool has_end = false;
        for (const Element& element : m_elements) {
            starts += element.type == "startEvent" ? 1 : 0;
            // A partialEndEvent does not count here, so a flow that has only partial ends is still
            // blocked.
            has_end = has_end || element.type == "endEvent";
        }
        if (starts == 0) {
            block("", "missing_start_event", "O fluxo não tem evento de início.",
                  "Adicione um evento “Início” e ligue-o à primeira etapa.");
        }
        if (!has_end) {
            block("", "missing_end_event", "O fluxo não tem evento de fim do processo.",
                  "Adicione um evento “Fim do processo” ao final do caminho.");
        }
        // The first start event is spared and every later one gets a warning: three start events
        // give two warnings, each mentioning 3.
        if (starts > 1) {
            bool first = true;
            for (const Element& element : m_elements) {
                if (element.type != "startEvent") {
                    continue;
                }
                if (!first) {
                    warn(element.id, "multiple_start_events",
                         "O fluxo tem " + std::to_string(starts) +
                             " eventos de início; as solicitações começam por um só.",
                         "Mantenha um único evento “Início”.");
                }
                first = false;
            }
        }
    }

    void check_element_ids() {
        // Holds views into m_elements, which does not change after read.
        std::unordered_set<std::string_view> reported;
        for (std::size_t i = 0; i < m_elements.size(); ++i) {
            const Element& element = m_elements[i];
            if (element.id.empty()) {
                block("", "element_missing_id", "Um elemento do fluxo está sem identificador.",
                      "Remova o elemento e adicione-o de novo pela paleta.");
            } else if (index_of(element.id) != i && reported.insert(element.id).second) {
                block(element.id, "duplicate_element_id",
                      "O identificador " + in_quotes(element.id) +
                          " é usado por mais de um elemento.",
                      "Dê a cada elemento um identificador próprio.");
            }
        }
    }

    // Reports faulty connections and, along the way, builds m_outgoing and m_incoming. Self-loops
    // and repeated pairs are reported but still enter the graph; connections with an unknown end
    // do not.
    void check_connections() {
        std::unordered_set<std::string_view> ids;
        std::unordered_set<std::string_view> reported_ids;
        std::unordered_set<std::string> pairs;
        std::unordered_set<std::string> reported_pairs;
        for (std::size_t c = 0; c < m_connections.size(); ++c) {
            const Connection& connection = m_connections[c];
            const std::size_t source = index_of(connection.source);
            const std::size_t target = index_of(connection.target);
            // Ties the issue to the source when it exists. m_no_element supplies an empty string
            // that lives long enough to be bound by reference.
            const std::string& known_source = source != k_none ? connection.source : m_no_element;
            if (connection.id.empty()) {
                block("", "connection_missing_id", "Uma conexão do fluxo está sem identificador.",
                      "Remova a conexão e crie-a de novo.");
            } else if (!ids.insert(connection.id).second &&
                       reported_ids.insert(connection.id).second) {
                block(known_source, "duplicate_connection_id",
                      "O identificador " + in_quotes(connection.id) +
                          " é usado por mais de uma conexão.",
                      "Dê a cada conexão um identificador próprio.");
            }
            if (source == k_none || target == k_none) {
                std::string message = "A conexão " + in_quotes(connection.id);
                if (source == k_none && target == k_none) {
                    message += " liga elementos que não existem (" + in_quotes(connection.source) +
                               ", " + in_quotes(connection.target) + ").";
                } else {
                    message += " liga a um elemento que não existe (" +
                               in_quotes(source == k_none ? connection.source : connection.target) +
                               ").";
                }
                // The issue is attached to whichever end exists, the source first, and to no
                // element when both are unknown.
                const std::string& present = source != k_none   ? connection.source
                                             : target != k_none ? connection.target
                                                                : m_no_element;
                block(present, "connection_missing_element", std::move(message),
                      "Remova a conexão ou ligue-a a um elemento do fluxo.");
                // Leaving the connection out of the graph lets mark_reachable use its targets as
                // indexes without a test. It also means an element whose only way out is broken
                // gets missing_outgoing as well.
                continue;
            }
            if (source == target) {
                warn(connection.source, "connection_self_loop",
                     "A conexão " + in_quotes(connection.id) + " liga o elemento " +
                         m_elements[source].label() + " a ele mesmo.",
                     "Remova a conexão; para repetir a etapa, use um gateway.");
            }
            // The separator keeps different pairs apart: without it, "a" to "bc" and "ab" to "c"
            // would both become "abc".
            std::string pair = connection.source + '\x1f' + connection.target;
            if (!pairs.insert(pair).second) {
                // The second set limits the warning to one per pair, even if the same two elements
                // are joined three or more times.
                if (reported_pairs.insert(std::move(pair)).second) {
                    warn(connection.source, "duplicate_connection",
                         "Há mais de uma conexão de " + m_elements[source].label() + " para " +
                             m_elements[target].label() + ".",
                         "Remova as conexões repetidas.");
                }
            }
            // Stores the position in m_connections rather than the id, since ids may be empty or
            // repeated.
            m_outgoing[source].push_back(c);
            ++m_incoming[target];
        }
    }

    // Breadth-first search from all start events at once, along every stored connection, including
    // those meant as error paths.
    void mark_reachable() {
        m_reachable.assign(m_elements.size(), false);
        std::deque<std::size_t> queue;
        for (std::size_t i = 0; i < m_elements.size(); ++i) {
            // A start event without an id, or one repeating an earlier id, is not a starting
            // point, because no connection can be resolved to it.
            if (m_elements[i].type == "startEvent" && index_of(m_elements[i].id) == i) {
                m_reachable[i] = true;
                queue.push_back(i);
                m_has_start = true;
            }
        }
        while (!queue.empty()) {
            const std::size_t at = queue.front();
            queue.pop_front();
            for (const std::size_t c : m_outgoing[at]) {
                const std::size_t next = index_of(m_connections[c].target);
                // Marking an element before queueing it lets it in only once, so loops in the flow
                // do not keep the search running.
                if (!m_reachable[next]) {
                    m_reachable[next] = true;
                    queue.push_back(next);
                }
            }
        }
    }

    // Applies the checks that depend on one element's type, links and config. It relies on
    // check_connections and mark_reachable having run.
    void check_element(std::size_t i) {
        const Element& element = m_elements[i];
        if (element.id.empty() || index_of(element.id) != i) {
            return;  // already reported; its connections belong to the first of its id
        }
        const std::string& type = element.type;
        if (!known_kinds().contains(type)) {
            warn(element.id, "unknown_element_type",
                 "O tipo " + in_quotes(type) + " do elemento " + element.label() +
                     " não é conhecido.",
                 "Troque o elemento por um dos tipos da paleta.");
        }
        // Without a usable start event nothing is reachable, and the warning would fall on every
        // element checked here.
        if (m_has_start && !m_reachable[i]) {
            warn(element.id, "unreachable_element",
                 "O elemento " + element.label() + " não é alcançado a partir do início.",
                 "Ligue-o ao fluxo com uma conexão de entrada ou remova-o.");
        }
        // Only connections with two existing ends are counted. A self-loop is one of them, so it
        // is enough to avoid this issue.
        if (m_outgoing[i].empty() && !ends_a_path(type)) {
            block(element.id, "missing_outgoing",
                  "O elemento " + element.label() +
                      " não tem conexão de saída; a solicitação pararia nele.",
                  "Ligue-o à próxima etapa ou a um evento de fim.");
        }
        const json& config = *element.config;
        if (type == "humanTask") {
            check_assignee(element, config);
        }
        if (type == "serviceTask") {
            // Connector and operation are tested separately, so a task lacking both gets two
            // issues, each with its own fix.
            if (is_blank(text_member(config, "connectorId"))) {
                block(element.id, "service_task_missing_connector",
                      "A tarefa de serviço " + element.label() + " não tem conector.",
                      "Escolha o conector que a tarefa chama.");
            }
            if (is_blank(text_member(config, "operationId"))) {
                block(element.id, "service_task_missing_operation",
                      "A tarefa de serviço " + element.label() + " não tem operação.",
                      "Escolha a operação do conector que a tarefa executa.");
            }
        }
        if (is_step(type)) {
            check_error_path(i, config);
        }
        if (type == "scriptTask" || type == "businessRuleTask") {
            check_step_expressions(element, config);
        }
        if (is_gateway(type)) {
            check_gateway(i);
        }
    }

    // A non-blank "assignee" is enough whatever the type. "assigneeRule" is considered only for
    // the types "rule" and "expression", and only if "assignee" is blank.
    void check_assignee(const Element& element, const json& config) {
        std::string kind = text_member(config, "assigneeType");
        const bool by_rule = kind == "rule" || kind == "expression";
        bool assigned = !is_blank(text_member(config, "assignee"));
        if (by_rule && !assigned) {
            const auto rule = config.find("assigneeRule");
            // Asks just whether something was filled in: null and blank text do not count, any
            // other value does. The rule itself is not inspected here.
            assigned = rule != config.end() && !rule->is_null() &&
                       !(rule->is_string() && is_blank(rule->get_ref<const std::string&>()));
        }
        if (!assigned) {
            block(element.id, "human_task_missing_assignee",
                  "A tarefa humana " + element.label() + " não tem responsável.",
                  "Escolha em “Responsável” um usuário, uma equipe, um papel ou uma regra.");
        }
    }

    void check_error_path(std::size_t i, const json& config) {
        const Element& element = m_elements[i];
        // "errorConnectionId" takes precedence, and "errorPath" is read only when the former is
        // blank.
        std::string connection_id = text_member(config, "errorConnectionId");
        if (is_blank(connection_id)) {
            connection_id = text_member(config, "errorPath");
        }
        if (is_blank(connection_id)) {
            // With no connection named, the step is at fault only if it asks for an error path;
            // any other treatment of failures needs none.
            if (text_member(config, "onError") == "error_path") {
                block(element.id, "error_path_missing",
                      "A etapa " + element.label() +
                          " desvia falhas para um caminho de erro, mas nenhuma conexão foi "
                          "escolhida.",
                      "Escolha a conexão de saída do caminho de erro ou mude o tratamento de "
                      "falha.");
            }
            return;
        }
        // A named connection is checked whatever "onError" says. It must be among the step's
        // stored connections, so one that leads to a missing element is refused too.
        for (const std::size_t c : m_outgoing[i]) {
            if (m_connections[c].id == connection_id) {
                return;
            }
        }
        block(element.id, "error_connection_invalid",
              "A conexão de erro " + in_quotes(connection_id) + " da etapa " + element.label() +
                  " não sai dessa etapa.",
              "Escolha uma das conexões que saem da etapa.");
    }

    void check_gateway(std::size_t i) {
        const Element& element = m_elements[i];
        const std::vector<std::size_t>& outgoing = m_outgoing[i];
        // One way out after several ways in is a join, which is what it is for.
        if (outgoing.size() == 1 && m_incoming[i] <= 1) {
            warn(element.id, "gateway_single_path",
                 "O gateway " + element.label() + " tem um único caminho de saída.",
                 "Adicione outro caminho de saída ou remova o gateway.");
        }
        if (element.type == "parallelGateway") {
            for (const std::size_t c : outgoing) {
                if (m_connections[c].condition != nullptr) {
                    warn(element.id, "parallel_gateway_condition",
                         "A conexão " + in_quotes(m_connections[c].id) + " do gateway paralelo " +
                             element.label() + " tem condição, que o gateway paralelo ignora.",
                         "Remova a condição ou use um gateway exclusivo ou inclusivo.");
                }
            }
            // Default paths and missing conditions are not examined for a parallel gateway, whose
            // branches need no choice.
            return;
        }
        std::size_t defaults = 0;
        for (const std::size_t c : outgoing) {
            defaults += m_connections[c].is_default ? 1 : 0;
        }
        if (defaults > 1) {
            block(element.id, "gateway_multiple_defaults",
                  "O gateway " + element.label() + " tem " + std::to_string(defaults) +
                      " caminhos padrão.",
                  "Deixe só uma conexão marcada como caminho padrão (else).");
        }
        // With a single exit there is nothing to choose between, so a missing condition is not
        // worth a warning.
        if (outgoing.size() < 2) {
            return;
        }
        for (const std::size_t c : outgoing) {
            const Connection& connection = m_connections[c];
            // With three exits, one default, one with a condition and one with neither, only the
            // last is reported.
            if (!connection.is_default && connection.condition == nullptr) {
                warn(element.id, "gateway_missing_condition",
                     "A conexão " + in_quotes(connection.id) + " sai do gateway " +
                         element.label() + " sem condição e não é o caminho padrão.",
                     "Escreva a condição da conexão ou marque-a como caminho padrão.");
            }
        }
    }

    // Reports the first problem of a rule: its own, else a field outside the form.
    void check_rule(const json& rule, const std::string& element_id, const std::string& subject,
                    std::string_view invalid_code, std::string_view unknown_code,
                    std::string_view fix) {
        // At most one issue comes out of each rule. A rule with a problem of its own is not
        // compared with the form, as its list of fields may be incomplete.
        const ExpressionReport report = inspect_expression(rule);
        if (report.problem) {
            block(element_id, std::string{invalid_code},
                  subject + " é inválida (" + report.problem->position +
                      "): " + report.problem->message,
                  std::string{fix});
            return;
        }
        // The field points into report, so its id is copied into the message before report goes
        // out of scope.
        if (const FieldReference* unknown = first_unknown_field(report, m_fields)) {
            block(element_id, std::string{unknown_code},
                  subject + " lê o campo " + in_quotes(unknown->field_id) +
                      ", que não existe no formulário.",
                  "Use o identificador de um campo do formulário ou crie o campo.");
        }
    }

    void check_step_expressions(const Element& element, const json& config) {
        const std::string subject = "A expressão da etapa " + element.label();
        constexpr std::string_view fix = "Corrija a expressão JSONLogic da etapa.";
        const auto rules = config.find("rules");
        // A "rules" list takes the place of "expression", even when it is empty; the latter is
        // then not read at all.
        if (rules != config.end() && rules->is_array()) {
            for (const json& rule : *rules) {
                // The member must be known to exist before it is indexed, because operator[] on a
                // const JSON object does not allow a missing key. Rules without a condition are
                // skipped.
                if (rule.is_object() && rule.contains("condition") &&
                    !rule["condition"].is_null()) {
                    check_rule(rule["condition"], element.id,
                               "A condição de uma regra da etapa " + element.label(),
                               "expression_invalid", "expression_unknown_field", fix);
                }
            }
            return;
        }
        const auto expression = config.find("expression");
        if (expression != config.end() && !expression->is_null()) {
            check_rule(*expression, element.id, subject, "expression_invalid",
                       "expression_unknown_field", fix);
        }
    }

    // Goes through the connections as read, not through the graph, so conditions on broken
    // connections, default paths and parallel gateways are inspected as well.
    void check_conditions() {
        for (const Connection& connection : m_connections) {
            if (connection.condition == nullptr) {
                continue;
            }
            const std::string& element_id =
                index_of(connection.source) != k_none ? connection.source : m_no_element;
            check_rule(*connection.condition, element_id,
                       "A condição da conexão " + in_quotes(connection.id), "condition_invalid",
                       "condition_unknown_field", "Corrija a expressão JSONLogic da condição.");
        }
    }

    // A reference, so the form must outlive the validator.
    const json& m_form;
    // Top-level field ids, compared with the first segment of each path a rule reads.
    FieldIds m_fields;
    std::vector<Element> m_elements;
    std::vector<Connection> m_connections;
    std::unordered_map<std::string, std::size_t> m_index;  // id → first element with it
    std::vector<std::vector<std::size_t>> m_outgoing;      // element → its valid connections
    // How many valid connections enter each element; check_gateway uses it to recognise a join.
    std::vector<std::size_t> m_incoming;
    std::vector<bool> m_reachable;
    // Set by mark_reachable when at least one start event can be used, which is stricter than
    // merely having one in the drawing.
    bool m_has_start = false;
    // Stays empty; it exists so that code choosing between an id and "no element" can bind a
    // reference to either.
    const std::string m_no_element;
    FlowValidation m_result;
};

// An issue about the flow as a whole carries an empty "elementId" rather than leaving the member
// out.
json issue_json(const FlowIssue& issue) {
    return json{{"elementId", issue.element_id},
                {"code", issue.code},
                {"severity", issue.severity == Severity::blocking ? "blocking" : "warning"},
                {"message", issue.message},
                {"fix", issue.fix}};
}

}  // namespace

// Fields without a text id are skipped and repeated ids collapse into one. A form without a list
// of fields gives an empty set, which makes every field read by a rule unknown.
FieldIds form_field_ids(const json& form) {
    FieldIds ids;
    for (const json& field : list_member(form, "fields")) {
        std::string id = text_member(field, "id");
        if (!id.empty()) {
            ids.insert(std::move(id));
        }
    }
    return ids;
}

FlowValidation validate_flow(const json& flow, const json& form) {
    // The validator lives only for this call. The result owns its texts, so it stays valid after
    // the flow and the form are gone.
    return Validator(flow, form).run();
}

// Both lists are present even when empty, and each keeps the order in which the issues were found.
json validation_json(const FlowValidation& validation) {
    json blocking = json::array();
    for (const FlowIssue& issue : validation.blocking) {
        blocking.push_back(issue_json(issue));
    }
    json warnings = json::array();
    for (const FlowIssue& issue : validation.warnings) {
        warnings.push_back(issue_json(issue));
    }
    return json{{"blocking", std::move(blocking)}, {"warnings", std::move(warnings)}};
}

}  // namespace logic
