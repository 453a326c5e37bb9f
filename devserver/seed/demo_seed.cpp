/*
 * Fills an empty database with a fixed demo world and lists its accounts for the development
 * sign-in panel. The rows come from constant tables that refer to one another by plain text ids,
 * and nothing here checks those references, so a renamed id must be changed wherever it is used.
 * seed_if_empty copies the tables in dependency order inside one transaction: organisations,
 * people and memberships, applications with their versions, access groups, security rules and an
 * invitation, then the flows and the catalogue. An exception on the way leaves before the commit.
 * demo_accounts reads only the tables and needs no database.
 */
#include "seed/demo_seed.h"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "admin/people/repository.h"
#include "auth/crypto.h"
#include "auth/totp.h"
#include "db/clock.h"
#include "identity/identity_repository.h"
#include "identity/links.h"
#include "identity/security_repository.h"
#include "modelling/applications/repository.h"
#include "modelling/publishing/repository.h"
#include "modelling/versions/access.h"
#include "modelling/versions/repository.h"
#include "options.h"
#include "seed/demo_catalog.h"
#include "seed/demo_flows.h"

namespace seed {
namespace {

using auth::Effect;
using auth::MembershipRole;
using auth::Operation;

// The members are all text and are filled by position, so two swapped values still compile. The
// views point at string literals, which live as long as the program.
struct Organization {
    std::string_view id, code, name, status;
    std::string_view timezone, locale, date_format, time_format, number_format, currency;
};

// The ids are repeated as literals in the later tables, in add_application, in add_security and in
// the invitation. The two rows differ in time zone, locale, date order, clock, number separators
// and currency, which lets both sets of formats be tried.
constexpr std::array k_organizations{
    Organization{"org-demo", "demo", "Organização Demo", "active", "America/Sao_Paulo", "pt-BR",
                 "dd/MM/yyyy", "HH:mm", "1.234,56", "BRL"},
    Organization{"org-segunda", "segunda", "Segunda Organização", "active", "America/New_York",
                 "en-US", "MM/dd/yyyy", "hh:mm a", "1,234.56", "USD"},
};

// The form every seeded version starts with: a text, a number, a money field and a table of
// items whose values add up into the money field.
constexpr std::string_view k_demo_form = R"({"fields":[
{"id":"titulo","type":"text","label":"Título","order":1,"groupId":"grp_dados","validations":{"required":true,"maxLength":120}},
{"id":"quantidade","type":"number","label":"Quantidade","order":2,"groupId":"grp_dados","validations":{"min":1}},
{"id":"valor_total","type":"money","label":"Valor total","order":3,"groupId":"grp_itens"},
{"id":"itens","type":"table","label":"Itens","order":4,"groupId":"grp_itens","props":{"columns":[
{"id":"col_descricao","type":"text","label":"Descrição","validations":{"required":true}},
{"id":"col_valor","type":"money","label":"Valor"}],
"totals":[{"columnId":"col_valor","operation":"sum","targetFieldId":"valor_total"}]}}],
"groups":[{"id":"grp_dados","label":"Dados","order":1},{"id":"grp_itens","label":"Itens","order":2}]})";

