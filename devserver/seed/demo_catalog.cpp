/*
 * Fills the demo organisations with people, categories, applications, versions, templates and data
 * sources, taken mostly from constant tables whose rows refer to one another by fixed ids.
 * seed_demo_catalog is the single way in: it checks whether the work is possible and not yet done,
 * then calls the helpers in an order that stores users before their memberships and applications
 * before their versions. The helpers share the caller's connection and one time text, and write
 * through the repositories of each area. The runtime demo and the calendars come last.
 */
#include "seed/demo_catalog.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "admin/people/repository.h"
#include "identity/identity_repository.h"
#include "integrations/data_sources/repository.h"
#include "logic/catalog_rules.h"
#include "modelling/applications/repository.h"
#include "modelling/categories/repository.h"
#include "modelling/publishing/repository.h"
#include "modelling/templates/repository.h"
#include "modelling/versions/access.h"
#include "modelling/versions/repository.h"
#include "seed/demo_calendars.h"
#include "seed/demo_runtime.h"

namespace seed {
namespace {

using logic::catalog::Audience;
using logic::catalog::AudienceType;
using modelling::applications::ApplicationStatus;
using modelling::applications::VersionSelection;
using modelling::templates::TemplateKind;
using modelling::versions::VersionStatus;
using nlohmann::json;

// Start, one human task given to Carla and the end: passes the publication gate.
constexpr std::string_view k_simple_flow = R"({"elements":[
{"id":"inicio","type":"startEvent","name":"Início","position":{"x":40,"y":100},"size":{"w":48,"h":48}},
{"id":"analisar","type":"humanTask","name":"Analisar","position":{"x":140,"y":88},"size":{"w":144,"h":72},"config":{"assigneeType":"user","assignee":"usr-carla"}},
{"id":"fim","type":"endEvent","name":"Fim","position":{"x":340,"y":100},"size":{"w":48,"h":48}}],
"connections":[{"id":"c_inicio_analisar","sourceId":"inicio","targetId":"analisar"},
{"id":"c_analisar_fim","sourceId":"analisar","targetId":"fim"}]})";

// The form each entry of k_new_versions is stored with, next to k_simple_flow. Only the title is
// required, with at most 120 characters.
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

// A form alone, with no "flow" key, which suits its use in a template of kind form.
// pending_configuration reads both keys, so this payload cannot serve as the drawing of a new
// application.
constexpr std::string_view k_contact_payload = R"({"form":{"fields":[
{"id":"nome","type":"text","label":"Nome","order":1,"validations":{"required":true}},
{"id":"email","type":"text","label":"E-mail","order":2,"validations":{"required":true,"format":"email"}},
{"id":"mensagem","type":"text","label":"Mensagem","order":3}],"groups":[]}})";

// One shape for categories, teams and roles. The flag defaults to true, so a table spells it out
// only for an inactive row. The views point at string literals, which live as long as the program;
// the writers copy them into strings.
struct Row {
    std::string_view id, organization_id, name;
    bool active = true;
};

// The first entry doubles as the mark that the catalogue is already seeded: seed_demo_catalog
// looks its id up in org-demo. Whatever stands first must therefore belong to org-demo and keep
// its id, or a second run would not recognise the first.
constexpr std::array k_categories{
    Row{"cat-demo-compras", "org-demo", "Compras e suprimentos"},
    Row{"cat-demo-pessoas", "org-demo", "Pessoas"},
    Row{"cat-demo-financeiro", "org-demo", "Financeiro"},
    Row{"cat-demo-legado", "org-demo", "Legado", false},
    Row{"cat-segunda-juridico", "org-segunda", "Jurídico"},
};

// team-demo-arquivo is inactive but still has a member in k_team_members, so the demo also shows
// an inactive team that is not empty.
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

// group_id holds a team id in k_team_members and a role id in k_role_members; the table decides
// which, not the type.
struct Member {
    std::string_view group_id, user_id;
};

