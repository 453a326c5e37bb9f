/*
 * Runs one connector operation against an outside service and records what happened. It reads the
 * connector, operation and credentials in one database read, refuses calls that must not go out,
 * sends the request, and stores a redacted execution row in a separate write. Failures of the
 * outside call become part of that row, whereas refusals are thrown and leave no row. A write
 * whose outcome is unknown is never sent again; a second operation is called to ask whether it was
 * applied. OAuth tokens are shared between runs through a mutex-guarded cache for the whole
 * process.
 */
#include "integrations/connectors/runner.h"

#include <sodium.h>

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "auth/crypto.h"
#include "db/clock.h"
#include "http/errors.h"
#include "integrations/connectors/service.h"
#include "integrations/vault/redact.h"

namespace integrations::connectors {
namespace {

using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

// Access tokens of client-credential grants, per organisation, connector, environment and
// credential, until 30 seconds before they expire on the server's clock.
class TokenCache {
  public:
    // Returns a copy, so the caller can use the token after the lock is released and the entry
    // erased. An expired entry is removed when it is looked up; nothing sweeps the others.
    std::optional<std::string> find(const std::string& key, db::Clock::time_point now) {
        const std::lock_guard lock(m_mutex);
        const auto found = m_tokens.find(key);
        if (found == m_tokens.end()) {
            return std::nullopt;
        }
        // The limit itself counts as expired: an entry valid until 12:00:00 is no longer returned
        // at 12:00:00.
        if (now >= found->second.valid_until) {
            m_tokens.erase(found);
            return std::nullopt;
        }
        return found->second.token;
    }

    // An entry with the same key is overwritten, so when two runs fetch a token at once the later
    // one stays.
    void keep(const std::string& key, std::string token, db::Clock::time_point valid_until) {
        const std::lock_guard lock(m_mutex);
        // Bounded: a server with many connectors drops the whole cache rather than grow.
        if (m_tokens.size() >= 4096) {
            // Tested before the insert, so the map never holds more than 4096 entries: with 4096
            // present, the next call leaves exactly one. A dropped token costs only another token
            // request.
            m_tokens.clear();
        }
        m_tokens[key] = Entry{std::move(token), valid_until};
    }

  private:
    struct Entry {
        std::string token;
        db::Clock::time_point valid_until;
    };
    // Guards m_tokens; both methods hold it from start to end, and neither does network work under
    // it.
    std::mutex m_mutex;
    std::map<std::string, Entry> m_tokens;
};

// A function-local static, because a Call lives for a single run and could not carry tokens over
// to the next. The language makes its first initialization thread-safe.
TokenCache& token_cache() {
    static TokenCache cache;
    return cache;
}

// Taken off the lifetime so that a token is not handed out just before it expires, while the
// request using it is still under way.
constexpr std::chrono::seconds k_token_margin{30};
// Applies to the token request alone and comes on top of the operation's own timeout.
constexpr std::chrono::milliseconds k_token_timeout{10000};

// Encodes one value for a form body, byte by byte: "a b&c" becomes "a+b%26c", where & is 0x26 and
// gives the digits 2 and 6. Without it, an & or = inside a client secret would be read as a field
// separator.
std::string form_encode(std::string_view text) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Unsigned, because std::isalnum is undefined for negative values and the nibble lookups
        // below need an index from 0 to 15.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += k_hex[byte >> 4];
            out += k_hex[byte & 0x0F];
        }
    }
    return out;
}