// Reimbursement: every field type in three groups, a table whose values add up into the
// total, validations that apply only under conditions, and fill rules of each source kind.
constexpr std::string_view k_reimbursement_form = R"({"fields":[
{"id":"titulo","type":"text","label":"Título","order":1,"groupId":"grp_solicitante","props":{"help":"Resuma a despesa em uma linha.","placeholder":"Ex.: Visita ao cliente em Campinas"},"validations":{"required":true,"maxLength":120}},
{"id":"email_contato","type":"text","label":"E-mail para contato","order":2,"groupId":"grp_solicitante","validations":{"required":true,"format":"email"}},
{"id":"cpf","type":"text","label":"CPF","order":3,"groupId":"grp_solicitante","validations":{"format":"cpf"}},
{"id":"centro_custo","type":"select","label":"Centro de custo","order":4,"groupId":"grp_solicitante","props":{"options":[{"value":"ti","label":"Tecnologia"},{"value":"rh","label":"Pessoas"},{"value":"financeiro","label":"Financeiro"},{"value":"comercial","label":"Comercial"}]},"validations":{"required":true}},
{"id":"aprovador","type":"text","label":"Aprovador","order":5,"groupId":"grp_solicitante","props":{"help":"Preenchido a partir do centro de custo."}},
{"id":"aprovador_id","type":"text","label":"Código do aprovador","order":18,"groupId":"grp_solicitante","props":{"help":"Preenchido a partir do centro de custo; a aprovação vai para essa pessoa."}},
{"id":"orientacoes","type":"info","label":"Orientações","order":6,"groupId":"grp_despesas","props":{"content":"Lance cada despesa em uma linha e anexe os comprovantes. Despesas acima de R$ 5.000,00 precisam de justificativa."}},
{"id":"data_despesa","type":"date","label":"Data da despesa","order":7,"groupId":"grp_despesas","validations":{"required":true}},
{"id":"horario","type":"time","label":"Horário","order":8,"groupId":"grp_despesas"},
{"id":"categorias","type":"multiselect","label":"Categorias","order":9,"groupId":"grp_despesas","props":{"options":["Transporte","Hospedagem","Alimentação","Outros"]},"validations":{"minLength":1,"maxLength":3}},
{"id":"itens","type":"table","label":"Itens","order":10,"groupId":"grp_despesas","props":{"minRows":1,"maxRows":30,"columns":[
{"id":"col_descricao","type":"text","label":"Descrição","validations":{"required":true}},
{"id":"col_data","type":"date","label":"Data"},
{"id":"col_valor","type":"money","label":"Valor","validations":{"required":true,"min":0.01}}],
"totals":[{"columnId":"col_valor","operation":"sum","targetFieldId":"valor_total"},{"columnId":"col_descricao","operation":"count","targetFieldId":"quantidade"}]}},
{"id":"quantidade","type":"number","label":"Quantidade de itens","order":11,"groupId":"grp_despesas","validations":{"min":1,"max":30}},
{"id":"valor_total","type":"money","label":"Valor total","order":12,"groupId":"grp_despesas","validations":{"required":true,"max":50000}},
{"id":"justificativa","type":"text","label":"Justificativa","order":13,"groupId":"grp_despesas","validations":{"maxLength":500,"conditional":[{"condition":{">":[{"var":"valor_total"},5000]},"required":true,"minLength":20,"message":"Explique com pelo menos 20 caracteres as despesas acima de R$ 5.000,00."}]}},
{"id":"comprovantes","type":"file","label":"Comprovantes","order":14,"groupId":"grp_despesas","props":{"maxFiles":5,"maxSize":10485760,"accept":[".pdf",".png",".jpg"]},"validations":{"conditional":[{"condition":{">":[{"var":"valor_total"},100]},"required":true,"message":"Anexe os comprovantes das despesas acima de R$ 100,00."}]}},
{"id":"forma_pagamento","type":"select","label":"Forma de pagamento","order":15,"groupId":"grp_pagamento","props":{"options":[{"value":"pix","label":"Pix"},{"value":"transferencia","label":"Transferência bancária"}]},"validations":{"required":true}},
{"id":"chave_pix","type":"text","label":"Chave Pix","order":16,"groupId":"grp_pagamento","validations":{"conditional":[{"condition":{"==":[{"var":"forma_pagamento"},"pix"]},"required":true,"message":"Informe a chave Pix."}]}},
{"id":"agencia_conta","type":"text","label":"Agência e conta","order":17,"groupId":"grp_pagamento","validations":{"regex":"^[0-9]{4}-[0-9]{1,12}$","conditional":[{"condition":{"==":[{"var":"forma_pagamento"},"transferencia"]},"required":true,"message":"Informe agência e conta no formato 0000-00000."}]}}],
"groups":[{"id":"grp_solicitante","label":"Solicitante","order":1},{"id":"grp_despesas","label":"Despesas","order":2},{"id":"grp_pagamento","label":"Pagamento","order":3}]})";

