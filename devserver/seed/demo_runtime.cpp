/*
 * Adds two published applications to org-demo, each with one version ready to run, from a table of
 * constants that holds their texts and their form, flow and step rules as JSON. For each row it
 * stores the application and its maintainer, then the version with its documents, then the
 * audience, the default version and the field rules per step, since the later writes use the ids
 * stored by the earlier ones. It does not look for existing rows, so the caller must run it once
 * per database, after the organisation, users, role and category that the constants name.
 */
#include "seed/demo_runtime.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "logic/catalog_rules.h"
#include "modelling/applications/repository.h"
#include "modelling/forms/repository.h"
#include "modelling/publishing/repository.h"
#include "modelling/versions/access.h"
#include "modelling/versions/repository.h"

namespace seed {
namespace {

using nlohmann::json;

// The field ids are the keys that k_ticket_states uses, so a rename has to be made in both. In
// these raw literals a closing parenthesis directly followed by a double quote ends the string, so
// the JSON text must not contain that pair.
constexpr std::string_view k_ticket_form = R"({"fields":[
{"id":"titulo","type":"text","label":"Assunto","order":1,"validations":{"required":true,"maxLength":120}},
{"id":"detalhes","type":"text","label":"Detalhes do problema","order":2,"props":{"help":"Passos para reproduzir, mensagens de erro, equipamento."}},
{"id":"parecer","type":"text","label":"Parecer da triagem","order":3}],"groups":[]})";

// inicio → detalhar (Elisa) → triagem (Gestores, shared) → fim; the triage may return the
// ticket to the detailing, and goes on from where it was once it comes back. Both steps are due
// in working time of the organisation's default calendar (Comercial): the detailing in 4 working
// hours, the triage in 1 working day, its clock stopped while it waits for an opinion.
constexpr std::string_view k_ticket_flow = R"({"elements":[
{"id":"inicio","type":"startEvent","name":"Chamado aberto","position":{"x":40,"y":96},"size":{"w":48,"h":48},"config":{}},
{"id":"detalhar","type":"humanTask","name":"Detalhar chamado","position":{"x":140,"y":84},"size":{"w":144,"h":72},
 "config":{"assigneeType":"user","assignee":"usr-elisa","actions":[{"id":"concluir","type":"complete","label":"Concluir detalhamento","requireJustification":false,"requireChecklist":false}],
  "deadline":{"type":"fixed_duration","dueAt":"","calendarId":"","pauseDuringOpinion":false,"duration":{"value":4,"unit":"hour","businessTime":true}}}},
{"id":"triagem","type":"humanTask","name":"Triagem do chamado","position":{"x":340,"y":84},"size":{"w":144,"h":72},
 "config":{"assigneeType":"role","assignee":"role-demo-gestores","assignmentMode":"shared",
  "deadline":{"type":"fixed_duration","dueAt":"","calendarId":"","pauseDuringOpinion":true,"duration":{"value":1,"unit":"day","businessTime":true}},"actions":[
  {"id":"aprovar","type":"approve","label":"Aprovar atendimento","requireJustification":false,"requireChecklist":false,"result":"aprovado"},
  {"id":"devolver","type":"return","label":"Devolver para detalhamento","requireJustification":true,"requireChecklist":false,"returnToElementId":"detalhar"}]}},
{"id":"fim","type":"endEvent","name":"Chamado atendido","position":{"x":540,"y":96},"size":{"w":48,"h":48},"config":{"scope":"process"}}],
"connections":[{"id":"c_inicio_detalhar","sourceId":"inicio","targetId":"detalhar","order":1},
{"id":"c_detalhar_triagem","sourceId":"detalhar","targetId":"triagem","order":1},
{"id":"c_triagem_fim","sourceId":"triagem","targetId":"fim","order":1}]})";

// The outer keys are element ids of k_ticket_flow, including the start event, where the requester
// fills the form. The title can be edited only there, and the details until the triage. The
// triage's opinion is hidden at the start, editable in the triage and readable in the detailing,
// so whoever gets a returned ticket can see it.
constexpr std::string_view k_ticket_states = R"({
"inicio":{"titulo":{"visible":true,"editable":true},"detalhes":{"visible":true,"editable":true},"parecer":{"visible":false,"editable":false}},
"detalhar":{"titulo":{"visible":true,"editable":false},"detalhes":{"visible":true,"editable":true},"parecer":{"visible":true,"editable":false}},
"triagem":{"titulo":{"visible":true,"editable":false},"detalhes":{"visible":true,"editable":false},"parecer":{"visible":true,"editable":true}}})";

// Both ids are used by k_lookup_flow: documento is the input of the service task and cadastro the
// field its resultField names, so they must stay equal there.
constexpr std::string_view k_lookup_form = R"({"fields":[
{"id":"documento","type":"text","label":"CPF ou CNPJ","order":1,"validations":{"required":true}},
{"id":"cadastro","type":"text","label":"Resultado da consulta","order":2}],"groups":[]})";

