#include "seed/demo_flows.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/clock.h"

namespace seed {
namespace {

using nlohmann::json;

// Default sizes of the three shapes; positions are top-left corners, so an element of each kind
// sits centred on a row's middle line when its top is the line minus half its height.
struct Shape {
    int w;
    int h;
};
constexpr Shape k_event{48, 48};
constexpr Shape k_task{144, 72};
constexpr Shape k_gateway{56, 56};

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
    const Shape shape = shape_of(type);
    return json{{"id", id},
                {"type", type},
                {"name", name},
                {"position", {{"x", x}, {"y", middle - shape.h / 2}}},
                {"size", {{"w", shape.w}, {"h", shape.h}}},
                {"config", std::move(config)}};
}

json connection(std::string_view id, std::string_view source, std::string_view target, int order) {
    return json{{"id", id}, {"sourceId", source}, {"targetId", target}, {"order", order}};
}

json action(std::string_view id, std::string_view type, std::string_view label,
            std::string_view result) {
    return json{{"id", id},
                {"type", type},
                {"label", label},
                {"requireJustification", type == "return"},
                {"requireChecklist", false},
                {"result", result}};
}

json human_task(std::string assignee, json actions) {
    return json{{"assigneeType", "user"},
                {"assignee", std::move(assignee)},
                {"assignmentMode", "shared"},
                {"actions", std::move(actions)}};
}

json var(std::string_view field) {
    return json{{"var", field}};
}

struct People {
    std::string executor;  // works the tasks
    std::string manager;   // approves the large amounts
};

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
    json back_to_start = action("devolver", "return", "Devolver", "returned");
    back_to_start["returnToElementId"] = "tarefa_preencher";

    json diretoria = human_task(
        people.executor,
        json::array({action("aprovar", "approve", "Aprovar", "approved"), back_to_start}));
    diretoria["assigneeType"] = "rule";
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

    const json erp{{"connectorId", "con-erp"},
                   {"operationId", "criar_pedido"},
                   {"inputMapping", {{"titulo", "titulo"}, {"valor", "valor_total"}}},
                   {"onError", "retry"},
                   {"maxAttempts", 3}};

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

    json to_diretoria = connection("conn_diretoria", "gateway_valor", "tarefa_diretoria", 1);
    to_diretoria["condition"] = json{{">", json::array({var("valor_total"), 5000})}};
    json to_conferir = connection("conn_conferir", "gateway_valor", "tarefa_conferir", 2);
    to_conferir["condition"] =
        json{{"or", json::array({json{{">", json::array({var("quantidade"), 100})}},
                                 json{{"in", json::array({"urgente", var("titulo")})}}})}};
    json to_gestor = connection("conn_gestor", "gateway_valor", "tarefa_gestor", 3);
    to_gestor["isDefault"] = true;
    json diretoria_erp = connection("conn_diretoria_erp", "tarefa_diretoria", "servico_erp", 1);
    diretoria_erp["waypoints"] = json::array({json{{"x", 760}, {"y", 100}}});
    json gestor_erp = connection("conn_gestor_erp", "tarefa_gestor", "servico_erp", 1);
    gestor_erp["waypoints"] = json::array({json{{"x", 760}, {"y", 340}}});
    json confirmed = connection("conn_quantidade_ok", "gateway_quantidade", "servico_erp", 1);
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

// Numbers that look arbitrary but repeat on every run.
class Sequence {
  public:
    std::uint32_t next() {
        m_state = m_state * 1664525U + 1013904223U;
        return m_state >> 8;
    }

  private:
    std::uint32_t m_state = 20240601U;
};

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
    const auto connect = [&](int from, int to, int order) -> json& {
        connections.push_back(
            connection("c" + std::to_string(++connection_number), id_of(from), id_of(to), order));
        return connections.back();
    };

    for (int i = 0; i < k_large_count; ++i) {
        const std::string_view kind = kind_of(i);
        const bool review = kind == "humanTask" && i % 4 == 3 && kind_of(i - 1) != "humanTask";
        const int x = 40 + (i % k_per_row) * k_column;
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

    for (int i = 0; i + 1 < k_large_count; ++i) {
        json& next = connect(i, i + 1, 1);
        if (kind_of(i) != "exclusiveGateway") {
            continue;
        }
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
        json& skip = connect(i, i + 2, 2);
        skip["isDefault"] = true;
    }
    return json{{"elements", std::move(elements)}, {"connections", std::move(connections)}};
}

bool exists(db::Connection& connection, std::string_view sql, std::string_view id) {
    db::Statement query = connection.prepare(sql);
    query.bind(id);
    query.step();
    return query.integer(0) != 0;
}

// The same on every run, so a process that seeds many databases (the tests) builds it once.
const std::string& large_flow_text() {
    static const std::string text = large_flow().dump();
    return text;
}

void add_large_application(db::Connection& connection) {
    if (!exists(connection, "SELECT EXISTS (SELECT 1 FROM organizations WHERE id = ?1)",
                "org-demo") ||
        exists(connection, "SELECT EXISTS (SELECT 1 FROM applications WHERE id = ?1)",
               "app-grande")) {
        return;
    }
    connection.prepare("INSERT INTO applications (id, organization_id, name) VALUES (?1, ?2, ?3)")
        .bind("app-grande", "org-demo", "Fluxo grande (demonstração)")
        .run();
    // The form and the creation time of the other demo versions, when they exist.
    connection
        .prepare(
            "INSERT INTO app_versions (id, application_id, organization_id, number, status,"
            " change_description, based_on_version_id, created_by, is_default, created_at,"
            " published_at, form_json, form_revision, flow_json, flow_revision)"
            " VALUES (?1, ?2, ?3, 1, 'draft', ?4, NULL,"
            " (SELECT id FROM users WHERE id = 'usr-bruno'), 0,"
            " COALESCE((SELECT created_at FROM app_versions WHERE id = 'ver-compras-1'), ?5), NULL,"
            " COALESCE((SELECT form_json FROM app_versions WHERE id = 'ver-compras-1'),"
            " '{\"fields\":[],\"groups\":[]}'),"
            " COALESCE((SELECT form_revision FROM app_versions WHERE id = 'ver-compras-1'), 0),"
            " ?6, 1)")
        .bind("ver-grande-1", "app-grande", "org-demo", "Fluxo de 10.000 elementos gerado",
              db::now_text(), large_flow_text())
        .run();
}

}  // namespace

void seed_demo_flows(db::Connection& connection) {
    std::vector<std::pair<std::string, std::string>> versions;  // id, organisation
    {
        db::Statement query = connection.prepare(
            "SELECT id, organization_id FROM app_versions WHERE flow_json = '{}'"
            " AND flow_revision = 0 ORDER BY id");
        while (query.step()) {
            versions.emplace_back(query.text(0), query.text(1));
        }
    }
    for (const auto& [id, organization_id] : versions) {
        connection
            .prepare("UPDATE app_versions SET flow_json = ?2, flow_revision = 1 WHERE id = ?1")
            .bind(id, demo_flow(people_of(organization_id)).dump())
            .run();
    }
    add_large_application(connection);
}

}  // namespace seed