// Pix by default when the form opens, the contact e-mail as the Pix key, and the approver (name
// and id, which the flow assigns the approval to) from a data source of cost centres.
constexpr std::string_view k_reimbursement_fill_rules = R"([
{"id":"regra_1","trigger":"initial","source":{"kind":"constant","value":"pix"},"targets":[{"fieldId":"forma_pagamento","overwrite":"ifEmpty"}]},
{"id":"regra_2","trigger":"onChange","sourceFieldId":"email_contato","source":{"kind":"expr","expr":{"var":"email_contato"}},"targets":[{"fieldId":"chave_pix","overwrite":"ifEmpty"}]},
{"id":"regra_3","trigger":"onChange","sourceFieldId":"centro_custo","source":{"kind":"datasource","dataSourceId":"ds-centros-custo","params":{"centro":"centro_custo"}},"targets":[{"fieldId":"aprovador","from":"aprovador.nome","overwrite":"always"},{"fieldId":"aprovador_id","from":"aprovador.id","overwrite":"always"}]}])";

// The id must start with a four-character prefix such as "app-", because add_application cuts off
// exactly that much to get the code. fill_rules defaults to an empty JSON array, since
// add_application parses it and an empty string would make the parser throw.
struct Application {
    std::string_view id, organization_id, name;
    std::string_view form;
    std::string_view fill_rules = "[]";
};

// What follows "app-" must be unique over both organisations, because the version ids are built
// from it without the organisation. Only app-reembolso brings its own form and fill rules; the
// others share k_demo_form.
constexpr std::array k_applications{
    Application{"app-compras", "org-demo", "Compras", k_demo_form},
    Application{"app-reembolso", "org-demo", "Reembolso", k_reimbursement_form,
                k_reimbursement_fill_rules},
    Application{"app-ferias", "org-demo", "Férias", k_demo_form},
    Application{"app-contratos", "org-segunda", "Contratos", k_demo_form},
    Application{"app-viagens", "org-segunda", "Viagens", k_demo_form},
};

// Both enums only make the people table readable: add_people turns them into the two booleans of a
// user row.
enum class Status { active, inactive };
enum class Platform { member, admin };

// The id links a person to memberships and groups, while the login links the person to
// k_descriptions and gives the e-mail.
struct Person {
    std::string_view id, login, name;
    Status status;
    Platform platform;
};

// E-mails are "<login>@demo.varnel.dev".
constexpr std::array k_people{
    Person{"usr-ana", "ana.admin", "Ana Administradora", Status::active, Platform::member},
    Person{"usr-bruno", "bruno.modelador", "Bruno Modelador", Status::active, Platform::member},
    Person{"usr-carla", "carla.executora", "Carla Executora", Status::active, Platform::member},
    Person{"usr-diego", "diego.solicitante", "Diego Solicitante", Status::active, Platform::member},
    Person{"usr-elisa", "elisa.monitora", "Elisa Monitora", Status::active, Platform::member},
    Person{"usr-fabio", "fabio.plataforma", "Fábio Plataforma", Status::active, Platform::admin},
    Person{"usr-gabi", "gabi.duas", "Gabriela Duas Casas", Status::active, Platform::member},
    Person{"usr-helena", "helena.inativa", "Helena Inativa", Status::inactive, Platform::member},
    Person{"usr-igor", "igor.semvinculo", "Igor Sem Vínculo", Status::active, Platform::member},
    Person{"usr-joana", "joana.segunda", "Joana Segunda", Status::active, Platform::member},
};

// Ties a person to an organisation with one role there, so somebody in two organisations has two
// rows.
struct Membership {
    std::string_view user_id, organization_id;
    MembershipRole role;
};