// Sodium's length counts a terminating NUL, which must come off or it would end up inside the
// header. For "a:b" the buffer is 5 long and the result is the 4 characters "YTpi".
std::string base64(std::string_view text) {
    std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// A list of name and value pairs rather than an object, so that order and repeated header names
// survive.
json headers_json(const outbound::HeaderList& headers) {
    json list = json::array();
    for (const auto& [name, value] : headers) {
        list.push_back(json{{"name", name}, {"value", value}});
    }
    return list;
}

// A body as JSON when it parses, else as its text; null when empty.
json body_json(const std::string& body) {
    if (body.empty()) {
        return nullptr;
    }
    // The false argument makes the parser return a discarded value instead of throwing, so text
    // such as "oops" is kept as a JSON string.
    json parsed = json::parse(body, nullptr, false);
    return parsed.is_discarded() ? json(body) : parsed;
}

json error_json(std::string_view code, std::string_view message) {
    return json{{"code", code}, {"message", message}};
}

// Everything one attempt at one operation produced.
struct Attempt {
    // Filled before anything is sent, so a failed attempt still shows what was meant to go out.
    json request = json::object();
    json response = nullptr;
    json output = nullptr;
    json error = nullptr;  // {code, message} when it failed
    // A timeout or a broken connection: the request may have arrived.
    bool outcome_unknown = false;
    // Tokens are not among the stored credential values, so they are collected here for run to
    // redact as well.
    std::vector<std::string> tokens;  // access tokens obtained, for redaction
};

// The result of the single database read. It holds copies, so no connection is needed while the
// outside calls run.
struct Loaded {
    ConnectorRow connector;
    OperationRow operation;
    std::optional<OperationRow> verification;
    std::optional<json> credential;  // of the environment called
    // Taken from the credentials of both environments, not just the one called.
    std::vector<std::string> secrets;
};

// Sends operations of one connector in one environment. It keeps no state between attempts, so run
// uses the same object for the write and for its verification.
class Call {
  public:
    Call(const app::Context& context, const Loaded& loaded, std::string environment)
        : m_context(context), m_loaded(loaded), m_environment(std::move(environment)) {}

    // Fills the template, adds authentication, sends, and maps the answer to outputs. An input
    // that does not fit the template is thrown, because nothing was sent; every later failure
    // handled here is returned in error.
    Attempt attempt(const OperationRow& operation, const json& inputs) const {
        Attempt out;
        const EnvironmentRow& environment = m_loaded.connector.environment(m_environment);
        const std::string& type = environment.auth_type;
        // An empty object stands in for a missing credential so that the value() lookups below
        // work on an object.
        const json credential = m_loaded.credential.value_or(json::object());
        // Settled before the template is filled because fill_request takes the name of the header
        // used for authentication; it stays empty when there is none. An apiKey credential without
        // a headerName uses X-API-Key.
        std::string auth_header;
        if (type == "basic" || type == "bearer" || type == "oauth2") {
            auth_header = "Authorization";
        } else if (type == "apiKey") {
            auth_header = credential.value("headerName", std::string{});
            if (auth_header.empty()) {
                auth_header = "X-API-Key";
            }
        }
        FilledRequest filled;
        try {
            filled = fill_request(operation.request_template(), inputs, environment.base_url,
                                  auth_header);
        } catch (const ConnectorError& error) {
            // Errors tied to particular fields are passed on as they are; one without fields is
            // reported under "inputs".
            if (!error.fields().is_null() && !error.fields().empty()) {
                throw validation_failed(error.fields());
            }
            throw validation_failed(json{{"inputs", error.what()}});
        }
        outbound::Request request;
        request.organization_id = m_loaded.connector.organization_id;
        request.method = operation.method;
        request.url = filled.url;
        request.timeout = std::chrono::milliseconds{operation.timeout_ms};
        request.headers.emplace_back("Accept", "application/json");
        for (const Pair& header : filled.headers) {
            request.headers.emplace_back(header.name, header.value);
        }
        // The content type is set only along with a body, so a request without one does not
        // announce JSON.
        if (filled.body) {
            request.body = filled.body->dump();
            request.headers.emplace_back("Content-Type", "application/json");
        }
        if (type == "basic") {
            request.headers.emplace_back(
                "Authorization",
                "Basic " + base64(credential.value("username", std::string{}) + ":" +
                                  credential.value("password", std::string{})));
        } else if (type == "bearer") {
            request.headers.emplace_back("Authorization",
                                         "Bearer " + credential.value("token", std::string{}));
        } else if (type == "apiKey") {
            request.headers.emplace_back(auth_header, credential.value("key", std::string{}));
        }
        // Recorded before the token is fetched, so a token failure still leaves method, URL,
        // headers and body in the execution. The values are unredacted at this point; run redacts
        // them before storing.
        out.request = json{{"method", request.method},
                           {"url", request.url},
                           {"headers", headers_json(request.headers)},
                           {"body", body_json(request.body)}};
        if (type == "oauth2") {
            std::string message;
            const std::optional<std::string> token = oauth_token(credential, message);
            if (!token) {
                // outcome_unknown stays false even if the token request timed out: the operation
                // itself was never sent, so a write ends as a plain error and needs no
                // verification.
                out.error = error_json("oauth_token_failed", message);
                return out;
            }
            out.tokens.push_back(*token);
            request.headers.emplace_back("Authorization", "Bearer " + *token);
            // The headers were recorded before the token existed, so they are rebuilt to include
            // it.
            out.request["headers"] = headers_json(request.headers);
        }

        const outbound::Result result = m_context.outbound.send(request);
        if (!result.ok()) {
            const outbound::Failure& failure = result.failure();
            out.error = error_json(outbound::code_name(failure.code), failure.message);
            // Only these two failures leave open whether the service received the request; any
            // other failure code counts as a definite error.
            out.outcome_unknown = failure.code == outbound::FailureCode::timeout ||
                                  failure.code == outbound::FailureCode::network_error;
            return out;
        }
        const outbound::Answer& answer = result.answer();
        const json body = body_json(answer.body);
        out.response = json{{"statusCode", answer.status},
                            {"headers", headers_json(answer.headers)},
                            {"body", body}};
        // The response is already stored above, so the error body stays available in the execution
        // while output remains null.
        if (answer.status >= 400) {
            out.error = error_json(
                "http_error", "O serviço respondeu HTTP " + std::to_string(answer.status) + ".");
            return out;
        }
        // body_json returns a string for text that is not JSON, so a string means unparsed. A body
        // that is itself just a JSON string is treated the same way.
        const bool parsed = !answer.body.empty() && !body.is_string();
        if (!operation.outputs.empty() && !parsed) {
            out.error = error_json("output_invalid", "A resposta não é JSON.");
            return out;
        }
        try {
            // Without declared outputs the whole body becomes the output, text or null included;
            // with them, only the mapped values are kept.
            out.output = operation.outputs.empty() ? body : map_outputs(operation.outputs, body);
        } catch (const ConnectorError& error) {
            json described = error_json("output_invalid", error.what());
            if (!error.fields().is_null()) {
                described["fields"] = error.fields();
            }
            out.error = std::move(described);
        }
        return out;
    }

  private:
    // Returns a cached token or requests a new one. On failure it returns nothing and puts the
    // reason in message, which is left untouched otherwise.
    std::optional<std::string> oauth_token(const json& credential, std::string& message) const {
        // The digest of the credential is part of the key, so changing a secret or scope misses
        // the old token at once without any explicit clearing. Keys in a json object are sorted,
        // so equal credentials dump to the same text.
        const std::string key = m_loaded.connector.organization_id + "\n" + m_loaded.connector.id +
                                "\n" + m_environment + "\n" +
                                auth::hex(auth::sha256(credential.dump()));
        // Read before the request goes out, so the lifetime counts from slightly before the token
        // was issued and the cache errs towards expiring early.
        const db::Clock::time_point now = m_context.clock();
        if (std::optional<std::string> cached = token_cache().find(key, now)) {
            return cached;
        }
        outbound::Request request;
        request.organization_id = m_loaded.connector.organization_id;
        request.method = "POST";
        request.url = credential.value("tokenUrl", std::string{});
        request.timeout = k_token_timeout;
        request.headers = {{"Accept", "application/json"},
                           {"Content-Type", "application/x-www-form-urlencoded"}};
        request.body =
            "grant_type=client_credentials&client_id=" +
            form_encode(credential.value("clientId", std::string{})) +
            "&client_secret=" + form_encode(credential.value("clientSecret", std::string{}));
        // The scope parameter is left out altogether when empty, not sent as an empty value.
        if (const std::string scope = credential.value("scope", std::string{}); !scope.empty()) {
            request.body += "&scope=" + form_encode(scope);
        }
        const outbound::Result result = m_context.outbound.send(request);
        if (!result.ok()) {
            message = "Não foi possível obter o token OAuth: " + result.failure().message;
            return std::nullopt;
        }
        if (result.answer().status >= 400) {
            message = "O servidor de token OAuth respondeu HTTP " +
                      std::to_string(result.answer().status) + ".";
            return std::nullopt;
        }
        const json answer = json::parse(result.answer().body, nullptr, false);
        // The order matters: a body that failed to parse is not an object and stops here, and
        // indexing a const json with an absent key is undefined, so contains comes first.
        if (!answer.is_object() || !answer.contains("access_token") ||
            !answer["access_token"].is_string() ||
            answer["access_token"].get<std::string>().empty()) {
            message = "O servidor de token OAuth não devolveu access_token.";
            return std::nullopt;
        }
        std::string token = answer["access_token"].get<std::string>();
        // Without a positive number here the token is still returned and used, but not cached, so
        // the next attempt requests a new one.
        const json expires = answer.value("expires_in", json(nullptr));
        if (expires.is_number() && expires.get<double>() > 0) {
            const auto lifetime =
                std::chrono::seconds{static_cast<std::int64_t>(expires.get<double>())};
            // A lifetime of 3600 seconds is cached for 3570; one of 30 or less is not cached,
            // since its entry would already be expired.
            if (lifetime > k_token_margin) {
                token_cache().keep(key, token, now + lifetime - k_token_margin);
            }
        }
        return token;
    }

    // Both references must outlive this object; in run, loaded is declared before the call for
    // that reason.
    const app::Context& m_context;
    const Loaded& m_loaded;
    std::string m_environment;
};

// There is no default label, so a compiler can warn when a new status is not handled; any other
// value falls through to "error".
std::string_view status_text(CallStatus status) {
    switch (status) {
        case CallStatus::success:
            return "success";
        case CallStatus::uncertain:
            return "uncertain";
        case CallStatus::error:
            break;
    }
    return "error";
}

// The inputs the operation declares, from the given ones.
json declared_inputs(const OperationRow& operation, const json& inputs) {
    json out = json::object();
    if (!inputs.is_object()) {
        return out;
    }
    // Inputs that were not given are left out rather than set to null. A write given id and
    // amount, verified by an operation that declares only id, passes on just id.
    for (const InputSpec& input : operation.inputs) {
        if (const auto found = inputs.find(input.name); found != inputs.end()) {
            out[input.name] = *found;
        }
    }
    return out;
}

}  // namespace