// inicio → consultar (dev.fail: two attempts, then the error path) → fim, or on failure
// tratar (Ana) → fim.
constexpr std::string_view k_lookup_flow = R"({"elements":[
{"id":"inicio","type":"startEvent","name":"Pedido de consulta","position":{"x":40,"y":96},"size":{"w":48,"h":48},"config":{}},
{"id":"consultar","type":"serviceTask","name":"Consultar cadastro externo","position":{"x":140,"y":84},"size":{"w":144,"h":72},
 "config":{"connectorId":"dev.fail","inputMapping":{"documento":"documento"},"resultField":"cadastro","onError":"retry","maxAttempts":2,"errorConnectionId":"c_consultar_tratar"}},
{"id":"tratar","type":"humanTask","name":"Tratar falha da consulta","position":{"x":340,"y":184},"size":{"w":144,"h":72},
 "config":{"assigneeType":"user","assignee":"usr-ana","actions":[{"id":"concluir","type":"complete","label":"Concluir","requireJustification":false,"requireChecklist":false}]}},
{"id":"fim","type":"endEvent","name":"Consulta encerrada","position":{"x":540,"y":96},"size":{"w":48,"h":48},"config":{"scope":"process"}}],
"connections":[{"id":"c_inicio_consultar","sourceId":"inicio","targetId":"consultar","order":1},
{"id":"c_consultar_fim","sourceId":"consultar","targetId":"fim","order":1},
{"id":"c_consultar_tratar","sourceId":"consultar","targetId":"tratar","order":2},
{"id":"c_tratar_fim","sourceId":"tratar","targetId":"fim","order":1}]})";

struct RuntimeApplication {
    // The views point at string literals, which live as long as the program, so the table owns no
    // memory and can be constexpr.
    std::string_view id, code, name, description, version_id;
    std::string_view form, flow;
    std::string_view step_states;  // step id → field id → state
};

// The rows are filled by position and all eight members have the same type, so two swapped values
// would still compile. The "{}" of the second row means no step rules: the loop over them at the
// end of seed_runtime_demo has nothing to visit.
constexpr RuntimeApplication k_applications[] = {
    {"app-chamados", "chamado", "Chamados de TI",
     "Chamados de suporte: detalhados pela equipe e triados pelos gestores.", "ver-chamados-1",
     k_ticket_form, k_ticket_flow, k_ticket_states},
    {"app-cadastro", "cadastro", "Consulta cadastral",
     "Consulta um cadastro externo; quando o serviço falha, a falha vai para tratamento.",
     "ver-cadastro-1", k_lookup_form, k_lookup_flow, "{}"},
};

}  // namespace

void seed_runtime_demo(db::Connection& connection, const std::string& now) {
    namespace applications = modelling::applications;
    namespace versions = modelling::versions;
    applications::ApplicationRepository application_repository(connection);
    versions::VersionRepository version_repository(connection);
    modelling::publishing::PublishingRepository publishing(connection);
    modelling::forms::FormRepository forms(connection);
    for (const RuntimeApplication& a : k_applications) {
        applications::ApplicationRow row;
        row.id = a.id;
        row.organization_id = "org-demo";
        row.code = a.code;
        row.name = a.name;
        row.description = a.description;
        row.category_id = "cat-demo-financeiro";
        row.status = applications::ApplicationStatus::published;
        row.created_at = now;
        row.updated_at = now;
        // The application goes in before its maintainer and its version, which both refer to it by
        // id.
        application_repository.insert(row);
        application_repository.replace_maintainers(a.id, {"usr-bruno"});

        versions::NewVersion version;
        version.id = a.version_id;
        version.application_id = a.id;
        version.organization_id = "org-demo";
        version.status = versions::VersionStatus::published;
        version.change_description = "Versão inicial";
        version.created_by = "usr-bruno";
        version.created_at = now;
        // The version is inserted as already published, so the publishing time and person are
        // filled in here, with the same moment as its creation.
        version.published_at = now;
        version.published_by = "usr-bruno";
        // Parsing and dumping again stores compact text without the line breaks of the literal and
        // with the keys in alphabetical order, which is how nlohmann::json keeps them. A typo in
        // the JSON throws here, before the version is inserted.
        version.documents.form_json = json::parse(a.form).dump();
        version.documents.form_revision = 1;
        version.documents.form_updated_at = now;
        version.documents.flow_json = json::parse(a.flow).dump();
        version.documents.flow_revision = 1;
        version_repository.insert(version);
        publishing.replace_audiences(a.version_id, {logic::catalog::Audience{}});
        // Called after the insert, so that the id it receives names a version already stored as
        // published.
        versions::settle_default_version(connection, a.id, std::string{a.version_id});
        // Kept in a named variable because items() only refers to the object; called on a
        // temporary inside the loop header, it could outlive the parsed JSON. The tickets give
        // three rows, inicio, detalhar and triagem, each with the states of three fields.
        const json by_step = json::parse(a.step_states);
        for (const auto& [step_id, states] : by_step.items()) {
            forms.save_step_field_rules(
                "org-demo", modelling::forms::StepFieldRulesRow{std::string{a.version_id}, step_id,
                                                                states, now});
        }
    }
}

}  // namespace seed