// usr-gabi appears twice, once for each organisation, and usr-igor not at all, which gives one
// account with several organisations and one with none. A person added to k_people gets no
// membership until a row is added here.
constexpr std::array k_memberships{
    Membership{"usr-ana", "org-demo", MembershipRole::admin},
    Membership{"usr-bruno", "org-demo", MembershipRole::member},
    Membership{"usr-carla", "org-demo", MembershipRole::member},
    Membership{"usr-diego", "org-demo", MembershipRole::member},
    Membership{"usr-elisa", "org-demo", MembershipRole::member},
    Membership{"usr-fabio", "org-demo", MembershipRole::member},
    Membership{"usr-gabi", "org-demo", MembershipRole::member},
    Membership{"usr-gabi", "org-segunda", MembershipRole::member},
    Membership{"usr-helena", "org-demo", MembershipRole::member},
    Membership{"usr-joana", "org-segunda", MembershipRole::admin},
};

// The id, not the name, identifies a group: both organisations have one called "Execução".
struct AccessGroup {
    std::string_view id, organization_id, name;
};

// A group gives no rights by itself. It needs rows in k_grants to allow or deny something and rows
// in k_group_members to reach anyone.
constexpr std::array k_groups{
    AccessGroup{"grp-demo-modelagem", "org-demo", "Modelagem e publicação"},
    AccessGroup{"grp-demo-execucao", "org-demo", "Execução"},
    AccessGroup{"grp-demo-solicitantes", "org-demo", "Solicitantes"},
    AccessGroup{"grp-demo-monitoria-compras", "org-demo", "Monitoria de Compras"},
    AccessGroup{"grp-demo-relatorios", "org-demo", "Relatórios"},
    AccessGroup{"grp-demo-sem-relatorios", "org-demo", "Restrição de relatórios"},
    AccessGroup{"grp-segunda-execucao", "org-segunda", "Execução"},
};

// Holds no organisation, because the group already belongs to one.
struct GroupMember {
    std::string_view group_id, user_id;
};

// Each person here also has a membership in the organisation of the group, a rule that nothing in
// this code enforces. usr-gabi is in a requesting group in one organisation and in an executing
// group in the other, so her rights change with the organisation.
constexpr std::array k_group_members{
    GroupMember{"grp-demo-modelagem", "usr-bruno"},
    GroupMember{"grp-demo-execucao", "usr-carla"},
    GroupMember{"grp-demo-solicitantes", "usr-diego"},
    GroupMember{"grp-demo-solicitantes", "usr-gabi"},
    GroupMember{"grp-demo-monitoria-compras", "usr-elisa"},
    GroupMember{"grp-demo-relatorios", "usr-elisa"},
    GroupMember{"grp-demo-sem-relatorios", "usr-elisa"},
    GroupMember{"grp-segunda-execucao", "usr-gabi"},
};

// One operation allowed or denied to a group. The organisation is not repeated, as it follows from
// the group.
struct GroupGrant {
    std::string_view group_id;
    Operation operation;
    std::optional<std::string_view> application_id;  // none: the whole organisation
    Effect effect;
};

// Only the monitoring grant names an application, so usr-elisa gets that operation for app-compras
// and not for the rest of org-demo. That id must exist in k_applications.
const std::array k_grants{
    GroupGrant{"grp-demo-modelagem", Operation::model, std::nullopt, Effect::allow},
    GroupGrant{"grp-demo-modelagem", Operation::publish, std::nullopt, Effect::allow},
    GroupGrant{"grp-demo-execucao", Operation::execute, std::nullopt, Effect::allow},
    GroupGrant{"grp-demo-solicitantes", Operation::request, std::nullopt, Effect::allow},
    GroupGrant{"grp-demo-monitoria-compras", Operation::monitor, "app-compras", Effect::allow},
    // Elisa is in both of the next two groups: the deny wins.
    GroupGrant{"grp-demo-relatorios", Operation::reports, std::nullopt, Effect::allow},
    GroupGrant{"grp-demo-sem-relatorios", Operation::reports, std::nullopt, Effect::deny},
    GroupGrant{"grp-segunda-execucao", Operation::execute, std::nullopt, Effect::allow},
};