// Goes through load, refusals, attempt, optional verification and insert, in that order. A refusal
// throws before anything is sent; once the attempt is over, its failure is reported through the
// returned status and row.
CallOutcome ConnectorRunner::run(const std::string& organization_id,
                                 const std::string& operation_id, const std::string& environment,
                                 const json& inputs, const CallOrigin& origin) const {
    // Must come before any use of the name, because ConnectorRow::environment gives production for
    // an unknown one.
    if (environment != "homolog" && environment != "production") {
        throw validation_failed(json{{"environment", "Use homolog ou production."}});
    }
    const vault::SecretStore secrets(m_context->vault);
    Loaded loaded = m_context->database.read([&](db::Connection& connection) {
        ConnectorRepository repository(connection);
        std::optional<OperationRow> operation =
            repository.find_operation(organization_id, operation_id);
        // A missing operation and a missing connector end in the same 404, and both lookups are
        // limited to the organization.
        std::optional<ConnectorRow> connector =
            operation ? repository.find(organization_id, operation->connector_id) : std::nullopt;
        if (!operation || !connector) {
            throw http::ApiError(404, "not_found", "Operação de conector não encontrada.");
        }
        Loaded out{*connector, *operation, std::nullopt, std::nullopt, {}};
        // May stay empty when the named operation no longer exists; that does not stop the write
        // and matters only if its outcome is unknown.
        if (operation->is_write && operation->verify_operation_id) {
            out.verification =
                repository.find_operation(organization_id, *operation->verify_operation_id);
        }
        // Both credentials are opened although one is used, because an outside service may echo a
        // value that belongs to the other environment.
        for (const char* name : k_environments) {
            const std::optional<std::string> plain =
                secrets.open(connection, secret_identity(*connector, name));
            if (!plain) {
                continue;
            }
            // A credential that is not a JSON object is skipped as if absent, so calling that
            // environment ends in credential_missing below.
            json credential = json::parse(*plain, nullptr, false);
            if (!credential.is_object()) {
                continue;
            }
            // Collected before the credential is moved into out, which would leave nothing to
            // read.
            for (std::string& value : secret_values(credential)) {
                out.secrets.push_back(std::move(value));
            }
            if (name == environment) {
                out.credential = std::move(credential);
            }
        }
        return out;
    });
    const ConnectorRow& connector = loaded.connector;
    const OperationRow& operation = loaded.operation;
    if (!connector.active) {
        throw http::ApiError(409, "connector_inactive",
                             "O conector “" + connector.name + "” está inativo.");
    }
    // Applies to tests only: the same write passes in homolog, or in production when it comes from
    // a request.
    if (origin.source == CallSource::test && environment == "production" && operation.is_write) {
        throw http::ApiError(409, "production_write_refused",
                             "Operações de escrita não podem ser testadas em produção; a "
                             "requisição externa não foi enviada.");
    }
    // Stops before sending, since the attempt would otherwise go out with empty authentication
    // values.
    if (connector.environment(environment).auth_type != "none" && !loaded.credential) {
        throw http::ApiError(409, "credential_missing",
                             "O ambiente " + environment + " do conector “" + connector.name +
                                 "” não tem credencial cadastrada; nada foi enviado.");
    }
    if (const json fields =
            check_inputs(operation.inputs, inputs.is_null() ? json::object() : inputs);
        !fields.empty()) {
        throw validation_failed(fields);
    }

    const Call call(*m_context, loaded, environment);
    // The steady clock measures the duration because it is unaffected by clock changes; the
    // context's clock gives the time that is recorded.
    const auto started = SteadyClock::now();
    const db::Clock::time_point at = m_context->clock();
    Attempt attempt = call.attempt(operation, inputs);
    CallStatus status = attempt.error.is_null() ? CallStatus::success : CallStatus::error;
    json verification = nullptr;
    // Grows with the tokens of each attempt, so it is complete only after verification, and
    // redaction has to wait until then.
    std::vector<std::string> known = loaded.secrets;
    known.insert(known.end(), attempt.tokens.begin(), attempt.tokens.end());

    // A read with an unknown outcome stays a plain error, since repeating it changes nothing.
    if (operation.is_write && attempt.outcome_unknown) {
        // Sending the write again could apply it twice; ask the service what happened instead.
        status = CallStatus::uncertain;
        verification = json{{"operationId", operation.verify_operation_id.value_or("")}};
        // The check is sent with this connector's base URL and credential, so an operation that
        // has since moved to another connector must not be used.
        if (loaded.verification && loaded.verification->connector_id == connector.id &&
            is_verification_operation(*loaded.verification)) {
            const OperationRow& check = *loaded.verification;
            verification["operationName"] = check.name;
            try {
                Attempt checked = call.attempt(check, declared_inputs(check, inputs));
                known.insert(known.end(), checked.tokens.begin(), checked.tokens.end());
                verification["request"] = checked.request;
                verification["response"] = checked.response;
                verification["output"] = checked.output;
                if (!checked.error.is_null()) {
                    verification["error"] = checked.error;
                }
                const std::string flag = verification_output(check);
                // A failed check, a non-object output or an absent flag all become null, which
                // leaves the status uncertain.
                const json value = checked.error.is_null() && checked.output.is_object()
                                       ? checked.output.value(flag, json(nullptr))
                                       : json(nullptr);
                if (value.is_boolean()) {
                    // Only a boolean settles the matter: true makes the write a success, false
                    // makes it an error that keeps the original failure message.
                    status = value.get<bool>() ? CallStatus::success : CallStatus::error;
                    verification["verified"] = value.get<bool>();
                }
            } catch (const http::ApiError& refused) {
                verification["error"] = error_json(refused.code(), refused.message());
            }
        } else {
            verification["error"] = error_json("verification_missing",
                                               "A operação de verificação não está disponível.");
        }
        // The write's own answer was lost, so the check's output stands in for it and the timeout
        // or network error is cleared.
        if (status == CallStatus::success) {
            attempt.output = verification.value("output", json(nullptr));
            attempt.error = nullptr;
        } else if (status == CallStatus::uncertain) {
            // Wraps the original failure message in parentheses, so the reason for the doubt is
            // kept under the new code.
            attempt.error = error_json("uncertain_write",
                                       "Não foi possível confirmar se a gravação foi aplicada (" +
                                           attempt.error.value("message", std::string{}) +
                                           "); ela não foi reenviada e precisa de conferência.");
        }
    }
    // Covers the token request and the verification too, not just the operation.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);

    ExecutionRow row;
    row.id = auth::new_id("cex");
    row.organization_id = organization_id;
    row.connector_id = connector.id;
    row.operation_id = operation.id;
    row.operation_name = operation.name;
    row.environment = environment;
    row.status = std::string{status_text(status)};
    row.attempt = origin.attempt;
    row.at = db::time_text(at);
    row.duration_ms = elapsed.count();
    row.source = origin.source == CallSource::test ? "test" : "request";
    row.request_id = origin.request_id;
    row.element_id = origin.element_id;
    // Each JSON part is redacted with the full list before the row is stored, and the same row is
    // returned, so callers see what was saved.
    row.request = vault::redact(attempt.request, known);
    row.response = vault::redact(attempt.response, known);
    row.output = vault::redact(attempt.output, known);
    row.error = vault::redact(attempt.error, known);
    row.verification = vault::redact(verification, known);
    // A write of its own, opened after the outside calls are over, so slow services do not hold up
    // the database.
    m_context->database.write(
        [&](db::Connection& connection) { ConnectorRepository(connection).insert_execution(row); });
    return CallOutcome{status, std::move(row)};
}

}  // namespace integrations::connectors
