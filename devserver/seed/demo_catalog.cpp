#include "seed/demo_catalog.h"

#include <array>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace seed {
namespace {

using nlohmann::json;

// Start, one human task given to Carla and the end: passes the publication gate.
constexpr std::string_view k_simple_flow = R"({"elements":[
{"id":"inicio","type":"startEvent","name":"Início","position":{"x":40,"y":100},"size":{"w":48,"h":48}},
{"id":"analisar","type":"humanTask","name":"Analisar","position":{"x":140,"y":88},"size":{"w":144,"h":72},"config":{"assigneeType":"user","assignee":"usr-carla"}},
{"id":"fim","type":"endEvent","name":"Fim","position":{"x":340,"y":100},"size":{"w":48,"h":48}}],
"connections":[{"id":"c_inicio_analisar","sourceId":"inicio","targetId":"analisar"},
{"id":"c_analisar_fim","sourceId":"analisar","targetId":"fim"}]})";

constexpr std::string_view k_simple_form = R"({"fields":[
{"id":"titulo","type":"text","label":"Título","order":1,"validations":{"required":true,"maxLength":120}},
{"id":"detalhes","type":"text","label":"Detalhes","order":2}],"groups":[]})";

// A template's approval: the task has nobody responsible yet.
constexpr std::string_view k_approval_payload = R"({"form":{"fields":[
{"id":"titulo","type":"text","label":"Título","order":1,"validations":{"required":true}},
{"id":"valor","type":"money","label":"Valor","order":2}],"groups":[]},
"flow":{"elements":[
{"id":"inicio","type":"startEvent","name":"Início","position":{"x":40,"y":100},"size":{"w":48,"h":48}},
{"id":"aprovar","type":"humanTask","name":"Aprovar","position":{"x":140,"y":88},"size":{"w":144,"h":72},"config":{"assigneeType":"user"}},
{"id":"fim","type":"endEvent","name":"Fim","position":{"x":340,"y":100},"size":{"w":48,"h":48}}],
"connections":[{"id":"c_inicio_aprovar","sourceId":"inicio","targetId":"aprovar"},
{"id":"c_aprovar_fim","sourceId":"aprovar","targetId":"fim"}]}})";

// A lookup in an outside system (no connector chosen yet) and a decision.
constexpr std::string_view k_integration_payload = R"({"form":{"fields":[
{"id":"documento","type":"text","label":"Documento","order":1,"validations":{"required":true}}],"groups":[]},
"flow":{"elements":[
{"id":"inicio","type":"startEvent","name":"Início","position":{"x":40,"y":100},"size":{"w":48,"h":48}},
{"id":"consultar","type":"serviceTask","name":"Consultar cadastro","position":{"x":140,"y":88},"size":{"w":144,"h":72},"config":{}},
{"id":"decidir","type":"humanTask","name":"Decidir","position":{"x":340,"y":88},"size":{"w":144,"h":72},"config":{"assigneeType":"role"}},
{"id":"fim","type":"endEvent","name":"Fim","position":{"x":540,"y":100},"size":{"w":48,"h":48}}],
"connections":[{"id":"c1","sourceId":"inicio","targetId":"consultar"},
{"id":"c2","sourceId":"consultar","targetId":"decidir"},{"id":"c3","sourceId":"decidir","targetId":"fim"}]}})";

constexpr std::string_view k_contact_payload = R"({"form":{"fields":[
{"id":"nome","type":"text","label":"Nome","order":1,"validations":{"required":true}},
{"id":"email","type":"text","label":"E-mail","order":2,"validations":{"required":true,"format":"email"}},
{"id":"mensagem","type":"text","label":"Mensagem","order":3}],"groups":[]}})";

struct Row {
    std::string_view id, organization_id, name;
    bool active = true;
};

