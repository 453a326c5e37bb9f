/*
 * Builds flow documents as JSON and stores them in the demo organisations. Small helpers make
 * elements, connections and actions; one function per flow places them around a middle line and
 * returns an object with elements and connections. Three steps then write them: fixed flows for
 * two named versions, a common flow for versions still undrawn, and a generated flow of 10,000
 * elements for an application of its own. The first two steps take revision 0 with an empty
 * document as the mark of an undrawn flow and pass over the rest, so the order in which they run
 * decides which flow a version gets.
 */
#include "seed/demo_flows.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/clock.h"
#include "identity/identity_repository.h"
#include "modelling/applications/repository.h"
#include "modelling/flows/repository.h"
#include "modelling/forms/repository.h"
#include "modelling/publishing/repository.h"
#include "modelling/versions/repository.h"

namespace seed {
namespace {

using nlohmann::json;

// Default sizes of the three shapes; positions are top-left corners, so an element of each kind
// sits centred on a row's middle line when its top is the line minus half its height.
struct Shape {
    int w;
    int h;
};
// The heights are even, which keeps the integer halving in element exact: 24 for an event, 36 for
// a task, 28 for a gateway.
constexpr Shape k_event{48, 48};
constexpr Shape k_task{144, 72};
constexpr Shape k_gateway{56, 56};

// A type that is neither an event nor the exclusive gateway falls through to the task size, which
// covers humanTask and serviceTask. A new kind with its own shape needs a case here, or it is
// drawn 144 by 72 and centred by the wrong height.
Shape shape_of(std::string_view type) {
    if (type == "startEvent" || type == "endEvent") {
        return k_event;
    }
    if (type == "exclusiveGateway") {
        return k_gateway;
    }
    return k_task;
}

// An element centred vertically on `middle`.
json element(std::string_view id, std::string_view type, std::string_view name, int x, int middle,
             json config = json::object()) {
    // Only y comes from the middle line; x stays the left edge. With middle 220 a task starts at y
    // 184, an event at 196 and a gateway at 192.
    const Shape shape = shape_of(type);
    return json{{"id", id},
                {"type", type},
                {"name", name},
                {"position", {{"x", x}, {"y", middle - shape.h / 2}}},
                {"size", {{"w", shape.w}, {"h", shape.h}}},
                {"config", std::move(config)}};
}

// The source and target are not checked here, so both must be ids of elements in the same
// document. The order numbers the connections that leave one source, starting at 1; callers add
// conditions, defaults and waypoints to the returned object.
json connection(std::string_view id, std::string_view source, std::string_view target, int order) {
    return json{{"id", id}, {"sourceId", source}, {"targetId", target}, {"order", order}};
}

// Justification is required only for a return; a caller that wants it for another type overwrites
// the key, as reimbursement_flow does for its rejection. A return also needs returnToElementId,
// which the caller has to add.
json action(std::string_view id, std::string_view type, std::string_view label,
            std::string_view result) {
    return json{{"id", id},
                {"type", type},
                {"label", label},
                {"requireJustification", type == "return"},
                {"requireChecklist", false},
                {"result", result}};
}

// Starts as a task for one fixed user. To choose the person by rule, the caller sets assigneeType
// to rule, adds assigneeRule and erases assignee, so that no user id is left beside the rule.
json human_task(std::string assignee, json actions) {
    return json{{"assigneeType", "user"},
                {"assignee", std::move(assignee)},
                {"assignmentMode", "shared"},
                {"actions", std::move(actions)}};
}

// Reads a form field inside a rule. Rules follow JsonLogic, where the single key of an object is
// the operator: {">": [{"var": "valor_total"}, 5000]} holds when the amount is above 5000.
json var(std::string_view field) {
    return json{{"var", field}};
}

struct People {
    std::string executor;  // works the tasks
    std::string manager;   // approves the large amounts
};

// Any id other than org-segunda gets the pair used for org-demo, so a further organisation needs a
// branch of its own.
People people_of(std::string_view organization_id) {
    if (organization_id == "org-segunda") {
        return People{"usr-gabi", "usr-joana"};
    }
    return People{"usr-carla", "usr-ana"};
}

// A purchase-like request: filled, routed by amount and quantity, approved or checked,
// registered in the ERP; a quantity that the check refuses ends the request.
json demo_flow(const People& people) {
    constexpr int middle = 220;
    // Built once and copied into both approval tasks. The target has to equal the id of the
    // filling task below, so renaming that element means changing it here too.
    json back_to_start = action("devolver", "return", "Devolver", "returned");
    back_to_start["returnToElementId"] = "tarefa_preencher";

    json diretoria = human_task(
        people.executor,
        json::array({action("aprovar", "approve", "Aprovar", "approved"), back_to_start}));
    diretoria["assigneeType"] = "rule";
    // The gateway lets only amounts above 5000 reach this task. Of those, 12000 goes to the
    // executor and 25000 to the manager; exactly 20000 stays with the executor because the
    // comparison is strict.
    diretoria["assigneeRule"] =
        json{{"if", json::array({json{{">", json::array({var("valor_total"), 20000})}},
                                 people.manager, people.executor})}};
    diretoria.erase("assignee");

    json conferir = human_task(
        people.executor, json::array({action("concluir", "complete", "Concluir", "checked")}));
    conferir["checklist"] = json::array({json{{"id", "chk_1"},
                                              {"text", "Conferir a quantidade com o estoque"},
                                              {"instructions", ""},
                                              {"order", 1},
                                              {"required", true}}});

    // nlohmann::json turns a list of pairs that each begin with a string into an object, so the
    // mapping becomes {"titulo": "titulo", "valor": "valor_total"}: the operation's input on the
    // left, the form field that feeds it on the right.
    const json erp{{"connectorId", "con-erp"},
                   {"operationId", "criar_pedido"},
                   {"inputMapping", {{"titulo", "titulo"}, {"valor", "valor_total"}}},
                   {"onError", "retry"},
                   {"maxAttempts", 3}};

    // The three tasks behind the first gateway share x 460 and stand 120 apart. The refusal end is
    // at x 684 rather than 680 because 684 + 24 and the gateway's 680 + 28 both give 708, which
    // puts one centre right under the other.
    json elements = json::array({
        element("inicio", "startEvent", "Início", 40, middle),
        element("tarefa_preencher", "humanTask", "Preencher solicitação", 140, middle,
                human_task(people.executor,
                           json::array({action("enviar", "complete", "Enviar", "sent")}))),
        element("gateway_valor", "exclusiveGateway", "Faixa de valor", 340, middle),
        element("tarefa_diretoria", "humanTask", "Aprovação da diretoria", 460, middle - 120,
                std::move(diretoria)),
        element("tarefa_conferir", "humanTask", "Conferir quantidade", 460, middle,
                std::move(conferir)),
        element("tarefa_gestor", "humanTask", "Aprovação do gestor", 460, middle + 120,
                human_task(people.manager,
                           json::array({action("aprovar", "approve", "Aprovar", "approved"),
                                        back_to_start}))),
        element("gateway_quantidade", "exclusiveGateway", "Quantidade confirmada?", 680, middle),
        element("servico_erp", "serviceTask", "Registrar pedido no ERP", 820, middle, erp),
        element("fim_registrado", "endEvent", "Pedido registrado", 1040, middle,
                json{{"scope", "process"}}),
        element("fim_recusado", "endEvent", "Solicitação recusada", 684, middle + 130,
                json{{"scope", "process"}}),
    });

    // The order puts the amount before the quantity. A request of 6000 for 200 items meets both
    // conditions, and the board's connection has order 1. One of 3000 for 50 items without
    // "urgente" in the title meets neither and is left to the default.
    json to_diretoria = connection("conn_diretoria", "gateway_valor", "tarefa_diretoria", 1);
    to_diretoria["condition"] = json{{">", json::array({var("valor_total"), 5000})}};
    json to_conferir = connection("conn_conferir", "gateway_valor", "tarefa_conferir", 2);
    // With a text as its second argument, the JsonLogic operator "in" looks for a substring, so
    // the title "compra urgente" matches whatever the quantity is.
    to_conferir["condition"] =
        json{{"or", json::array({json{{">", json::array({var("quantidade"), 100})}},
                                 json{{"in", json::array({"urgente", var("titulo")})}}})}};
    json to_gestor = connection("conn_gestor", "gateway_valor", "tarefa_gestor", 3);
    to_gestor["isDefault"] = true;
    json diretoria_erp = connection("conn_diretoria_erp", "tarefa_diretoria", "servico_erp", 1);
    // The bend at x 760 lies between the quantity gateway's right edge (680 + 56 = 736) and the
    // service task at 820; y 100 is the board task's middle line, 220 - 120. These are literals,
    // as is the 340 of the manager's connection, so they must be changed by hand when middle
    // changes.
    diretoria_erp["waypoints"] = json::array({json{{"x", 760}, {"y", 100}}});
    json gestor_erp = connection("conn_gestor_erp", "tarefa_gestor", "servico_erp", 1);
    gestor_erp["waypoints"] = json::array({json{{"x", 760}, {"y", 340}}});
    json confirmed = connection("conn_quantidade_ok", "gateway_quantidade", "servico_erp", 1);
    // 1000 items still pass; 1001 fail the test and take the default connection to the refusal,
    // which therefore needs no condition of its own.
    confirmed["condition"] = json{{"<=", json::array({var("quantidade"), 1000})}};
    json refused = connection("conn_quantidade_recusada", "gateway_quantidade", "fim_recusado", 2);
    refused["isDefault"] = true;

    json connections = json::array({
        connection("conn_inicio", "inicio", "tarefa_preencher", 1),
        connection("conn_preencher", "tarefa_preencher", "gateway_valor", 1),
        std::move(to_diretoria),
        std::move(to_conferir),
        std::move(to_gestor),
        std::move(diretoria_erp),
        std::move(gestor_erp),
        connection("conn_conferir_gateway", "tarefa_conferir", "gateway_quantidade", 1),
        std::move(confirmed),
        std::move(refused),
        connection("conn_erp_fim", "servico_erp", "fim_registrado", 1),
    });
    return json{{"elements", std::move(elements)}, {"connections", std::move(connections)}};
}

// Reembolso as requests run it: the approval goes to whoever the cost centre's data source
// named when the form was filled. Approving is signed; rejecting says why; both wait for the
// receipts to be checked.
json reimbursement_flow() {
    constexpr int middle = 120;
    json approve = action("aprovar", "approve", "Aprovar", "approved");
    approve["requireSignature"] = true;
    json reject = action("reprovar", "reject", "Reprovar", "rejected");
    reject["requireJustification"] = true;
    json approval = human_task("", json::array({std::move(approve), std::move(reject)}));
    approval["checklist"] = json::array(
        {json{{"id", "chk_comprovantes"},
              {"text", "Conferir os comprovantes"},
              {"instructions", "Os valores e as datas dos comprovantes conferem com as despesas."},
              {"order", 1},
              {"required", true}}});
    approval.erase("assignee");
    approval["assigneeType"] = "rule";
    // The whole rule is one field lookup: the content of aprovador_id is the assignee's id, so
    // that field must hold a value by the time the rule is evaluated.
    approval["assigneeRule"] = var("aprovador_id");
    json elements = json::array({
        element("inicio", "startEvent", "Início", 40, middle),
        element("tarefa_aprovar", "humanTask", "Aprovar reembolso", 140, middle,
                std::move(approval)),
        element("fim", "endEvent", "Reembolso concluído", 340, middle, json{{"scope", "process"}}),
    });
    // No gateway follows the task, so the drawing has one way out for both actions; approval and
    // rejection differ in the result that the action carries.
    json connections = json::array({
        connection("conn_inicio", "inicio", "tarefa_aprovar", 1),
        connection("conn_aprovar_fim", "tarefa_aprovar", "fim", 1),
    });
    return json{{"elements", std::move(elements)}, {"connections", std::move(connections)}};
}

// Compras as requests run it: large totals go to the board, the rest to the manager.
json purchase_flow() {
    constexpr int middle = 160;
    const json approve = json::array({action("aprovar", "approve", "Aprovar", "approved")});
    json elements = json::array({
        element("inicio", "startEvent", "Início", 40, middle),
        element("gateway_valor", "exclusiveGateway", "Faixa de valor", 140, middle),
        element("tarefa_diretoria", "humanTask", "Aprovação da diretoria", 260, middle - 80,
                human_task("usr-ana", approve)),
        element("tarefa_gestor", "humanTask", "Aprovação do gestor", 260, middle + 80,
                human_task("usr-carla", approve)),
        element("fim", "endEvent", "Compra aprovada", 480, middle, json{{"scope", "process"}}),
    });
    json to_diretoria = connection("conn_diretoria", "gateway_valor", "tarefa_diretoria", 1);
    // Exactly 5000 stays with the manager, because the comparison is strict and the other
    // connection is the default.
    to_diretoria["condition"] = json{{">", json::array({var("valor_total"), 5000})}};
    json to_gestor = connection("conn_gestor", "gateway_valor", "tarefa_gestor", 2);
    to_gestor["isDefault"] = true;
    json connections = json::array({
        connection("conn_inicio", "inicio", "gateway_valor", 1),
        std::move(to_diretoria),
        std::move(to_gestor),
        connection("conn_diretoria_fim", "tarefa_diretoria", "fim", 1),
        connection("conn_gestor_fim", "tarefa_gestor", "fim", 1),
    });
    return json{{"elements", std::move(elements)}, {"connections", std::move(connections)}};
}

// Numbers that look arbitrary but repeat on every run.
class Sequence {
  public:
    // A linear congruential step. The unsigned 32-bit product wraps modulo 2^32, which C++
    // defines, so the numbers are the same on every platform. The low 8 bits are dropped because
    // in such a generator they repeat in short cycles, the lowest one merely alternating, and the
    // callers take small remainders.
    std::uint32_t next() {
        m_state = m_state * 1664525U + 1013904223U;
        return m_state >> 8;
    }