// usr-lucas is created by add_lucas in this same seeding, while the other users named here must
// already be in the database. The two members of team-demo-financeiro are the audience of
// ver-treinamentos-2.
constexpr std::array k_team_members{
    Member{"team-demo-financeiro", "usr-diego"}, Member{"team-demo-financeiro", "usr-ana"},
    Member{"team-demo-operacoes", "usr-gabi"},   Member{"team-demo-operacoes", "usr-carla"},
    Member{"team-demo-arquivo", "usr-lucas"},    Member{"team-segunda-legal", "usr-joana"},
};

// usr-gabi is the one member listed for role-demo-auditores, the role that ver-auditoria-1 is
// restricted to. Changing this row changes who the demo shows that application to.
constexpr std::array k_role_members{
    Member{"role-demo-gestores", "usr-bruno"},
    Member{"role-demo-gestores", "usr-ana"},
    Member{"role-demo-auditores", "usr-gabi"},
    Member{"role-segunda-managers", "usr-joana"},
};

// Descriptions, categories and maintainers of the applications the demo already has.
struct Existing {
    std::string_view id, organization_id, description;
    // The two empty values act differently: without a category the application's category is
    // cleared, while without a maintainer its present maintainers stay as they are.
    std::optional<std::string_view> category_id;
    std::optional<std::string_view> maintainer_id;
};

const std::array k_existing{
    Existing{"app-compras", "org-demo", "Compras de materiais e serviços com aprovação por valor.",
             "cat-demo-compras", "usr-bruno"},
    Existing{"app-reembolso", "org-demo", "Reembolso de despesas de viagem e representação.",
             "cat-demo-financeiro", "usr-bruno"},
    Existing{"app-ferias", "org-demo", "Pedidos de férias com aprovação da liderança.",
             "cat-demo-pessoas", std::nullopt},
    Existing{"app-contratos", "org-segunda", "Supplier contracts.", "cat-segunda-juridico",
             "usr-joana"},
    Existing{"app-viagens", "org-segunda", "Business travel.", std::nullopt, std::nullopt},
};

// An application's row before any version of it exists. template_id and drawing are given together
// or not at all: the first is stored as the origin, the second serves only to work out the pending
// configuration. The drawing itself reaches the database through draw_admission.
struct NewApplication {
    std::string_view id, organization_id, code, name, description;
    std::optional<std::string_view> category_id;
    ApplicationStatus status;
    VersionSelection version_selection;
    std::optional<std::string_view> template_id;
    std::optional<std::string_view> drawing;  // the payload of the template it was made from
    std::vector<std::string> maintainer_ids;
};

// The status here and the versions in k_new_versions are written separately, so they have to agree
// by hand. The two published applications, app-treinamentos and app-auditoria, each have a
// published default version there. The two drafts have no entry there; app-admissao gets its
// version from draw_admission.
const std::array k_new_applications{
    NewApplication{"app-patrimonio",
                   "org-demo",
                   "patrimonio",
                   "Patrimônio",
                   "Baixa e transferência de bens; publicação retirada para revisão.",
                   "cat-demo-compras",
                   ApplicationStatus::unpublished,
                   VersionSelection::default_version,
                   std::nullopt,
                   std::nullopt,
                   {}},
    NewApplication{"app-treinamentos",
                   "org-demo",
                   "treinamentos",
                   "Treinamentos",
                   "Inscrição em treinamentos; quem solicita escolhe a versão.",
                   "cat-demo-pessoas",
                   ApplicationStatus::published,
                   VersionSelection::explicit_choice,
                   std::nullopt,
                   std::nullopt,
                   {"usr-bruno", "usr-ana"}},
    NewApplication{"app-auditoria",
                   "org-demo",
                   "auditoria",
                   "Auditoria interna",
                   "Pedidos de auditoria, abertos só por quem audita.",
                   "cat-demo-financeiro",
                   ApplicationStatus::published,
                   VersionSelection::default_version,
                   std::nullopt,
                   std::nullopt,
                   {}},
    NewApplication{"app-admissao",
                   "org-demo",
                   "admissao",
                   "Admissão",
                   "Admissão de pessoas, criada a partir de um template.",
                   "cat-demo-pessoas",
                   ApplicationStatus::draft,
                   VersionSelection::default_version,
                   "tpl-demo-aprovacao",
                   k_approval_payload,
                   {"usr-bruno"}},
    // The same code as Organização Demo's: codes are unique per organisation only.
    NewApplication{"app-auditoria-segunda",
                   "org-segunda",
                   "auditoria",
                   "Audit",
                   "Internal audit requests.",
                   "cat-segunda-juridico",
                   ApplicationStatus::draft,
                   VersionSelection::default_version,
                   std::nullopt,
                   std::nullopt,
                   {}},
};