// Matched to a person by login, not by id, so a changed login has to be changed here too.
struct Description {
    std::string_view login, text;
};

// These texts state what the other tables set up, such as memberships, grants, the inactive status
// and the second factor, so they have to be kept in step with them by hand.
constexpr std::array k_descriptions{
    Description{"ana.admin", "Administradora da Organização Demo"},
    Description{"bruno.modelador", "Modela e publica aplicativos na Organização Demo"},
    Description{"carla.executora", "Executa tarefas; entra com segundo fator (TOTP)"},
    Description{"diego.solicitante", "Abre solicitações na Organização Demo"},
    Description{"elisa.monitora", "Monitora só o aplicativo Compras"},
    Description{"fabio.plataforma", "Administrador da plataforma"},
    Description{"gabi.duas", "Participa de duas organizações"},
    Description{"helena.inativa", "Conta inativa: a entrada é recusada"},
    Description{"igor.semvinculo", "Sem organização: a entrada é recusada"},
    Description{"joana.segunda", "Administradora da Segunda Organização, que exige segundo fator"},
};

// Pairs an organisation with its password rules, which add_security stores as they stand.
struct Policy {
    std::string_view organization_id;
    auth::PasswordPolicy rules;
};

// Minimum length, then whether upper case, lower case, a digit and a symbol are required.
constexpr std::array k_policies{
    Policy{"org-demo", {8, false, true, true, false}},
    Policy{"org-segunda", {12, true, true, true, true}},
};

// Registered for both organisations by add_security. The same text is written out again in
// k_invited_email and in email_of, so a new domain has to be put in all three places.
constexpr std::string_view k_demo_domain = "demo.varnel.dev";
// Must belong to nobody in k_people, since the invitation is meant to stay pending for someone
// without an account.
constexpr std::string_view k_invited_email = "nina.convidada@demo.varnel.dev";

// Joins the login and the demo domain, so unique logins are enough to make the e-mails unique.
std::string email_of(std::string_view login) {
    return std::string{login} + "@demo.varnel.dev";
}

// Needs the organisations to be stored already, because memberships name them. The password is
// hashed again for each person, so the time this takes grows with k_people.
void add_people(db::Connection& connection, const auth::PasswordHasher& hasher,
                std::string_view password, const std::string& now) {
    identity::IdentityRepository identity(connection);
    for (const Person& p : k_people) {
        // The two comparisons turn the enums into flags: usr-helena becomes inactive because her
        // status is not active, and usr-fabio is the one person whose platform flag is true.
        identity.insert_user(identity::UserRow{
            std::string{p.id}, std::string{p.login}, email_of(p.login), std::string{p.name},
            hasher.hash(password), p.status == Status::active, p.platform == Platform::admin, now});
    }
    // Runs after the whole loop over people, so that the user of a membership exists whatever the
    // order of the tables.
    for (const Membership& m : k_memberships) {
        identity.insert_membership(identity::MembershipRow{
            std::string{m.user_id}, std::string{m.organization_id}, m.role, now});
    }
}