  private:
    // The fixed start value is what makes the document repeatable; another one would change the
    // assignees and conditions.
    std::uint32_t m_state = 20240601U;
};

// Indexes run from 0 to 9999 and fill 250 rows, with x going from 40 to 40 + 39 * 200 = 7840. The
// row height has to leave room for the review tasks, which sit 130 below the middle line of their
// row.
constexpr int k_large_count = 10000;
constexpr int k_per_row = 40;
constexpr int k_column = 200;
constexpr int k_row = 320;

// A long chain, read left to right in rows of 40: every fourth element an exclusive gateway
// whose conditioned path passes through a review task (drawn below the row) and whose default
// skips it, so both meet again at the next service task. 10,000 elements, about 1.25
// connections each.
json large_flow() {
    Sequence sequence;
    const std::vector<std::string> assignees{"usr-carla", "usr-bruno", "usr-ana"};
    const auto id_of = [](int i) { return "n" + std::to_string(i); };
    // The kind depends on the index alone, so the loop that makes elements and the one that
    // connects them agree without a shared table. A gateway needs an element at i + 2 to skip to:
    // 9998 has only the end event after it and becomes a human task instead.
    const auto kind_of = [](int i) -> std::string_view {
        if (i == 0) {
            return "startEvent";
        }
        if (i == k_large_count - 1) {
            return "endEvent";
        }
        switch (i % 4) {
            case 0:
                return "serviceTask";
            case 2:
                return i + 2 < k_large_count ? "exclusiveGateway" : "humanTask";
            default:
                return "humanTask";
        }
    };

    json elements = json::array();
    json connections = json::array();
    int connection_number = 0;
    // Returns a reference into the array so the caller can add a condition or a default. It holds
    // only until the next call, since push_back may move the stored elements.
    const auto connect = [&](int from, int to, int order) -> json& {
        connections.push_back(
            connection("c" + std::to_string(++connection_number), id_of(from), id_of(to), order));
        return connections.back();
    };

    for (int i = 0; i < k_large_count; ++i) {
        const std::string_view kind = kind_of(i);
        // A review task is the one right after a gateway, as 3 is after gateway 2.
        const bool review = kind == "humanTask" && i % 4 == 3 && kind_of(i - 1) != "humanTask";
        const int x = 40 + (i % k_per_row) * k_column;
        // For example, 43 is in column 3 of row 1, which gives x = 40 + 3 * 200 = 640; being a
        // review task, its middle is 120 + 320 + 130 = 570.
        const int middle = 120 + (i / k_per_row) * k_row + (review ? 130 : 0);
        json config = json::object();
        std::string name;
        if (kind == "startEvent") {
            name = "Início";
        } else if (kind == "endEvent") {
            name = "Fim do processo";
            config["scope"] = "process";
        } else if (kind == "serviceTask") {
            name = "Registrar etapa " + std::to_string(i);
            config = json{{"connectorId", "con-erp"}, {"operationId", "registrar_etapa"}};
        } else if (kind == "exclusiveGateway") {
            name = "Decisão " + std::to_string(i);
        } else {
            name = (review ? "Revisar etapa " : "Executar etapa ") + std::to_string(i);
            // Only the assignee, to keep a document of 10,000 elements as small as it can be.
            config = json{{"assigneeType", "user"},
                          {"assignee", assignees[sequence.next() % assignees.size()]}};
        }
        elements.push_back(element(id_of(i), kind, name, x, middle, std::move(config)));
    }

    // The draws go on from where the element loop stopped, after one per human task, so an extra
    // draw in either loop shifts all those behind it. Linking each element to its successor gives
    // 9,999 connections, and the 2,499 gateways add one skip each: 12,498 in total.
    for (int i = 0; i + 1 < k_large_count; ++i) {
        json& next = connect(i, i + 1, 1);
        if (kind_of(i) != "exclusiveGateway") {
            continue;
        }
        // One draw picks the kind of condition. The first two kinds draw again for the threshold:
        // an amount from 1000 to 9900 in steps of 100, or a quantity from 1 to 50.
        switch (sequence.next() % 3) {
            case 0:
                next["condition"] = json{
                    {">", json::array({var("valor_total"), 1000 + (sequence.next() % 90) * 100})}};
                break;
            case 1:
                next["condition"] =
                    json{{">", json::array({var("quantidade"), 1 + sequence.next() % 50})}};
                break;
            default:
                next["condition"] = json{{"in", json::array({"urgente", var("titulo")})}};
                break;
        }
        // The condition had to be set before this call, which can leave next dangling. At gateway
        // 2, c3 leads to review task 3 under its condition, this default is c4 to element 4, and
        // c5 brings 3 to 4 as well.
        json& skip = connect(i, i + 2, 2);
        skip["isDefault"] = true;
    }
    return json{{"elements", std::move(elements)}, {"connections", std::move(connections)}};
}

// The same on every run, so a process that seeds many databases (the tests) builds it once.
const std::string& large_flow_text() {
    // A local static is initialised on the first call, with other threads waiting for it, and
    // lives until the process ends, so the returned reference stays valid.
    static const std::string text = large_flow().dump();
    return text;
}

constexpr std::array<std::string_view, 2> k_organizations{"org-demo", "org-segunda"};

// Every version of the organisation whose flow was never drawn gets the demo flow.
void draw_empty_flows(db::Connection& connection, std::string_view organization_id) {
    namespace applications = modelling::applications;
    namespace versions = modelling::versions;
    applications::ApplicationRepository application_repository(connection);
    versions::VersionRepository version_repository(connection);
    modelling::flows::FlowRepository flows(connection);
    applications::ApplicationFilters filters;
    filters.organization_id = organization_id;
    // The count is taken first and sizes the window, so that one page holds the applications
    // found; the versions below are listed the same way.
    const std::int64_t count = application_repository.count(filters);
    for (const applications::ApplicationRecord& application :
         application_repository.list(filters, http::PageWindow{1, count, 0})) {
        versions::VersionFilter filter;
        filter.organization_id = organization_id;
        filter.application_id = application.row.id;
        for (const versions::VersionRow& version :
             version_repository.list(filter, version_repository.count(filter), 0)) {
            const std::optional<modelling::flows::FlowRow> flow =
                flows.find(organization_id, version.id);
            // A flow at revision 1 or above is left alone, even if its document is empty, so a
            // second run does not touch what the first one drew. The final 0 of the update repeats
            // the revision just read, while the row carries the new one, 1.
            if (flow && flow->revision == 0 && flow->document.empty()) {
                flows.update(
                    organization_id,
                    modelling::flows::FlowRow{version.id, demo_flow(people_of(organization_id)), 1},
                    0);
            }
        }
    }
}

void add_large_application(db::Connection& connection) {
    namespace versions = modelling::versions;
    identity::IdentityRepository identity(connection);
    modelling::applications::ApplicationRepository applications(connection);
    // Finding app-grande means an earlier run already inserted it, so a repeated run adds nothing.
    if (!identity.find_organization("org-demo") || applications.find("org-demo", "app-grande")) {
        return;
    }
    // The form and the creation time of the other demo versions, when they exist.
    versions::VersionRepository repository(connection);
    const std::optional<versions::VersionRow> model = repository.find("org-demo", "ver-compras-1");
    const std::string created_at = model ? model->created_at : db::now_text();
    versions::StoredDocuments documents;
    // The revision is copied together with the form text so that the two match. Without a form to
    // copy, both keep their defaults and the version is still created.
    if (const std::optional<versions::StoredDocuments> copied =
            repository.stored_documents("org-demo", "app-compras", "ver-compras-1")) {
        documents.form_json = copied->form_json;
        documents.form_revision = copied->form_revision;
    }
    documents.flow_json = large_flow_text();
    // Revision 1 marks the flow as drawn, so draw_empty_flows passes over this version on a later
    // run.
    documents.flow_revision = 1;

    modelling::applications::ApplicationRow application;
    application.id = "app-grande";
    application.organization_id = "org-demo";
    application.code = "grande";
    application.name = "Fluxo grande (demonstração)";
    application.created_at = created_at;
    application.updated_at = created_at;
    // Inserted before the version, which refers to it by application_id.
    applications.insert(application);

    versions::NewVersion version;
    version.id = "ver-grande-1";
    version.application_id = "app-grande";
    version.organization_id = "org-demo";
    version.change_description = "Fluxo de 10.000 elementos gerado";
    // The author stays unset when the user does not exist, rather than naming an id with nobody
    // behind it.
    if (identity.find_user("usr-bruno")) {
        version.created_by = "usr-bruno";
    }
    version.created_at = created_at;
    version.documents = std::move(documents);
    repository.insert(version);
    // A single default-constructed audience, with no restriction filled in, is what opens the
    // version to everyone.
    modelling::publishing::PublishingRepository(connection)
        .replace_audiences("ver-grande-1", {logic::catalog::Audience{}});
}

// The step shows every field of the version's form and lets none be changed: an approver reads
// what the requester sent.
void show_read_only(db::Connection& connection, std::string_view version_id,
                    std::string_view step_id) {
    modelling::versions::VersionRepository versions(connection);
    const std::optional<modelling::versions::VersionRow> version =
        versions.find("org-demo", version_id);
    const std::optional<modelling::versions::ParsedDocuments> documents =
        versions.documents(version_id);
    // The rules need the version for their timestamp and its documents for the list of fields; if
    // either is missing, nothing is saved.
    if (!version || !documents) {
        return;
    }
    json states = json::object();
    // A form without "fields" gives an empty array, in which case an empty set of states is saved.
    for (const json& field : documents->form.value("fields", json::array())) {
        // The is_object test comes first because value throws on anything but an object. Entries
        // of type info get no state; a field without a type is treated as an ordinary one.
        if (field.is_object() && field.value("type", "") != "info") {
            states[field.value("id", "")] = json{{"visible", true}, {"editable", false}};
        }
    }
    modelling::forms::FormRepository(connection)
        .save_step_field_rules("org-demo", modelling::forms::StepFieldRulesRow{
                                               std::string{version_id}, std::string{step_id},
                                               std::move(states), version->created_at});
}

// The published versions the demo's requests run on, drawn before the others get the demo flow.
void draw_running_flows(db::Connection& connection) {
    modelling::flows::FlowRepository flows(connection);
    const std::array<std::pair<std::string_view, json>, 2> running{
        std::pair<std::string_view, json>{"ver-reembolso-1", reimbursement_flow()},
        std::pair<std::string_view, json>{"ver-compras-1", purchase_flow()}};
    for (const auto& [version_id, document] : running) {
        const std::optional<modelling::flows::FlowRow> flow = flows.find("org-demo", version_id);
        if (flow && flow->revision == 0 && flow->document.empty()) {
            flows.update("org-demo",
                         modelling::flows::FlowRow{std::string{version_id}, document, 1}, 0);
            // The rules are saved only along with a newly drawn flow, and the step id must be that
            // of a task in it: tarefa_aprovar comes from reimbursement_flow.
            if (version_id == "ver-reembolso-1") {
                show_read_only(connection, version_id, "tarefa_aprovar");
            }
        }
    }
}

}  // namespace

void seed_demo_flows(db::Connection& connection) {
    // Has to come first: draw_empty_flows would give ver-reembolso-1 and ver-compras-1 the demo
    // flow at revision 1, and the check for revision 0 would then keep their own flows out.
    draw_running_flows(connection);
    for (const std::string_view organization_id : k_organizations) {
        draw_empty_flows(connection, organization_id);
    }
    add_large_application(connection);
}

}  // namespace seed