constexpr std::array k_categories{
    Row{"cat-demo-compras", "org-demo", "Compras e suprimentos"},
    Row{"cat-demo-pessoas", "org-demo", "Pessoas"},
    Row{"cat-demo-financeiro", "org-demo", "Financeiro"},
    Row{"cat-demo-legado", "org-demo", "Legado", false},
    Row{"cat-segunda-juridico", "org-segunda", "Jurídico"},
};

constexpr std::array k_teams{
    Row{"team-demo-financeiro", "org-demo", "Financeiro"},
    Row{"team-demo-operacoes", "org-demo", "Operações"},
    Row{"team-demo-arquivo", "org-demo", "Arquivo", false},
    Row{"team-segunda-legal", "org-segunda", "Legal"},
};

constexpr std::array k_roles{
    Row{"role-demo-gestores", "org-demo", "Gestores"},
    Row{"role-demo-auditores", "org-demo", "Auditores"},
    Row{"role-segunda-managers", "org-segunda", "Managers"},
};

struct Member {
    std::string_view group_id, user_id;
};

constexpr std::array k_team_members{
    Member{"team-demo-financeiro", "usr-diego"}, Member{"team-demo-financeiro", "usr-ana"},
    Member{"team-demo-operacoes", "usr-gabi"},   Member{"team-demo-operacoes", "usr-carla"},
    Member{"team-demo-arquivo", "usr-lucas"},    Member{"team-segunda-legal", "usr-joana"},
};

constexpr std::array k_role_members{
    Member{"role-demo-gestores", "usr-bruno"},
    Member{"role-demo-gestores", "usr-ana"},
    Member{"role-demo-auditores", "usr-gabi"},
    Member{"role-segunda-managers", "usr-joana"},
};

// Codes, descriptions, categories and maintainers of the applications the demo already has.
struct Existing {
    std::string_view id, description;
    std::optional<std::string_view> category_id;
    std::optional<std::string_view> maintainer_id;
};

const std::array k_existing{
    Existing{"app-compras", "Compras de materiais e serviços com aprovação por valor.",
             "cat-demo-compras", "usr-bruno"},
    Existing{"app-reembolso", "Reembolso de despesas de viagem e representação.",
             "cat-demo-financeiro", "usr-bruno"},
    Existing{"app-ferias", "Pedidos de férias com aprovação da liderança.", "cat-demo-pessoas",
             std::nullopt},
    Existing{"app-contratos", "Supplier contracts.", "cat-segunda-juridico", "usr-joana"},
    Existing{"app-viagens", "Business travel.", std::nullopt, std::nullopt},
};

struct NewApplication {
    std::string_view id, organization_id, code, name, description;
    std::optional<std::string_view> category_id;
    std::string_view status, version_selection;
    std::optional<std::string_view> template_id;
};

const std::array k_new_applications{
    NewApplication{"app-patrimonio", "org-demo", "patrimonio", "Patrimônio",
                   "Baixa e transferência de bens; publicação retirada para revisão.",
                   "cat-demo-compras", "unpublished", "default", std::nullopt},
    NewApplication{"app-treinamentos", "org-demo", "treinamentos", "Treinamentos",
                   "Inscrição em treinamentos; quem solicita escolhe a versão.", "cat-demo-pessoas",
                   "published", "explicit", std::nullopt},
    NewApplication{"app-auditoria", "org-demo", "auditoria", "Auditoria interna",
                   "Pedidos de auditoria, abertos só por quem audita.", "cat-demo-financeiro",
                   "published", "default", std::nullopt},
    NewApplication{"app-admissao", "org-demo", "admissao", "Admissão",
                   "Admissão de pessoas, criada a partir de um template.", "cat-demo-pessoas",
                   "draft", "default", "tpl-demo-aprovacao"},
    // The same code as Organização Demo's: codes are unique per organisation only.
    NewApplication{"app-auditoria-segunda", "org-segunda", "auditoria", "Audit",
                   "Internal audit requests.", "cat-segunda-juridico", "draft", "default",
                   std::nullopt},
};