// Each application: version 1 published (the default) and version 2 a draft made from it, both
// open to everyone; publishing takes the application out of its draft state.
void add_application(db::Connection& connection, const Application& a, const std::string& now) {
    namespace versions = modelling::versions;
    // Drops the "app-" prefix: "app-compras" gives the code "compras" and, further down, the
    // version ids "ver-compras-1" and "ver-compras-2". An id shorter than four characters would
    // make substr throw.
    const std::string code{a.id.substr(4)};
    modelling::applications::ApplicationRow row;
    row.id = a.id;
    row.organization_id = a.organization_id;
    row.code = code;
    row.name = a.name;
    row.created_at = now;
    row.updated_at = now;
    // The application goes in before its versions, which carry its id. Fields not set above keep
    // the defaults of ApplicationRow.
    modelling::applications::ApplicationRepository(connection).insert(row);

    // Everything set on this object before it is copied is shared by both versions; what is set
    // after the copy belongs to the first one alone.
    versions::NewVersion first;
    first.id = "ver-" + code + "-1";
    first.application_id = a.id;
    first.organization_id = a.organization_id;
    // The author is a member of the organisation that owns the application. Any organisation other
    // than org-demo gets usr-joana, so a third one would need a case of its own.
    first.created_by = a.organization_id == "org-demo" ? "usr-bruno" : "usr-joana";
    first.created_at = now;
    // Parsing and dumping again drops the line breaks of the raw literal and stores compact JSON.
    // It also checks the syntax: a mistake in the literal throws here and stops the seeding before
    // its commit.
    first.documents.form_json = nlohmann::json::parse(a.form).dump();
    first.documents.form_revision = 1;
    first.documents.fill_rules_json = nlohmann::json::parse(a.fill_rules).dump();
    first.documents.fill_rules_updated_at = now;
    // The draft was made from the first version: the same author, time and documents.
    versions::NewVersion second = first;
    // Set after the copy on purpose. Had these lines come earlier, the second version would also
    // be marked as published and carry a publishing time, whereas now it keeps the defaults of
    // NewVersion.
    first.number = 1;
    first.status = versions::VersionStatus::published;
    first.change_description = "Versão inicial";
    first.published_at = now;
    // The id has to be replaced, since the copy still holds that of the first version.
    // based_on_version_id then points back to the first.
    second.id = "ver-" + code + "-2";
    second.number = 2;
    second.change_description = "Ajustes do formulário";
    second.based_on_version_id = first.id;

    versions::VersionRepository repository(connection);
    modelling::publishing::PublishingRepository publishing(connection);
    // The order matters: the second version names the first as its base, so the first is inserted
    // before it. The braces copy both versions, which is harmless for two small rows.
    for (const versions::NewVersion& version : {first, second}) {
        repository.insert(version);
        // The list holds one default-built Audience, which stands for everyone. It is written
        // after the version it belongs to.
        publishing.replace_audiences(version.id, {logic::catalog::Audience{}});
    }
    // Comes after the loop because it names a version that must be stored by then.
    versions::settle_default_version(connection, a.id, first.id);
    publishing.mark_application_published(a.id, now);
}

// Works in three passes, groups first, because members and grants refer to a group by id.
// Applications must be stored before this runs, as one grant names app-compras.
void add_access_groups(db::Connection& connection) {
    admin::people::PeopleRepository people(connection);
    for (const AccessGroup& g : k_groups) {
        admin::people::AccessGroupRecord group;
        group.id = g.id;
        group.organization_id = g.organization_id;
        group.name = g.name;
        people.insert_access_group(group);
    }
    for (const GroupMember& m : k_group_members) {
        people.add_group_member(m.group_id, m.user_id);
    }
    for (const GroupGrant& g : k_grants) {
        // The table holds views, but the record wants its own string, so a present application id
        // is converted and an absent one stays absent, keeping the grant organisation-wide.
        people.add_group_grant(admin::people::GrantRecord{
            std::string{g.group_id}, g.operation, g.effect,
            g.application_id ? std::optional{std::string{*g.application_id}} : std::nullopt});
    }
}

// Needs the organisations and usr-carla to exist already, since the rows written here name them.
void add_security(db::Connection& connection, const SeedSettings& settings,
                  const std::string& now) {
    identity::SecurityRepository security(connection);
    for (const Policy& p : k_policies) {
        security.insert_policy(p.organization_id, p.rules);
    }
    // Both organisations get the same domain, so an e-mail's domain alone does not tell which of
    // them a person belongs to.
    for (const Organization& o : k_organizations) {
        security.add_domain(identity::DomainRow{std::string{o.id}, std::string{k_demo_domain}});
    }
    // Only org-segunda gets a settings row, the one whose description says that it demands a
    // second factor. org-demo is left without a row.
    security.insert_security_settings(identity::SecuritySettingsRow{"org-segunda", true, {}});
    // Carla's factor is confirmed with a fixed key, so tests can compute her codes.
    db::Blob salt(16);
    // The salt is new on every seeding although the key is fixed, so the stored record differs
    // between two databases while the codes do not.
    auth::random_bytes(salt);
    // The key is stored sealed, so the server must later open it with the same secret box key that
    // was used here. The salt is moved into the record and must not be used afterwards.
    security.add_confirmed_two_factor(identity::ConfirmedTwoFactor{
        "usr-carla", settings.secret_box.seal(settings.demo_totp_key), std::move(salt), now});
}

}  // namespace