// is_default is not written with the version. It only tells the second pass in
// add_new_applications which version to settle as the default, so at most one row of an
// application should set it.
struct NewVersion {
    std::string_view id, application_id, organization_id;
    int number;
    VersionStatus status;
    bool is_default;
    std::string_view description;
    Audience audience;
};

// Must stay above k_new_versions, which copies it: objects at namespace scope in one file are
// initialised in the order they are defined.
const Audience k_everyone{};

// app-treinamentos has the fullest set: version 1 is published for everyone, version 2 is
// published for one team and is the default, and version 3 is unpublished. With explicit_choice as
// its version selection, the requester has two published versions to choose from.
const std::array k_new_versions{
    NewVersion{"ver-patrimonio-1", "app-patrimonio", "org-demo", 1, VersionStatus::published, true,
               "Versão inicial", k_everyone},
    NewVersion{"ver-treinamentos-1", "app-treinamentos", "org-demo", 1, VersionStatus::published,
               false, "Versão inicial", k_everyone},
    NewVersion{"ver-treinamentos-2", "app-treinamentos", "org-demo", 2, VersionStatus::published,
               true, "Turmas do financeiro", Audience{AudienceType::team, "team-demo-financeiro"}},
    NewVersion{"ver-treinamentos-3", "app-treinamentos", "org-demo", 3, VersionStatus::unpublished,
               false, "Turma piloto", k_everyone},
    NewVersion{"ver-auditoria-1", "app-auditoria", "org-demo", 1, VersionStatus::published, true,
               "Versão inicial", Audience{AudienceType::role, "role-demo-auditores"}},
};

// A template has its content in one of two ways: its own payload, or the ids of an application and
// a version to refer to. Each row of k_templates fills one and leaves the other empty;
// application_id and version_id go together.
struct Template {
    std::string_view id, organization_id, name, description;
    TemplateKind kind;
    bool active;
    std::optional<std::string_view> payload;
    std::optional<std::string_view> application_id, version_id;
};

// tpl-demo-compras is the row that refers to a version, ver-compras-1, instead of carrying a
// payload. tpl-demo-antigo is inactive and reuses the approval payload, as tpl-segunda-contratos
// does in the other organisation.
const std::array k_templates{
    Template{"tpl-demo-aprovacao", "org-demo", "Aprovação simples",
             "Um pedido com título e valor e uma etapa de aprovação.", TemplateKind::application,
             true, k_approval_payload, std::nullopt, std::nullopt},
    Template{"tpl-demo-integracao", "org-demo", "Consulta a sistema externo",
             "Consulta um cadastro externo e encaminha a decisão.", TemplateKind::application, true,
             k_integration_payload, std::nullopt, std::nullopt},
    Template{"tpl-demo-contato", "org-demo", "Formulário de contato", "Nome, e-mail e mensagem.",
             TemplateKind::form, true, k_contact_payload, std::nullopt, std::nullopt},
    Template{"tpl-demo-compras", "org-demo", "Compras (modelo)", "Desenho do aplicativo Compras.",
             TemplateKind::application, true, std::nullopt, "app-compras", "ver-compras-1"},
    Template{"tpl-demo-antigo", "org-demo", "Modelo antigo", "Substituído pela aprovação simples.",
             TemplateKind::application, false, k_approval_payload, std::nullopt, std::nullopt},
    Template{"tpl-segunda-contratos", "org-segunda", "Contract review",
             "Review of supplier contracts.", TemplateKind::application, true, k_approval_payload,
             std::nullopt, std::nullopt},
};

// Turns a view from the tables into a string that owns its text, as the records need. An absent
// value stays absent instead of becoming an empty string.
std::optional<std::string> text_of(std::optional<std::string_view> value) {
    return value ? std::optional{std::string{*value}} : std::nullopt;
}