struct NewVersion {
    std::string_view id, application_id, organization_id;
    int number;
    std::string_view status;
    bool is_default;
    std::string_view description;
    // "all", or type:id
    std::string_view audience;
};

const std::array k_new_versions{
    NewVersion{"ver-patrimonio-1", "app-patrimonio", "org-demo", 1, "published", true,
               "Versão inicial", "all"},
    NewVersion{"ver-treinamentos-1", "app-treinamentos", "org-demo", 1, "published", false,
               "Versão inicial", "all"},
    NewVersion{"ver-treinamentos-2", "app-treinamentos", "org-demo", 2, "published", true,
               "Turmas do financeiro", "team:team-demo-financeiro"},
    NewVersion{"ver-treinamentos-3", "app-treinamentos", "org-demo", 3, "unpublished", false,
               "Turma piloto", "all"},
    NewVersion{"ver-auditoria-1", "app-auditoria", "org-demo", 1, "published", true,
               "Versão inicial", "role:role-demo-auditores"},
};

struct Template {
    std::string_view id, organization_id, name, description, kind;
    bool active;
    std::optional<std::string_view> payload;
    std::optional<std::string_view> application_id, version_id;
};

const std::array k_templates{
    Template{"tpl-demo-aprovacao", "org-demo", "Aprovação simples",
             "Um pedido com título e valor e uma etapa de aprovação.", "application", true,
             k_approval_payload, std::nullopt, std::nullopt},
    Template{"tpl-demo-integracao", "org-demo", "Consulta a sistema externo",
             "Consulta um cadastro externo e encaminha a decisão.", "application", true,
             k_integration_payload, std::nullopt, std::nullopt},
    Template{"tpl-demo-contato", "org-demo", "Formulário de contato", "Nome, e-mail e mensagem.",
             "form", true, k_contact_payload, std::nullopt, std::nullopt},
    Template{"tpl-demo-compras", "org-demo", "Compras (modelo)", "Desenho do aplicativo Compras.",
             "application", true, std::nullopt, "app-compras", "ver-compras-1"},
    Template{"tpl-demo-antigo", "org-demo", "Modelo antigo", "Substituído pela aprovação simples.",
             "application", false, k_approval_payload, std::nullopt, std::nullopt},
    Template{"tpl-segunda-contratos", "org-segunda", "Contract review",
             "Review of supplier contracts.", "application", true, k_approval_payload, std::nullopt,
             std::nullopt},
};

bool exists(db::Connection& connection, std::string_view sql, std::string_view id) {
    db::Statement query = connection.prepare(sql);
    query.bind(id);
    query.step();
    return query.integer(0) != 0;
}

void add_audience(db::Connection& connection, std::string_view version_id,
                  std::string_view audience) {
    std::optional<std::string> type;
    std::optional<std::string> subject;
    if (audience == "all") {
        type = "all";
    } else {
        const std::size_t colon = audience.find(':');
        type = std::string{audience.substr(0, colon)};
        subject = std::string{audience.substr(colon + 1)};
    }
    connection
        .prepare(
            "INSERT INTO version_audiences (version_id, position, type, subject_id)"
            " VALUES (?1, 0, ?2, ?3)")
        .bind(version_id, type, subject)
        .run();
}

void insert_rows(db::Connection& connection, std::string_view table, std::span<const Row> rows,
                 const std::string& now) {
    const std::string sql = std::string{"INSERT INTO "} + std::string{table} +
                            " (id, organization_id, name, active, created_at) VALUES (?1, ?2, ?3,"
                            " ?4, ?5)";
    for (const Row& row : rows) {
        connection.prepare(sql).bind(row.id, row.organization_id, row.name, row.active, now).run();
    }
}

}  // namespace