// The order of the calls follows the references between rows: each step may name what the earlier
// ones stored. A new step belongs after the rows it refers to and before the commit.
SeedResult seed_if_empty(db::Connection& connection, const auth::PasswordHasher& hasher,
                         const SeedSettings& settings) {
    // Opened before the check for organisations, so that the check and all the writes belong to
    // one transaction.
    db::Transaction transaction(connection);
    identity::IdentityRepository identity(connection);
    if (identity.has_organizations()) {
        // The default result says that nothing was seeded and holds no invitations, so a second
        // start does not mail the invitation again.
        return {};
    }
    // One text is used for the rows written here, so their times are equal. The invitation and the
    // catalogue get the time point itself.
    const std::string now = db::time_text(settings.now);
    for (const Organization& o : k_organizations) {
        identity.insert_organization(identity::OrganizationRow{
            std::string{o.id}, std::string{o.code}, std::string{o.name}, std::string{o.status},
            std::string{o.timezone}, std::string{o.locale}, std::string{o.date_format},
            std::string{o.time_format}, std::string{o.number_format}, std::string{o.currency},
            now});
    }
    add_people(connection, hasher, settings.password, now);
    for (const Application& a : k_applications) {
        add_application(connection, a, now);
    }
    add_access_groups(connection);
    add_security(connection, settings, now);
    identity::SecurityRepository security(connection);
    SeedResult result{true, {}};
    // The token is kept in the result because the caller has to mail it. The organisation name is
    // a literal and must match the name of org-demo in k_organizations.
    result.invitations.push_back(SeededInvitation{
        std::string{k_invited_email}, "Organização Demo",
        identity::create_invitation(security, "org-demo", k_invited_email, settings.now)});
    // Both calls run last and inside the same transaction, when the people, applications, versions
    // and groups above are in place.
    seed_demo_flows(connection);
    seed_demo_catalog(connection, hasher, settings.password, settings.now);
    // Committed before the result is returned, so a caller never receives a token for an
    // invitation that was not stored.
    transaction.commit();
    return result;
}

bool seed_if_empty(db::Connection& connection, const auth::PasswordHasher& hasher,
                   std::string_view password) {
    // The box key is loaded, or created, before the other overload checks the database, so this
    // happens even when nothing gets seeded.
    const auth::SecretBox box(auth::load_or_create_secret_box_key(connection));
    // A secret that cannot be decoded gives an empty key instead of ending the call here.
    const std::vector<unsigned char> key =
        auth::base32_decode(devserver::k_default_demo_totp_secret)
            .value_or(std::vector<unsigned char>{});
    // SeedSettings only refers to the key and the box, so both are named locals that outlive this
    // call.
    return seed_if_empty(connection, hasher, SeedSettings{password, key, box, db::Clock::now()})
        .seeded;
}

// Keeps the order of k_people and includes the accounts that cannot sign in. The list is the same
// whether or not the database was seeded from these tables.
std::vector<DemoAccount> demo_accounts() {
    std::vector<DemoAccount> list;
    for (const Person& p : k_people) {
        std::string description;
        // Searches by login without stopping at a match: if a login had two descriptions, the last
        // would win. A person with none is still listed, with an empty text.
        for (const Description& d : k_descriptions) {
            if (d.login == p.login) {
                description = d.text;
            }
        }
        list.push_back(DemoAccount{std::string{p.login}, std::string{p.name}, description});
    }
    return list;
}

}  // namespace seed
