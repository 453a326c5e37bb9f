/*
 * Serves the public API: a paged list of an organisation's requests, and an HTML page that
 * documents it. A call for the list is first admitted by its API key and scope, then its page is
 * parsed, and the rows and total are read for the organisation the key belongs to. That
 * organisation id comes from the key and not from a request parameter, which keeps one
 * organisation's key away from another's data. Failures leave as thrown ApiErrors whose codes the
 * documentation page repeats.
 */
#include "public_api/routes.h"

#include <string>

#include "http/errors.h"
#include "http/paging.h"
#include "integrations/api_credentials/service.h"
#include "public_api/repository.h"

namespace public_api {
namespace {

using integrations::api_credentials::ApiCaller;
using integrations::api_credentials::CredentialService;
using integrations::api_credentials::Scope;
using integrations::api_credentials::scope_name;
using nlohmann::json;

// 401 for anything but a valid key (a session token included), 403 without the scope.
ApiCaller admit(const CredentialService& credentials, const http::Call& call, Scope scope) {
    // An empty result stands for each kind of unusable key, and the one reply does not tell the
    // caller which kind it was.
    std::optional<ApiCaller> caller = credentials.authenticate(call.header("Authorization"));
    if (!caller) {
        throw http::ApiError(401, "invalid_api_key",
                             "Chave de API ausente, inválida, revogada ou expirada.");
    }
    // The scope can be checked only once there is a caller, so the 401 check has to stay above
    // this one; the message names the scope the route asked for.
    if (!caller->holds(scope)) {
        throw http::ApiError(
            403, "insufficient_scope",
            "A chave de API não tem o escopo " + std::string{scope_name(scope)} + ".");
    }
    // Moves the caller out of the local optional instead of copying it; the check above guarantees
    // that it holds a value.
    return std::move(*caller);
}

// Builds one entry of "data". The two flat application columns become a nested object, and the
// member names are part of the contract shown in the documentation page, so renaming one breaks
// outside callers.
json request_json(const PublicRequestRow& row) {
    return json{{"id", row.id},
                {"number", row.number},
                {"application", {{"id", row.application_id}, {"name", row.application_name}}},
                {"status", row.status},
                {"createdAt", row.created_at},
                {"updatedAt", row.updated_at}};
}

// Sent as it stands: placeholders such as {prefixo} and {origem} are not filled in. Paths, scopes,
// error codes, the page size and the sample reply are typed by hand here, so a change to the route
// or its errors needs the same change in this text. The raw string ends at the first closing
// parenthesis followed by a double quote, so the page must not contain that pair.
constexpr std::string_view k_docs = R"(<!doctype html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>API pública do Varnel BPMS</title>
<style>body{font-family:system-ui,sans-serif;margin:2rem auto;max-width:48rem;padding:0 1rem;line-height:1.55}
code,pre{font-family:ui-monospace,monospace;font-size:.92em}pre{padding:.75rem;border:1px solid #8884;border-radius:.4rem;overflow-x:auto}
table{border-collapse:collapse;width:100%}th,td{text-align:left;padding:.35rem .5rem;border-bottom:1px solid #8884;vertical-align:top}</style>
</head>
<body>
<main>
<h1>API pública do Varnel BPMS</h1>
<p>Sistemas externos chamam a API pública da organização com credenciais de API, criadas por um
administrador em <em>Integrações › Credenciais de API</em>. Todas as rotas ficam sob <code>/api/v1</code>
e respondem JSON em UTF-8.</p>

<h2>Autenticação</h2>
<p>Envie a chave completa no cabeçalho <code>Authorization</code> com o esquema Bearer. A chave é formada
por <code>vbpms_</code>, o prefixo da credencial (8 caracteres), um ponto e o segredo exibido uma única vez
na criação:</p>
<pre>Authorization: Bearer vbpms_{prefixo}.{segredo}</pre>
<ul>
<li>A chave age em nome da organização que a criou e só alcança os dados dessa organização.</li>
<li>Chave ausente, malformada, com segredo incorreto, revogada ou expirada: <code>401</code>, código
<code>invalid_api_key</code>.</li>
<li>Chave válida sem o escopo exigido pela rota: <code>403</code>, código <code>insufficient_scope</code>.</li>
<li>As chaves valem apenas nas rotas <code>/api/v1</code>; a API privada do aplicativo as recusa.</li>
<li>Tokens de sessão do aplicativo não são aceitos na API pública.</li>
</ul>

<h2>Escopos</h2>
<table>
<thead><tr><th>Escopo</th><th>Permite</th></tr></thead>
<tbody>
<tr><td><code>requests:read</code></td><td>Ler solicitações</td></tr>
<tr><td><code>requests:write</code></td><td>Abrir solicitações</td></tr>
<tr><td><code>tasks:read</code></td><td>Ler tarefas</td></tr>
<tr><td><code>tasks:execute</code></td><td>Executar ações de tarefas</td></tr>
</tbody>
</table>
<p>Nesta versão do servidor, apenas a listagem de solicitações está disponível; os demais escopos
já podem ser concedidos às credenciais.</p>

<h2>GET /api/v1/requests</h2>
<p>Escopo: <code>requests:read</code>. Lista as solicitações da organização, das mais recentes para as
mais antigas, 12 por página. Parâmetro <code>page</code> (a partir de 1; padrão 1).</p>
<pre>curl -H "Authorization: Bearer vbpms_{prefixo}.{segredo}" \
  "{origem}/api/v1/requests?page=1"</pre>
<p>Resposta <code>200</code>:</p>
<pre>{
  "data": [
    {
      "id": "req-…",
      "number": "CHAMADO-2027-000001",
      "application": { "id": "app-…", "name": "Reembolso" },
      "status": "running",
      "createdAt": "2027-01-03T12:00:00Z",
      "updatedAt": "2027-01-03T12:05:00Z"
    }
  ],
  "paginator": { "page": 1, "total": 1, "pages": 1, "perPage": 12 }
}</pre>
<p><code>status</code> é um de <code>running</code>, <code>completed</code>, <code>failed</code> ou
<code>cancelled</code>. Datas em UTC, no formato ISO 8601.</p>

<h2>Erros</h2>
<p>Toda falha responde <code>{ "error": { "code", "message", "fields"? } }</code>, com a mensagem em português.
Um <code>page</code> inválido responde <code>400</code> com o campo indicado em <code>fields</code>.</p>
</main>
</body>
</html>
)";

}  // namespace

// The handlers run after this function has returned, so they hold their own copy of the credential
// service and a pointer to the database, not references to locals. The database behind the context
// must therefore outlive the router.
void add_routes(http::Router& router, const app::Context& context) {
    const CredentialService credentials(context.database, context.clock);
    db::Database* database = &context.database;
    using http::Access;
    using http::Call;
    using http::Method;

    // Open to the router: the key, not a session, is checked here.
    router.add(
        Method::get, "/api/v1/requests", Access::open, [credentials, database](const Call& call) {
            // Admission comes before the page is parsed: a call with both a bad key and a bad page
            // gets 401, and nothing is read from the database for it.
            const ApiCaller caller = admit(credentials, call, Scope::requests_read);
            const http::PageWindow window = http::parse_page(call.request);
            // List and count use the same connection and the same organisation id, so the total
            // describes the list that is being paged.
            return database->read([&](db::Connection& connection) {
                // Starting from an explicit array makes a page without rows come out as [] and not
                // as null.
                json list = json::array();
                for (const PublicRequestRow& row :
                     list_requests(connection, caller.organization_id, window)) {
                    list.push_back(request_json(row));
                }
                // The paginator is built from the total alone, so the page number is set
                // afterwards from the window. With window.page 2 and no rows on it, the reply has
                // an empty "data" and "page": 2.
                json paging = http::paginator(count_requests(connection, caller.organization_id));
                paging["page"] = window.page;
                http::Reply reply;
                reply.body = http::json_text(json{{"data", list}, {"paginator", paging}});
                // The body belongs to one organisation's key, so no cache may keep it.
                reply.headers.emplace_back("Cache-Control", "no-store");
                return reply;
            });
        });

    // No admit() here: the documentation can be read without a key, and it contains no
    // organisation's data.
    router.add(Method::get, "/api/v1/docs", Access::open, [](const Call&) {
        http::Reply reply;
        reply.content_type = "text/html; charset=utf-8";
        reply.body = std::string{k_docs};
        // The policy blocks scripts, images and other loads. Inline styles are let through because
        // the page carries its CSS in a style element; a script or an external file added to the
        // page would not load without a change here.
        reply.headers = {{"Referrer-Policy", "no-referrer"},
                         {"Content-Security-Policy",
                          "default-src 'none'; style-src 'unsafe-inline'; form-action 'none'; "
                          "frame-ancestors 'none'; base-uri 'none'"}};
        return reply;
    });
}

}  // namespace public_api