// Creates the user first, since the membership, the group member and through it the grant all name
// usr-lucas or his group. The password is the one handed to the seed, and only its hash goes into
// the row.
void add_lucas(db::Connection& connection, const auth::PasswordHasher& hasher,
               std::string_view password, const std::string& now) {
    identity::IdentityRepository identity(connection);
    identity.insert_user(identity::UserRow{"usr-lucas", "lucas.ferias",
                                           "lucas.ferias@demo.varnel.dev", "Lucas Férias",
                                           hasher.hash(password), true, false, now});
    identity.insert_membership(
        identity::MembershipRow{"usr-lucas", "org-demo", auth::MembershipRole::member, now});
    admin::people::PeopleRepository people(connection);
    // The right to request goes to a group and not to the user, so the group has to exist before
    // the member and the grant that name it.
    people.insert_access_group(admin::people::AccessGroupRecord{
        "grp-demo-solicitantes-ferias", "org-demo", "Solicitantes de Férias",
        "Pedem férias e nada mais.", true});
    people.add_group_member("grp-demo-solicitantes-ferias", "usr-lucas");
    // The grant names one operation and one application: request on app-ferias.
    people.add_group_grant(admin::people::GrantRecord{"grp-demo-solicitantes-ferias",
                                                      auth::Operation::request, auth::Effect::allow,
                                                      "app-ferias"});
}

void add_teams_and_roles(db::Connection& connection, const std::string& now) {
    admin::people::PeopleRepository people(connection);
    for (const Row& t : k_teams) {
        people.insert_team(admin::people::TeamRecord{std::string{t.id},
                                                     std::string{t.organization_id},
                                                     std::string{t.name}, "", t.active, now});
    }
    for (const Row& r : k_roles) {
        people.insert_role(admin::people::RoleRecord{std::string{r.id},
                                                     std::string{r.organization_id},
                                                     std::string{r.name}, "", r.active, now});
    }
    // Members follow once every team and role is stored, because each link names a group by its
    // id.
    for (const Member& m : k_team_members) {
        people.add_team_member(m.group_id, m.user_id);
    }
    for (const Member& m : k_role_members) {
        people.add_role_member(m.group_id, m.user_id);
    }
}

// Adds to applications that are already stored. The row is read, changed in three fields and
// written back whole, so code, name, status and the other fields keep what they had.
void describe_existing_applications(db::Connection& connection, const std::string& now) {
    modelling::applications::ApplicationRepository applications(connection);
    for (const Existing& e : k_existing) {
        std::optional<modelling::applications::ApplicationRow> row =
            applications.find(e.organization_id, e.id);
        // An application that is not in the database is skipped, so the catalogue can also be
        // seeded where only some of them exist.
        if (!row) {
            continue;
        }
        row->description = e.description;
        row->category_id = text_of(e.category_id);
        row->updated_at = now;
        applications.update(*row);
        if (e.maintainer_id) {
            // Replaces the whole list, so the application ends with this one maintainer whoever
            // was listed before.
            applications.replace_maintainers(e.id, {std::string{*e.maintainer_id}});
        }
    }
}

// A document saved once, at the time the demo is seeded.
modelling::versions::StoredDocuments documents(std::string form, std::string flow,
                                               const std::string& now) {
    // The texts arrive by value and are moved into the result, so a caller can pass a temporary,
    // as draw_admission does, or keep its own copy, as add_new_applications does. Both revisions
    // start at 1, the count after a first save.
    modelling::versions::StoredDocuments saved;
    saved.form_json = std::move(form);
    saved.form_revision = 1;
    saved.form_updated_at = now;
    saved.flow_json = std::move(flow);
    saved.flow_revision = 1;
    return saved;
}

// What an application made from the template still needs before it can be published, as the
// service making one lists it.
std::string pending_configuration(std::string_view payload) {
    // The payload must be valid JSON with both a "flow" and a "form" key: parse throws on bad
    // text, and reading a missing key of a const object is undefined in this library. For the
    // approval payload, the task "aprovar" has an assigneeType but no assignee.
    const json drawing = json::parse(payload);
    return logic::catalog::pending_configuration(drawing["flow"], drawing["form"]).dump();
}