void seed_demo_catalog(db::Connection& connection, const auth::PasswordHasher& hasher,
                       std::string_view password, db::Clock::time_point now_time) {
    if (!exists(connection, "SELECT EXISTS (SELECT 1 FROM organizations WHERE id = ?1)",
                "org-demo") ||
        exists(connection, "SELECT EXISTS (SELECT 1 FROM categories WHERE id = ?1)",
               k_categories.front().id)) {
        return;
    }
    // No transaction of its own: it runs inside the seed's, or alone in tests.
    const std::string now = db::time_text(now_time);

    // Lucas may request Férias and nothing else.
    connection
        .prepare(
            "INSERT INTO users (id, login, email, name, password_hash, status, platform_admin,"
            " created_at) VALUES ('usr-lucas', 'lucas.ferias', 'lucas.ferias@demo.varnel.dev',"
            " 'Lucas Férias', ?1, 'active', 0, ?2)")
        .bind(hasher.hash(password), now)
        .run();
    connection
        .prepare(
            "INSERT INTO memberships (user_id, organization_id, role, created_at)"
            " VALUES ('usr-lucas', 'org-demo', 'member', ?1)")
        .bind(now)
        .run();
    connection
        .prepare(
            "INSERT INTO access_groups (id, organization_id, name, description) VALUES"
            " ('grp-demo-solicitantes-ferias', 'org-demo', 'Solicitantes de Férias',"
            " 'Pedem férias e nada mais.')")
        .run();
    connection
        .prepare(
            "INSERT INTO access_group_members (group_id, user_id)"
            " VALUES ('grp-demo-solicitantes-ferias', 'usr-lucas')")
        .run();
    connection
        .prepare(
            "INSERT INTO access_group_grants (group_id, operation, scope, application_id, effect)"
            " VALUES ('grp-demo-solicitantes-ferias', 'request', 'application', 'app-ferias',"
            " 'allow')")
        .run();

    insert_rows(connection, "teams", k_teams, now);
    insert_rows(connection, "roles", k_roles, now);
    for (const Member& m : k_team_members) {
        connection.prepare("INSERT INTO team_members (team_id, user_id) VALUES (?1, ?2)")
            .bind(m.group_id, m.user_id)
            .run();
    }
    for (const Member& m : k_role_members) {
        connection.prepare("INSERT INTO role_members (role_id, user_id) VALUES (?1, ?2)")
            .bind(m.group_id, m.user_id)
            .run();
    }
    for (const Row& c : k_categories) {
        connection
            .prepare(
                "INSERT INTO categories (id, organization_id, name, active, created_at,"
                " updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)")
            .bind(c.id, c.organization_id, c.name, c.active, now)
            .run();
    }

    // Whatever application was seeded before codes existed gets one from its id.
    connection
        .prepare(
            "UPDATE applications SET code = substr(id, 5) WHERE code IS NULL AND id LIKE 'app-%'"
            " AND length(id) BETWEEN 6 AND 68")
        .run();
    connection
        .prepare("UPDATE applications SET created_at = ?1, updated_at = ?1 WHERE created_at = ''")
        .bind(now)
        .run();
    connection
        .prepare(
            "UPDATE applications SET status = 'published' WHERE status = 'draft' AND EXISTS"
            " (SELECT 1 FROM app_versions v WHERE v.application_id = applications.id"
            " AND v.status = 'published')")
        .run();
    for (const Existing& e : k_existing) {
        connection
            .prepare("UPDATE applications SET description = ?2, category_id = ?3 WHERE id = ?1")
            .bind(e.id, e.description, e.category_id)
            .run();
        if (e.maintainer_id) {
            connection
                .prepare(
                    "INSERT INTO application_maintainers (application_id, user_id, position)"
                    " SELECT ?1, ?2, 0 WHERE EXISTS (SELECT 1 FROM applications WHERE id = ?1)")
                .bind(e.id, *e.maintainer_id)
                .run();
        }
    }
    // Everyone may start requests on the versions seeded before audiences existed.
    connection
        .prepare(
            "INSERT INTO version_audiences (version_id, position, type, subject_id)"
            " SELECT id, 0, 'all', NULL FROM app_versions v WHERE NOT EXISTS"
            " (SELECT 1 FROM version_audiences a WHERE a.version_id = v.id)")
        .run();

    for (const NewApplication& a : k_new_applications) {
        connection
            .prepare(
                "INSERT INTO applications (id, organization_id, name, code, description,"
                " category_id, status, version_selection, template_id, created_at, updated_at)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)")
            .bind(a.id, a.organization_id, a.name, a.code, a.description, a.category_id, a.status,
                  a.version_selection, a.template_id, now)
            .run();
    }
    connection
        .prepare(
            "INSERT INTO application_maintainers (application_id, user_id, position) VALUES"
            " ('app-treinamentos', 'usr-bruno', 0), ('app-treinamentos', 'usr-ana', 1),"
            " ('app-admissao', 'usr-bruno', 0)")
        .run();
    const std::string form = json::parse(k_simple_form).dump();
    const std::string flow = json::parse(k_simple_flow).dump();
    for (const NewVersion& v : k_new_versions) {
        const bool ever_published = v.status != "draft";
        connection
            .prepare(
                "INSERT INTO app_versions (id, application_id, organization_id, number, status,"
                " change_description, created_by, is_default, created_at, published_at,"
                " published_by, form_json, form_revision, form_updated_at, flow_json,"
                " flow_revision) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'usr-bruno', ?7, ?8, ?9, ?10,"
                " ?11, 1, ?8, ?12, 1)")
            .bind(v.id, v.application_id, v.organization_id, v.number, v.status, v.description,
                  v.is_default, now, ever_published ? std::optional{now} : std::nullopt,
                  ever_published ? std::optional<std::string_view>{"usr-bruno"} : std::nullopt,
                  form, flow)
            .run();
        add_audience(connection, v.id, v.audience);
    }

    for (const Template& t : k_templates) {
        const std::optional<std::string> payload =
            t.payload ? std::optional{json::parse(*t.payload).dump()} : std::nullopt;
        connection
            .prepare(
                "INSERT INTO templates (id, organization_id, name, description, kind, active,"
                " application_id, version_id, payload_json, created_at, updated_at)"
                " SELECT ?1, ?2, ?3, ?4, ?5, ?6, a.id, v.id, ?9, ?10, ?10 FROM (SELECT 1)"
                " LEFT JOIN applications a ON a.id = ?7 LEFT JOIN app_versions v ON v.id = ?8")
            .bind(t.id, t.organization_id, t.name, t.description, t.kind, t.active,
                  t.application_id, t.version_id, payload, now)
            .run();
    }

    // Admissão was made from the approval template: its draft holds that drawing and still needs
    // someone responsible for the approval.
    const json approval = json::parse(k_approval_payload);
    const json pending =
        json::array({json{{"type", "responsible"},
                          {"elementId", "aprovar"},
                          {"message", "A tarefa humana “Aprovar” não tem responsável."}}});
    connection.prepare("UPDATE applications SET pending_config_json = ?1 WHERE id = 'app-admissao'")
        .bind(pending.dump())
        .run();
    connection
        .prepare(
            "INSERT INTO app_versions (id, application_id, organization_id, number, status,"
            " change_description, created_by, is_default, created_at, form_json, form_revision,"
            " form_updated_at, flow_json, flow_revision) VALUES ('ver-admissao-1', 'app-admissao',"
            " 'org-demo', 1, 'draft', 'Criada a partir do template Aprovação simples',"
            " 'usr-bruno', 0, ?1, ?2, 1, ?1, ?3, 1)")
        .bind(now, approval["form"].dump(), approval["flow"].dump())
        .run();
    add_audience(connection, "ver-admissao-1", "all");
}

}  // namespace seed
