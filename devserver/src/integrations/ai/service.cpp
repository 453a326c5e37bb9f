/*
 * Validates provider and agent definitions, stores them, runs agents and reports their usage, all
 * within one organisation at a time. The read_* helpers turn a JSON body into a row while
 * gathering messages by field in one shared errors object, and read_provider and read_agent throw
 * them together at the end. The service methods then write the row in a transaction, and a
 * provider's key goes to the vault under key_identity, where test and run later look for it. run
 * loads the agent, provider and key first and hands run_agent ports that open the database briefly
 * for each use.
 */
#include "integrations/ai/service.h"

#include <cmath>
#include <set>
#include <utility>

#include "auth/checks.h"
#include "auth/crypto.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "integrations/ai/json.h"
#include "integrations/ai/schema.h"
#include "integrations/vault/redact.h"
#include "integrations/vault/store.h"

namespace integrations::ai {
namespace {

constexpr std::string_view k_test_instructions = "Teste de conexão: responda apenas \"ok\".";
constexpr std::int64_t k_test_output_tokens = 16;
// Counts bytes of the base slug; the number unique_slug may append comes on top.
constexpr std::size_t k_max_slug = 60;

const json& member(const json& object, const char* key) {
    // A missing key yields this shared null, so callers treat absent and null alike; a value that
    // is not an object has no keys and gives null too. The result points into the object, so it
    // must not be asked of a temporary.
    static const json k_null;
    const auto found = object.find(key);
    return found == object.end() ? k_null : *found;
}

// A value of another type reads as empty: the number 5 sent as a name is reported as a missing
// name.
std::string trimmed_text(const json& value) {
    return value.is_string() ? std::string{http::trim(value.get_ref<const std::string&>())}
                             : std::string{};
}

// create, update, has_secret, test and run must all build the same identity, or a stored key would
// not be found again.
vault::RecordIdentity key_identity(const ProviderRow& row) {
    return vault::RecordIdentity{row.organization_id, std::string{k_provider_secret_kind}, row.id,
                                 ""};
}

void require_admin(db::Connection& connection, const auth::Principal& caller) {
    auth::require_operation(connection, caller, auth::Operation::admin);
}

void require_either(db::Connection& connection, const auth::Principal& caller,
                    auth::Operation first, auth::Operation second) {
    if (!auth::holds_operation(connection, caller, first) &&
        !auth::holds_operation(connection, caller, second)) {
        throw http::forbidden();
    }
}

// The name is returned even when it is rejected, so that the caller can go on and report the other
// fields too; the entry in errors is what stops the request.
std::string read_name(const json& body, const char* missing, json& errors) {
    const std::string name = trimmed_text(member(body, "name"));
    if (name.empty()) {
        errors["name"] = missing;
    } else if (const std::optional<std::string> error =
                   http::name_error(name, k_max_name, http::LetterOrDigit::not_required)) {
        errors["name"] = *error;
    }
    return name;
}

// Active is the default: a missing field, null or anything other than the JSON value false leaves
// the row switched on.
bool read_active(const json& body) {
    const json& value = member(body, "active");
    return !value.is_boolean() || value.get<bool>();
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// ------------------------------------------------------------------------------------------------
// Providers

struct ProviderDefinition {
    std::string supplier;
    std::string name;
    std::optional<std::string> secret;
    std::vector<AiModel> models;
    bool active = true;
};

// The first bad model ends the reading with an empty list. That list is never stored, because the
// entry in errors makes read_provider throw.
std::vector<AiModel> read_models(const json& body, json& errors) {
    const json& value = member(body, "models");
    std::vector<AiModel> models;
    if (!value.is_array() || value.empty()) {
        errors["models"] = "Informe ao menos um modelo.";
        return models;
    }
    std::set<std::string> seen;
    for (const json& item : value) {
        if (!item.is_object()) {
            errors["models"] = "Informe o identificador de cada modelo.";
            return {};
        }
        AiModel model;
        model.id = trimmed_text(member(item, "id"));
        model.label = trimmed_text(member(item, "label"));
        // Unlike the provider's active flag, a model is off unless the body says true.
        model.enabled = member(item, "enabled") == true;
        if (model.id.empty()) {
            errors["models"] = "Informe o identificador de cada modelo.";
            return {};
        }
        // Ids that differ only in ASCII case are duplicates, so "Model-A" and "model-a" cannot
        // both be listed. The stored id keeps its case.
        if (!seen.insert(lower(model.id)).second) {
            errors["models"] = "Identificador de modelo duplicado.";
            return {};
        }
        // Both prices go through the same checks, each written through a pointer to its field. An
        // absent price keeps the field's default, and zero is accepted.
        for (const auto& [key, price] :
             {std::pair{"inputPricePer1k", &model.input_price_per_1k},
              std::pair{"outputPricePer1k", &model.output_price_per_1k}}) {
            const json& given = member(item, key);
            if (given.is_null()) {
                continue;
            }
            if (!given.is_number() || !std::isfinite(given.get<double>()) ||
                given.get<double>() < 0) {
                errors["models"] = "Informe preços maiores ou iguais a zero.";
                return {};
            }
            *price = given.get<double>();
        }
        models.push_back(std::move(model));
    }
    return models;
}

ProviderDefinition read_provider(const json& body, bool creating) {
    json errors = json::object();
    ProviderDefinition definition;
    const json& supplier = member(body, "provider");
    // The default matters for create only: update fills in the stored supplier before it calls
    // this function.
    definition.supplier = supplier.is_null() ? std::string{"openai"} : trimmed_text(supplier);
    if (definition.supplier != "openai" && definition.supplier != "anthropic") {
        errors["provider"] = "Fornecedor desconhecido: use openai ou anthropic.";
    }
    definition.name = read_name(body, "Informe o nome do provedor.", errors);
    const std::string secret = trimmed_text(member(body, "secret"));
    // A blank secret is an error for a new provider, but on an update it leaves the stored key in
    // place.
    if (!secret.empty()) {
        definition.secret = secret;
    } else if (creating) {
        errors["secret"] = "Informe a chave do fornecedor.";
    }
    definition.models = read_models(body, errors);
    definition.active = read_active(body);
    // Thrown only after every field is read, so one response names all the fields to correct.
    if (!errors.empty()) {
        throw invalid_fields(errors);
    }
    return definition;
}

// ------------------------------------------------------------------------------------------------
// Agents

struct AgentDefinition {
    AgentRow row;
    // The revision the client last saw, for the conflict check in update; none when the body has
    // none.
    std::optional<std::int64_t> revision;
};

// Accepts whole numbers written as floats: 3.0 gives 3, 3.5 gives none. Below 9e15 a double still
// holds integers exactly and the cast stays in range.
std::optional<std::int64_t> whole_number(const json& value) {
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 9e15) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

std::optional<FailureRouting> read_routing(const json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const std::string& name = value.get_ref<const std::string&>();
    if (name != "fail" && name != "error_path" && name != "human_review") {
        return std::nullopt;
    }
    return parse_routing(name);
}

// A bad entry is skipped and reading goes on. The errors share one key, so the last message found
// is the one shown, and any of them makes read_agent throw.
std::vector<AgentInput> read_inputs(const json& body, json& errors) {
    std::vector<AgentInput> inputs;
    const json& value = member(body, "inputs");
    if (value.is_null()) {
        return inputs;
    }
    if (!value.is_array()) {
        errors["inputs"] = "Informe a lista de entradas.";
        return inputs;
    }
    std::set<std::string> seen;
    for (const json& item : value) {
        AgentInput input;
        input.name = item.is_object() ? trimmed_text(member(item, "name")) : std::string{};
        if (input.name.empty()) {
            errors["inputs"] = "Informe o nome de cada entrada.";
            continue;
        }
        if (http::character_count(input.name) > k_max_input_name) {
            errors["inputs"] = "Use no máximo 60 caracteres no nome de cada entrada.";
            continue;
        }
        // Names are compared exactly, so "Valor" and "valor" are two inputs, unlike model ids.
        if (!seen.insert(input.name).second) {
            errors["inputs"] = "Já existe uma entrada com esse nome.";
            continue;
        }
        const std::string type = trimmed_text(member(item, "type"));
        // An unknown or missing type falls back to text without an error, and a missing origin
        // below falls back to "request".
        input.type = type == "number" || type == "boolean" || type == "json" ? type : "text";
        const std::string from = trimmed_text(member(item, "from"));
        if (http::character_count(from) > k_max_input_name) {
            errors["inputs"] = "Use no máximo 60 caracteres na origem de cada entrada.";
            continue;
        }
        input.from = from.empty() ? "request" : from;
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// Whatever the body leaves out keeps the default set by OnFailure, and a rejected retries value
// does not keep the routing from being checked.
OnFailure read_on_failure(const json& body, json& errors) {
    OnFailure on_failure;
    const json& value = member(body, "onFailure");
    if (value.is_null()) {
        return on_failure;
    }
    if (!value.is_object()) {
        errors["onFailure.then"] = "Informe o tratamento de falha.";
        return on_failure;
    }
    const json& retries = member(value, "retries");
    if (!retries.is_null()) {
        const std::optional<std::int64_t> count = whole_number(retries);
        // The range is built from k_max_retries but the message spells out 10, so the two have to
        // change together.
        if (!count || *count < 0 || *count > k_max_retries) {
            errors["onFailure.retries"] = "Use de 0 a 10 tentativas.";
        } else {
            on_failure.retries = *count;
        }
    }
    const json& then = member(value, "then");
    if (!then.is_null()) {
        if (const std::optional<FailureRouting> routing = read_routing(then)) {
            on_failure.then = *routing;
        } else {
            errors["onFailure.then"] = "Use human_review, error_path ou fail.";
        }
    }
    return on_failure;
}

// All messages go under "limits", a later one replacing an earlier one. Zero is accepted, and
// run_agent treats it as no cap.
Limits read_limits(const json& body, json& errors) {
    Limits limits;
    const json& value = member(body, "limits");
    if (value.is_null()) {
        return limits;
    }
    if (!value.is_object()) {
        errors["limits"] = "Informe os limites.";
        return limits;
    }
    // Token caps must be whole, so 1000.0 passes and 1000.5 is refused; the cost cap below may be
    // fractional.
    for (const auto& [key, target] : {std::pair{"maxTokensPerRun", &limits.max_tokens_per_run},
                                      std::pair{"periodTokens", &limits.period_tokens}}) {
        const json& given = member(value, key);
        if (given.is_null()) {
            continue;
        }
        const std::optional<std::int64_t> number = whole_number(given);
        if (!number || *number < 0) {
            errors["limits"] =
                "Use números inteiros maiores ou iguais a zero nos limites de tokens.";
        } else {
            *target = *number;
        }
    }
    const json& cost = member(value, "periodCost");
    if (!cost.is_null()) {
        if (!cost.is_number() || !std::isfinite(cost.get<double>()) || cost.get<double>() < 0) {
            errors["limits"] = "Use um custo maior ou igual a zero.";
        } else {
            limits.period_cost = cost.get<double>();
        }
    }
    const json& on_exceed = member(value, "onExceed");
    if (!on_exceed.is_null()) {
        if (const std::optional<FailureRouting> routing = read_routing(on_exceed)) {
            limits.on_exceed = *routing;
        } else {
            errors["limits"] = "Use human_review, error_path ou fail.";
        }
    }
    return limits;
}

// The definition in the body, checked against the organisation's providers.
AgentDefinition read_agent(db::Connection& connection, const std::string& organization_id,
                           const json& body) {
    json errors = json::object();
    AgentDefinition definition;
    AgentRow& row = definition.row;
    row.organization_id = organization_id;
    row.name = read_name(body, "Informe o nome do agente.", errors);
    row.instructions = trimmed_text(member(body, "instructions"));
    if (http::character_count(row.instructions) > k_max_instructions) {
        errors["instructions"] = "Use no máximo 8000 caracteres.";
    }
    row.provider_id = trimmed_text(member(body, "providerId"));
    row.model = trimmed_text(member(body, "model"));
    // Stays empty both when no id is given and when the id is not found. The first is a field
    // error; the second gets its own 409 at the end. The model can only be checked once the
    // provider is known.
    std::optional<ProviderRow> provider;
    if (row.provider_id.empty()) {
        errors["providerId"] = "Informe o provedor do agente.";
    } else {
        provider = ProviderRepository(connection).find(organization_id, row.provider_id);
    }
    if (row.model.empty()) {
        errors["model"] = "Informe o modelo do agente.";
    } else if (provider) {
        const AiModel* model = provider->model(row.model);
        if (model == nullptr || !model->enabled) {
            errors["model"] = "O modelo não está habilitado no provedor.";
        }
    }
    row.inputs = read_inputs(body, errors);
    const json& schema = member(body, "outputSchema");
    if (!schema.is_null()) {
        if (const std::optional<std::string> error = schema_definition_error(schema)) {
            errors["outputSchema"] = *error;
        } else {
            row.output_schema = schema;
            // An agent with a schema needs at least one input. When the inputs already have an
            // error, that more precise message is kept.
            if (row.inputs.empty() && !errors.contains("inputs")) {
                errors["inputs"] = "Informe ao menos uma entrada para o agente.";
            }
        }
    }
    row.on_failure = read_on_failure(body, errors);
    row.limits = read_limits(body, errors);
    row.active = read_active(body);
    const json& revision = member(body, "revision");
    if (!revision.is_null()) {
        definition.revision = whole_number(revision);
        if (!definition.revision) {
            errors["revision"] = "Informe a revisão como número inteiro.";
        }
    }
    // Tested before the field errors, so a body with an unknown provider and an empty name gets
    // the 409, not the 422.
    if (!row.provider_id.empty() && !provider) {
        throw http::ApiError(409, "ai_provider_missing",
                             "O provedor de IA informado não existe na organização.",
                             json{{"providerId", "Provedor de IA não encontrado."}});
    }
    if (!errors.empty()) {
        throw invalid_fields(errors);
    }
    return definition;
}

// Lower-case ASCII letters and digits between single hyphens; accented Latin letters lose
// their accents.
std::string slug_base(std::string_view name) {
    static const std::vector<std::pair<std::string_view, char>> k_accents{
        {"á", 'a'}, {"à", 'a'}, {"â", 'a'}, {"ã", 'a'}, {"ä", 'a'}, {"é", 'e'},
        {"è", 'e'}, {"ê", 'e'}, {"ë", 'e'}, {"í", 'i'}, {"ì", 'i'}, {"î", 'i'},
        {"ï", 'i'}, {"ó", 'o'}, {"ò", 'o'}, {"ô", 'o'}, {"õ", 'o'}, {"ö", 'o'},
        {"ú", 'u'}, {"ù", 'u'}, {"û", 'u'}, {"ü", 'u'}, {"ç", 'c'}, {"ñ", 'n'},
        {"Á", 'a'}, {"À", 'a'}, {"Â", 'a'}, {"Ã", 'a'}, {"É", 'e'}, {"Ê", 'e'},
        {"Í", 'i'}, {"Ó", 'o'}, {"Ô", 'o'}, {"Õ", 'o'}, {"Ú", 'u'}, {"Ç", 'c'}};
    std::string slug;
    // Marks a separator seen but not yet written. It becomes one hyphen when the next letter or
    // digit arrives, so runs collapse and none starts or ends the slug: " Análise  de Crédito!"
    // becomes "analise-de-credito".
    bool hyphen = false;
    for (std::size_t i = 0; i < name.size() && slug.size() < k_max_slug;) {
        char out = 0;
        std::size_t step = 1;
        const char c = name[i];
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out = c;
        } else if (c >= 'A' && c <= 'Z') {
            out = static_cast<char>(c - 'A' + 'a');
        } else {
            for (const auto& [accented, plain] : k_accents) {
                if (name.substr(i).starts_with(accented)) {
                    out = plain;
                    // Skips the whole matched sequence; stepping one byte would leave the second
                    // to be read as a separator, and "ação" would become "ac-a-o".
                    step = accented.size();
                    break;
                }
            }
        }
        if (out != 0) {
            if (hyphen && !slug.empty()) {
                slug.push_back('-');
            }
            hyphen = false;
            slug.push_back(out);
        } else {
            hyphen = true;
        }
        i += step;
    }
    // A name with no usable character, such as "!!!", still gets a slug.
    return slug.empty() ? std::string{"agente"} : slug;
}

// Tries the base, then -2, -3 and so on: with "triagem" and "triagem-2" taken the result is
// "triagem-3". create calls it inside the transaction that inserts the agent, so that the slug
// found free is used before the transaction ends.
std::string unique_slug(AgentRepository& agents, const std::string& organization_id,
                        std::string_view name) {
    const std::string base = slug_base(name);
    std::string slug = base;
    for (int n = 2; agents.slug_taken(organization_id, slug); ++n) {
        slug = base + "-" + std::to_string(n);
    }
    return slug;
}

// The lookup must come before the row is moved into the view, as it reads the row's ids. The
// provider name is none when the provider no longer exists.
AgentView view_of(db::Connection& connection, AgentRow row) {
    std::optional<ProviderRow> provider =
        ProviderRepository(connection).find(row.organization_id, row.provider_id);
    return AgentView{std::move(row), provider ? std::optional{provider->name} : std::nullopt};
}

}  // namespace

http::ApiError invalid_fields(json fields) {
    return http::ApiError(422, "validation_failed", "Os dados enviados precisam de correção.",
                          std::move(fields));
}

// This and the next five functions pass the filters through as given, so the caller must have set
// the organisation in them. Handing the same filters to a page and its count keeps the two in
// step.
std::vector<ProviderRow> provider_page(db::Connection& connection, const auth::Principal& caller,
                                       const ProviderFilters& filters,
                                       const http::PageWindow& window) {
    require_admin(connection, caller);
    return ProviderRepository(connection).list(filters, window);
}

std::int64_t provider_count(db::Connection& connection, const auth::Principal& caller,
                            const ProviderFilters& filters) {
    require_admin(connection, caller);
    return ProviderRepository(connection).count(filters);
}

std::vector<AgentRow> agent_page(db::Connection& connection, const auth::Principal& caller,
                                 const AgentFilters& filters, const http::PageWindow& window) {
    require_admin(connection, caller);
    return AgentRepository(connection).list(filters, window);
}

std::int64_t agent_count(db::Connection& connection, const auth::Principal& caller,
                         const AgentFilters& filters) {
    require_admin(connection, caller);
    return AgentRepository(connection).count(filters);
}

std::vector<ExecutionRow> execution_page(db::Connection& connection, const auth::Principal& caller,
                                         const ExecutionFilters& filters,
                                         const http::PageWindow& window) {
    require_admin(connection, caller);
    return ExecutionRepository(connection).list(filters, window);
}

std::int64_t execution_count(db::Connection& connection, const auth::Principal& caller,
                             const ExecutionFilters& filters) {
    require_admin(connection, caller);
    return ExecutionRepository(connection).count(filters);
}

ExecutionRow find_execution(db::Connection& connection, const auth::Principal& caller,
                            const std::string& id) {
    require_admin(connection, caller);
    // The organisation comes from the caller, not from the request, so the lookup is confined to
    // the caller's own organisation.
    std::optional<ExecutionRow> row =
        ExecutionRepository(connection).find(auth::require_organization(caller).id, id);
    if (!row) {
        throw http::not_found();
    }
    return std::move(*row);
}

bool ProviderService::has_secret(db::Connection& connection, const ProviderRow& row) const {
    return vault::SecretStore(m_services.vault).has(connection, key_identity(row));
}

ProviderView ProviderService::create(const auth::Principal& admin, const json& body) const {
    const std::string& organization_id = auth::require_organization(admin).id;
    const std::string at = db::time_text(m_services.clock());
    return m_services.database.write([&](db::Connection& connection) {
        require_admin(connection, admin);
        // The body is checked before the transaction starts, so bad input is turned down with
        // nothing to roll back.
        const ProviderDefinition definition = read_provider(body, true);
        // The count and the insert share one immediate transaction, so two creates racing for
        // the last place cannot both see a free one.
        db::Transaction transaction(connection);
        ProviderRepository providers(connection);
        // Counted with the organisation as the sole filter. The message speaks of two providers in
        // fixed text, so it depends on k_max_providers staying in line with it.
        if (providers.count(ProviderFilters{organization_id, std::nullopt, std::nullopt}) >=
            k_max_providers) {
            throw http::ApiError(409, "ai_provider_limit",
                                 "A organização já tem dois provedores de IA. Atualize um deles "
                                 "para trocar o fornecedor.");
        }
        ProviderRow row{auth::new_id("aip"),
                        organization_id,
                        definition.supplier,
                        definition.name,
                        definition.models,
                        definition.active,
                        at,
                        at};
        providers.insert(row);
        // read_provider was told a provider is being created, so a definition without a secret has
        // already thrown and the dereference holds. Row and key share the transaction: if the put
        // throws, the provider is not kept either.
        vault::SecretStore(m_services.vault)
            .put(connection, key_identity(row), *definition.secret, m_services.clock());
        transaction.commit();
        return ProviderView{std::move(row), true};
    });
}

ProviderView ProviderService::update(const auth::Principal& admin, const std::string& id,
                                     const json& body) const {
    const std::string& organization_id = auth::require_organization(admin).id;
    const std::string at = db::time_text(m_services.clock());
    return m_services.database.write([&](db::Connection& connection) {
        require_admin(connection, admin);
        ProviderRepository providers(connection);
        std::optional<ProviderRow> row = providers.find(organization_id, id);
        if (!row) {
            throw http::not_found();
        }
        // Fills in the stored supplier when the body has none. Otherwise read_provider would
        // assume openai, and an update to an anthropic provider that left the field out would be
        // refused as a change of supplier.
        json with_supplier = body;
        if (!with_supplier.contains("provider") || with_supplier["provider"].is_null()) {
            with_supplier["provider"] = row->supplier;
        }
        const ProviderDefinition definition = read_provider(with_supplier, false);
        if (definition.supplier != row->supplier) {
            throw invalid_fields(
                json{{"provider",
                      "O fornecedor não pode ser alterado depois que o provedor é cadastrado."}});
        }
        db::Transaction transaction(connection);
        row->name = definition.name;
        row->models = definition.models;
        row->active = definition.active;
        row->updated_at = at;
        providers.update(*row);
        const vault::SecretStore secrets(m_services.vault);
        if (definition.secret) {
            secrets.put(connection, key_identity(*row), *definition.secret, m_services.clock());
        }
        // Asked after the put, so a key set by this update is seen; false means the provider had
        // no key and got none.
        const bool stored = secrets.has(connection, key_identity(*row));
        transaction.commit();
        return ProviderView{std::move(*row), stored};
    });
}

json ProviderService::test(const auth::Principal& admin, const std::string& id,
                           const json& body) const {
    const std::string& organization_id = auth::require_organization(admin).id;
    // Row and key are fetched together and the read is over before the supplier is called, so a
    // slow answer does not hold the connection.
    auto [row, key] = m_services.database.read([&](db::Connection& connection) {
        require_admin(connection, admin);
        std::optional<ProviderRow> found = ProviderRepository(connection).find(organization_id, id);
        if (!found) {
            throw http::not_found();
        }
        std::optional<std::string> opened =
            vault::SecretStore(m_services.vault).open(connection, key_identity(*found));
        return std::pair{std::move(*found), std::move(opened)};
    });
    std::string model_id = trimmed_text(member(body, "model"));
    // Without a model in the body the first enabled one is tried. A model named in the body is not
    // looked up here, and one the provider does not list is still sent, at a reported cost of 0.
    if (model_id.empty() && row.first_enabled() != nullptr) {
        model_id = row.first_enabled()->id;
    }
    // Starts as a failed result with zero usage, so the early returns below only add an error.
    // They answer with a normal result rather than an HTTP error.
    json result{
        {"success", false},
        {"provider", row.supplier},
        {"model", model_id},
        {"usage",
         {{"inputTokens", 0}, {"outputTokens", 0}, {"cost", 0.0}, {"costEstimated", true}}}};
    std::vector<std::string> secrets;
    if (key) {
        secrets.push_back(*key);
    }
    const std::unique_ptr<Adapter> adapter = m_services.adapters(row.supplier);
    if (model_id.empty()) {
        result["error"] = "Nenhum modelo habilitado para testar.";
        return result;
    }
    if (!key || key->empty()) {
        result["error"] = "O provedor não tem chave gravada.";
        return result;
    }
    if (!adapter) {
        result["error"] = "O fornecedor " + row.supplier + " não é suportado.";
        return result;
    }
    // The call goes straight to the adapter: no limit is checked, no retry is made and no
    // execution row is written.
    CompletionRequest call;
    call.organization_id = organization_id;
    call.api_key = *key;
    call.model = model_id;
    call.instructions = std::string{k_test_instructions};
    call.input = json{{"teste", "conexão"}};
    call.max_output_tokens = k_test_output_tokens;
    const Completion answer = adapter->complete(call);
    const AiModel* model = row.model(model_id);
    result["usage"] = {{"inputTokens", answer.usage.input_tokens},
                       {"outputTokens", answer.usage.output_tokens},
                       {"cost", model == nullptr ? 0.0
                                                 : cost_of(*model, answer.usage.input_tokens,
                                                           answer.usage.output_tokens)},
                       {"costEstimated", true}};
    result["success"] = answer.ok();
    if (!answer.ok()) {
        // A supplier's message or reply could repeat the key, so both are redacted before they
        // leave.
        result["error"] =
            vault::redact(answer.message.empty() ? std::string{"O fornecedor recusou a chamada."}
                                                 : answer.message,
                          secrets);
    }
    if (!answer.text.empty()) {
        result["response"] = vault::redact(answer.text, secrets);
    }
    return result;
}

AgentView AgentService::create(const auth::Principal& admin, const json& body) const {
    const std::string& organization_id = auth::require_organization(admin).id;
    const std::string at = db::time_text(m_services.clock());
    return m_services.database.write([&](db::Connection& connection) {
        require_admin(connection, admin);
        AgentDefinition definition = read_agent(connection, organization_id, body);
        db::Transaction transaction(connection);
        AgentRepository agents(connection);
        AgentRow& row = definition.row;
        row.id = auth::new_id("agt");
        row.slug = unique_slug(agents, organization_id, row.name);
        // Revisions start at 1 and go up by one with each update, which is what update compares.
        row.revision = 1;
        row.created_at = at;
        row.updated_at = at;
        agents.insert(row);
        transaction.commit();
        return view_of(connection, std::move(row));
    });
}

AgentView AgentService::update(const auth::Principal& admin, const std::string& id,
                               const json& body) const {
    const std::string& organization_id = auth::require_organization(admin).id;
    const std::string at = db::time_text(m_services.clock());
    return m_services.database.write([&](db::Connection& connection) {
        require_admin(connection, admin);
        AgentRepository agents(connection);
        const std::optional<AgentRow> stored = agents.find(organization_id, id);
        if (!stored) {
            throw http::not_found();
        }
        AgentDefinition definition = read_agent(connection, organization_id, body);
        // Carries the revision read at the start of this update, so the client learns which one it
        // missed.
        const auto conflict = [&] {
            return http::ApiError(409, "revision_conflict",
                                  "O agente foi alterado por outra pessoa. Recarregue e tente "
                                  "de novo.")
                .with("revision", stored->revision);
        };
        // A client that edited revision 3 while 4 is stored is refused here. A body without a
        // revision skips this test and depends on the guarded write below.
        if (definition.revision && *definition.revision != stored->revision) {
            throw conflict();
        }
        db::Transaction transaction(connection);
        AgentRow& row = definition.row;
        // Identity and creation time come from the stored row, the rest from the body. The slug
        // stays as created, so a rename does not alter it.
        row.id = stored->id;
        row.slug = stored->slug;
        row.created_at = stored->created_at;
        row.updated_at = at;
        row.revision = stored->revision + 1;
        // The update applies only where the stored revision is still the one read above; false
        // means that another write came in between.
        if (!agents.update(row, stored->revision)) {
            throw conflict();
        }
        transaction.commit();
        return view_of(connection, std::move(row));
    });
}

AgentView AgentService::get(const auth::Principal& caller, const std::string& id) const {
    const std::string& organization_id = auth::require_organization(caller).id;
    return m_services.database.read([&](db::Connection& connection) {
        require_either(connection, caller, auth::Operation::admin, auth::Operation::model);
        std::optional<AgentRow> row = AgentRepository(connection).find(organization_id, id);
        if (!row) {
            throw http::not_found();
        }
        return view_of(connection, std::move(*row));
    });
}

std::vector<AgentRow> AgentService::options(const auth::Principal& caller,
                                            const std::optional<std::string>& q) const {
    const std::string& organization_id = auth::require_organization(caller).id;
    return m_services.database.read([&](db::Connection& connection) {
        require_either(connection, caller, auth::Operation::admin, auth::Operation::model);
        AgentRepository agents(connection);
        const AgentFilters filters{organization_id, q, std::nullopt, true};
        // The number of matches serves as the page size, so the first page holds the full list.
        return agents.list(filters, http::PageWindow{1, agents.count(filters), 0});
    });
}

std::optional<RunOutcome> AgentRunService::run(const Call& call) const {
    RunRequest request;
    // Everything the run needs is loaded in one read, which ends before the provider is called.
    const bool found = m_services.database.read([&](db::Connection& connection) {
        std::optional<AgentRow> agent =
            AgentRepository(connection).find(call.organization_id, call.agent_id);
        // A missing or inactive agent gives no outcome and leaves no execution row. A missing
        // provider is different: it goes on to run_agent, which records it as a failed execution.
        if (!agent || !agent->active) {
            return false;
        }
        request.provider =
            ProviderRepository(connection).find(call.organization_id, agent->provider_id);
        if (request.provider) {
            request.api_key = vault::SecretStore(m_services.vault)
                                  .open(connection, key_identity(*request.provider));
        }
        request.agent = std::move(*agent);
        return true;
    });
    if (!found) {
        return std::nullopt;
    }
    // Input that is not an object, such as a list, is replaced by an empty object.
    request.input = call.input.is_object() ? call.input : json::object();
    request.request_id = call.request_id;
    request.request_number = call.request_number;
    // Kept in a local because run_agent borrows the raw pointer. With no provider, or no adapter
    // for its supplier, the pointer is null and run_agent records a configuration error.
    const std::unique_ptr<Adapter> adapter =
        request.provider ? m_services.adapters(request.provider->supplier) : nullptr;
    db::Database& database = m_services.database;
    // Each port opens its own short read or write, so none spans the provider call, and a recorded
    // attempt is stored before the next attempt's usage is read. The functions capture locals and
    // the call by reference, so they must not outlive this method.
    const RunPorts ports{
        [&](const std::string& agent_id, const std::string& from, const std::string& to) {
            return database.read([&](db::Connection& connection) {
                return ExecutionRepository(connection)
                    .usage(call.organization_id, agent_id, from, to);
            });
        },
        [&](const ExecutionRow& row) {
            database.write(
                [&](db::Connection& connection) { ExecutionRepository(connection).insert(row); });
        },
        m_services.clock, [] { return auth::new_id("aex"); }};
    return run_agent(adapter.get(), request, ports);
}

json usage_report(db::Connection& connection, const auth::Principal& caller,
                  const ExecutionFilters& filters, db::Clock::time_point now) {
    require_either(connection, caller, auth::Operation::admin, auth::Operation::reports);
    ExecutionRepository executions(connection);
    json rows = json::array();
    for (const UsageRow& row : executions.usage_by_agent(filters)) {
        rows.push_back({{"key", row.agent_id},
                        {"label", row.agent_name},
                        {"executions", row.executions},
                        {"inputTokens", row.input_tokens},
                        {"outputTokens", row.output_tokens},
                        {"cost", row.cost},
                        {"estimated", row.estimated}});
    }
    // A cap belongs to a single agent, so defaults are reported when the filters name none or the
    // agent is not found.
    Limits limits;
    if (filters.agent_id) {
        if (const std::optional<AgentRow> agent =
                AgentRepository(connection).find(filters.organization_id, *filters.agent_id)) {
            limits = agent->limits;
        }
    }
    // The used figures cover the current UTC day whatever the filters select, because that is the
    // period the caps are checked against; the rows above follow the filters.
    const auto [from, to] = utc_day_of(now);
    const PeriodUsage used = executions.usage(filters.organization_id, filters.agent_id,
                                              db::time_text(from), db::time_text(to));
    return json{{"rows", std::move(rows)},
                {"limits",
                 {{"periodTokens", limits.period_tokens},
                  {"periodCost", limits.period_cost},
                  {"period", "day"},
                  {"used",
                   {{"inputTokens", used.input_tokens},
                    {"outputTokens", used.output_tokens},
                    {"tokens", used.input_tokens + used.output_tokens},
                    {"cost", used.cost}}}}}};
}

}  // namespace integrations::ai