// Versions are written as they stand; then, as a publication does, one published version of
// each application becomes its default.
void add_new_applications(db::Connection& connection, const std::string& now) {
    namespace applications = modelling::applications;
    namespace versions = modelling::versions;
    // Two tables are written in three passes: the applications, then their versions with
    // audiences, then the defaults. Each pass relies on rows of the one before it.
    applications::ApplicationRepository application_repository(connection);
    for (const NewApplication& a : k_new_applications) {
        applications::ApplicationRow row;
        row.id = a.id;
        row.organization_id = a.organization_id;
        row.code = a.code;
        row.name = a.name;
        row.description = a.description;
        row.category_id = text_of(a.category_id);
        row.status = a.status;
        row.version_selection = a.version_selection;
        // Of the table's rows only app-admissao has a drawing; the others keep the row's initial
        // pending configuration.
        if (a.drawing) {
            row.pending_config_json = pending_configuration(*a.drawing);
        }
        row.template_id = text_of(a.template_id);
        row.created_at = now;
        row.updated_at = now;
        application_repository.insert(row);
        // Set after the insert, since the maintainers refer to the application's id. An empty list
        // makes no call at all.
        if (!a.maintainer_ids.empty()) {
            application_repository.replace_maintainers(a.id, a.maintainer_ids);
        }
    }
    versions::VersionRepository version_repository(connection);
    modelling::publishing::PublishingRepository publishing(connection);
    // Parsing and dumping removes the line breaks of the literal and stores compact JSON with its
    // keys sorted. It also makes a typing error in the literal throw here, before any version is
    // written.
    const std::string form = json::parse(k_simple_form).dump();
    const std::string flow = json::parse(k_simple_flow).dump();
    for (const NewVersion& v : k_new_versions) {
        versions::NewVersion version;
        version.id = v.id;
        version.application_id = v.application_id;
        version.organization_id = v.organization_id;
        version.number = v.number;
        version.status = v.status;
        version.change_description = v.description;
        version.created_by = "usr-bruno";
        version.created_at = now;
        // An unpublished version also gets a publication time and author, because it was published
        // before it was withdrawn. ver-treinamentos-3 is such a case; a draft would get neither.
        if (v.status != VersionStatus::draft) {
            version.published_at = now;
            version.published_by = "usr-bruno";
        }
        // Form and flow are copied for each version, so both strings are still whole on the next
        // turn of the loop.
        version.documents = documents(form, flow, now);
        version_repository.insert(version);
        // The audience names the version's id, so it follows the insert. The list has one entry,
        // even for everyone.
        publishing.replace_audiences(v.id, {v.audience});
    }
    // A separate pass, so all of an application's versions are stored when its default is settled.
    // For app-treinamentos that is ver-treinamentos-2, chosen after versions 1 to 3 are in.
    for (const NewVersion& v : k_new_versions) {
        if (v.is_default) {
            versions::settle_default_version(connection, v.application_id, std::string{v.id});
        }
    }
}

void add_templates(db::Connection& connection, const std::string& now) {
    modelling::templates::TemplateRepository templates(connection);
    for (const Template& t : k_templates) {
        // The payload is parsed and dumped again so that it is stored compact; a template that
        // refers to a version stores no payload instead of an empty document.
        templates.insert(modelling::templates::TemplateRecord{
            std::string{t.id}, std::string{t.organization_id}, std::string{t.name},
            std::string{t.description}, t.kind, t.active, text_of(t.application_id),
            text_of(t.version_id),
            t.payload ? std::optional{json::parse(*t.payload).dump()} : std::nullopt, now});
    }
}

// Admissão was made from the approval template: its draft holds that drawing.
void draw_admission(db::Connection& connection, const std::string& now) {
    // The form and the flow are taken apart because a version stores them as two documents, while
    // a template keeps them in one. It is the same payload that k_new_applications gives as the
    // drawing of app-admissao, so the stored draft and its pending configuration agree.
    const json approval = json::parse(k_approval_payload);
    // Number and status are not set and keep the defaults of NewVersion. No publication time or
    // author is given, and the version is not settled as the application's default.
    modelling::versions::NewVersion version;
    version.id = "ver-admissao-1";
    version.application_id = "app-admissao";
    version.organization_id = "org-demo";
    version.change_description = "Criada a partir do template Aprovação simples";
    version.created_by = "usr-bruno";
    version.created_at = now;
    version.documents = documents(approval["form"].dump(), approval["flow"].dump(), now);
    modelling::versions::VersionRepository(connection).insert(version);
    modelling::publishing::PublishingRepository(connection)
        .replace_audiences("ver-admissao-1", {k_everyone});
}

// The sources the demo forms consult: Reembolso's cost centres name each centre's approver.
void add_data_sources(db::Connection& connection, const std::string& now) {
    namespace sources = integrations::data_sources;
    // Builds the extra data of one item: for "ti" it gives
    // {"aprovador":{"id":"usr-carla","nome":"Carla Executora"}}. The name is a copy of the user's,
    // so the two have to be kept equal by hand.
    const auto approver = [](std::string_view id, std::string_view name) {
        return json{{"aprovador", {{"id", id}, {"nome", name}}}};
    };
    sources::DataSourceRow centres;
    centres.id = "ds-centros-custo";
    centres.name = "Centros de custo";
    // This source carries its items itself and keeps the default type; the other three name a
    // resolver and have no items here.
    centres.items = {
        sources::Item{"ti", "Tecnologia", approver("usr-carla", "Carla Executora")},
        sources::Item{"rh", "Pessoas", approver("usr-ana", "Ana Administradora")},
        sources::Item{"financeiro", "Financeiro", approver("usr-ana", "Ana Administradora")},
        sources::Item{"comercial", "Comercial", approver("usr-carla", "Carla Executora")},
    };
    const auto dynamic = [](std::string_view id, std::string_view name, std::string_view resolver) {
        sources::DataSourceRow row;
        row.id = id;
        row.name = name;
        row.type = sources::SourceType::dynamic;
        row.resolver = resolver;
        return row;
    };
    // Kept as a named variable because, unlike the other two dynamic sources, it gets a parameter
    // before it is stored.
    sources::DataSourceRow suppliers =
        dynamic("ds-fornecedores", "Fornecedores", "fornecedores_demo");
    suppliers.params = {sources::Param{"categoria", "categoria"}};
    sources::DataSourceRepository repository(connection);
    // Each row is copied out of the list, whose elements are const, so the fields common to all
    // four can be filled in here once.
    for (sources::DataSourceRow row :
         {centres, dynamic("ds-aprovadores", "Aprovadores de reembolso", "pessoas"), suppliers,
          dynamic("ds-equipes", "Equipes", "equipes")}) {
        row.organization_id = "org-demo";
        row.created_at = now;
        row.updated_at = now;
        repository.insert(row);
    }
}

}  // namespace

// Can be called again on the same database: when the first category is found it returns without
// writing. It also does nothing when org-demo is missing, since the rows below depend on that
// organisation and its users.
void seed_demo_catalog(db::Connection& connection, const auth::PasswordHasher& hasher,
                       std::string_view password, db::Clock::time_point now_time) {
    modelling::categories::CategoryRepository categories(connection);
    if (!identity::IdentityRepository(connection).find_organization("org-demo") ||
        categories.find("org-demo", k_categories.front().id)) {
        return;
    }
    // No transaction of its own: it runs inside the seed's, or alone in tests.
    const std::string now = db::time_text(now_time);

    // Lucas may request Férias and nothing else.
    add_lucas(connection, hasher, password, now);
    // Follows add_lucas because usr-lucas is a member of one of the teams.
    add_teams_and_roles(connection, now);
    // Categories come before the applications, whose rows refer to them by id.
    for (const Row& c : k_categories) {
        categories.insert(
            modelling::categories::CategoryRow{std::string{c.id}, std::string{c.organization_id},
                                               std::string{c.name}, c.active, now, now});
    }
    describe_existing_applications(connection, now);
    add_new_applications(connection, now);
    add_templates(connection, now);
    // Needs app-admissao, which add_new_applications has just stored.
    draw_admission(connection, now);
    add_data_sources(connection, now);
    seed_runtime_demo(connection, now);
    seed_demo_calendars(connection, now);
}

}  // namespace seed
