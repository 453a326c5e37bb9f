/*
 * Manages an organisation's connectors, their operations and the credential kept for each
 * environment, and reads the recorded executions. Methods that take a Principal pass
 * organization_allowed before they touch stored data; changes then run inside one database write.
 * Request bodies go through helpers that fill a row and gather messages in a JSON object keyed by
 * field path, so one 422 can report several fields together. Credentials live in the secret store
 * under secret_identity, apart from the connector row, and leave this code only as a mask. Write
 * operations are tied to a read operation that verifies them, and saving or deleting an operation
 * keeps that tie usable.
 */
#include "integrations/connectors/service.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "auth/checks.h"
#include "auth/crypto.h"
#include "db/clock.h"
#include "http/json_body.h"

namespace integrations::connectors {
namespace {

using nlohmann::json;

// Stands for the hidden part of a credential. Its width is fixed, so a mask does not tell how long
// the secret is.
constexpr std::string_view k_dots = "••••";

// Stored and compared exactly as spelled here. A new type also needs a branch in
// credential_fields, or put_secret would refuse every key sent for it, and one in credential_mask,
// or its mask would stay empty.
const std::vector<std::string> k_auth_types = {"none", "basic", "bearer", "apiKey", "oauth2"};
// Upper case only: saved_operation trims and upper-cases the given method before it looks here, so
// " get " is accepted as GET.
const std::vector<std::string> k_methods = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"};

// One key of the credential object that put_secret accepts for an authentication type. A required
// key that is absent, null or empty is an error; an optional one is simply left out of what is
// stored. The names point at string literals, so copies of the struct stay valid.
struct CredentialField {
    const char* name;
    bool required;
    bool secret;
};

// The whole set of keys a type may have: put_secret refuses keys outside it. "none" and unknown
// types give an empty list.
std::vector<CredentialField> credential_fields(std::string_view type) {
    if (type == "basic") {
        return {{"username", true, false}, {"password", true, true}};
    }
    if (type == "bearer") {
        return {{"token", true, true}};
    }
    if (type == "apiKey") {
        return {{"key", true, true}, {"headerName", false, false}};
    }
    if (type == "oauth2") {
        return {{"clientId", true, false},
                {"clientSecret", true, true},
                {"tokenUrl", true, false},
                {"scope", false, false}};
    }
    return {};
}

// saved_operation marks these methods as writes whatever the body says, which makes a verification
// operation mandatory for them. GET and HEAD become writes only when the body declares it.
bool is_write_method(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold for bytes above 0x7F.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A URL-safe name: ASCII letters and digits, accents dropped, other runs as one "-".
std::string slug_of(std::string_view name) {
    // Keys are UTF-8 sequences of more than one byte, so they are compared as text and not as
    // single chars. The plain letters are already lower case, since they go into the slug as they
    // are.
    static const std::vector<std::pair<std::string_view, char>> k_letters = {
        {"á", 'a'}, {"à", 'a'}, {"â", 'a'}, {"ã", 'a'}, {"ä", 'a'}, {"é", 'e'}, {"ê", 'e'},
        {"è", 'e'}, {"ë", 'e'}, {"í", 'i'}, {"ì", 'i'}, {"î", 'i'}, {"ï", 'i'}, {"ó", 'o'},
        {"ò", 'o'}, {"ô", 'o'}, {"õ", 'o'}, {"ö", 'o'}, {"ú", 'u'}, {"ù", 'u'}, {"û", 'u'},
        {"ü", 'u'}, {"ç", 'c'}, {"ñ", 'n'}, {"Á", 'a'}, {"À", 'a'}, {"Â", 'a'}, {"Ã", 'a'},
        {"É", 'e'}, {"Ê", 'e'}, {"Í", 'i'}, {"Ó", 'o'}, {"Ô", 'o'}, {"Õ", 'o'}, {"Ú", 'u'},
        {"Ü", 'u'}, {"Ç", 'c'}, {"Ñ", 'n'}};
    // A separator is not written when met but remembered in `dash`, and written only before the
    // next letter. Runs thus give one "-" and the slug has none at either end: "  API -- São
    // Paulo!" becomes "api-sao-paulo".
    std::string slug;
    bool dash = false;
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        char letter = 0;
        std::size_t length = 1;
        if (std::isalnum(c) != 0) {
            letter = static_cast<char>(std::tolower(c));
        } else if (c >= 0x80) {
            // The lead byte gives the length of the UTF-8 character, so one without an entry in
            // the table is skipped whole and acts as a separator: "Łódź" gives "od", its first and
            // last letters being dropped.
            length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            for (const auto& [accented, plain] : k_letters) {
                if (name.substr(i, accented.size()) == accented) {
                    letter = plain;
                    length = accented.size();
                    break;
                }
            }
        }
        // A character cut off at the end of the name can move i past the size; the loop condition
        // tests for less than, so it still ends there.
        i += length;
        if (letter == 0) {
            // Stays false while the slug is empty, which is what keeps a leading "-" out.
            dash = !slug.empty();
            continue;
        }
        if (dash) {
            slug += '-';
            dash = false;
        }
        slug += letter;
        // Tested after the letter is added, so a pending "-" at 59 characters can bring the slug
        // to 61. The number that create may append for uniqueness comes on top of that.
        if (slug.size() >= 60) {
            break;
        }
    }
    // A name with no usable letter or digit, such as "!!!", still needs a slug, so it gets this
    // fixed one; create then numbers repeated ones.
    return slug.empty() ? "conector" : slug;
}

// Gate shared by the service's methods: the caller needs an organisation and the permission for
// integrations. Neither result is tested here, so a refusal can only leave as an exception, and
// code after the call may rely on both.
const auth::OrganizationRecord& organization_allowed(db::Connection& connection,
                                                     const auth::Principal& caller) {
    const auth::OrganizationRecord& organization = auth::require_organization(caller);
    auth::require_operation(connection, caller, auth::Operation::integrations);
    return organization;
}

// environment_of and view treat names other than "homolog" as production, so a name that comes
// from a request has to pass here first.
bool valid_environment(std::string_view environment) {
    return environment == "homolog" || environment == "production";
}

// Returns a reference into `row`, so writing through it changes the row. An unknown name selects
// production; callers pass names from k_environments.
EnvironmentRow& environment_of(ConnectorRow& row, std::string_view name) {
    return name == "homolog" ? row.homolog : row.production;
}

// A trimmed text member: the message when it is not a text or is out of its bounds.
std::optional<std::string> text_member(const json& object, const std::string& name, json& fields,
                                       const std::string& field, std::size_t max_characters,
                                       bool required, std::string_view missing) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) {
        if (required) {
            fields[field] = missing;
        }
        // An absent optional member counts as the empty text, not as a failure. For a description
        // this means that leaving it out of an update clears the stored one. nullopt is kept for
        // the cases where a message was written to `fields`.
        return required ? std::nullopt : std::optional<std::string>{""};
    }
    if (!found->is_string()) {
        fields[field] = "Informe um texto.";
        return std::nullopt;
    }
    // Trimmed before the two checks below, so a required text made of blanks counts as missing and
    // outer blanks do not use up the limit.
    const std::string text{http::trim(found->get<std::string>())};
    if (required && text.empty()) {
        fields[field] = missing;
        return std::nullopt;
    }
    // Counts characters rather than bytes, so accented letters do not shorten the permitted
    // length.
    if (http::character_count(text) > max_characters) {
        fields[field] = "Use no máximo " + std::to_string(max_characters) + " caracteres.";
        return std::nullopt;
    }
    return text;
}

// The name and description, the active flag and the environments of a connector body, over
// `row` (the stored connector, or a new one).
void read_connector_body(const json& body, ConnectorRow& row, const outbound::Client& client,
                         bool creating) {
    // Messages collect here and are thrown together at the end. By then `row` may hold some new
    // values and some old ones, so callers pass a local row and write it only if this returns.
    json fields = json::object();
    if (auto name = text_member(body, "name", fields, "name", k_max_name, true,
                                "Informe o nome do conector.")) {
        if (auto error = http::name_error(*name, k_max_name)) {
            fields["name"] = *error;
        } else {
            row.name = *name;
        }
    }
    if (auto description =
            text_member(body, "description", fields, "description", k_max_description, false, "")) {
        row.description = *description;
    }
    // Unlike the description, an omitted or null flag leaves the stored value alone on an update;
    // only a new connector gets the default of true.
    if (const auto active = body.find("active"); active != body.end() && !active->is_null()) {
        if (active->is_boolean()) {
            row.active = active->get<bool>();
        } else {
            fields["active"] = "Informe true ou false.";
        }
    } else if (creating) {
        row.active = true;
    }
    const auto environments = body.find("environments");
    if (environments == body.end() || !environments->is_object()) {
        fields["environments"] = "Informe os ambientes homolog e production.";
    } else {
        // Unknown environment names are reported instead of ignored, so a misspelled key shows up
        // next to the message for the one it was meant to be.
        for (const auto& [key, value] : environments->items()) {
            if (!valid_environment(key)) {
                fields["environments." + key] = "Ambiente desconhecido; use homolog e production.";
            }
        }
        // Both environments have to be present in every body, on updates too. The `continue`
        // statements only skip the rest of one environment, so problems of the other are still
        // reported.
        for (const char* environment : k_environments) {
            const std::string prefix = std::string{"environments."} + environment;
            const auto given = environments->find(environment);
            if (given == environments->end() || !given->is_object()) {
                fields[prefix] = "Informe este ambiente.";
                continue;
            }
            EnvironmentRow& target = environment_of(row, environment);
            if (auto url = text_member(*given, "baseUrl", fields, prefix + ".baseUrl", k_max_url,
                                       true, "Informe a URL base de homologação e de produção.")) {
                // The outbound client that judges the address here is the one the server sends
                // with, so an address it refuses is reported on the form rather than stored.
                if (auto failure = client.check_url(*url)) {
                    fields[prefix + ".baseUrl"] = failure->message;
                } else {
                    target.base_url = *url;
                }
            }
            const auto auth = given->find("auth");
            if (auth == given->end() || !auth->is_object()) {
                fields[prefix + ".auth.type"] = "Informe o tipo de autenticação.";
                continue;
            }
            for (const auto& [key, value] : auth->items()) {
                // hasSecret and mask are answers the page may echo; a credential never travels
                // here.
                if (key != "type" && key != "hasSecret" && key != "mask") {
                    fields[prefix + ".auth." + key] =
                        "Credenciais são enviadas separadamente, por ambiente.";
                }
            }
            // is_string is tested before the text is taken, because get<std::string>() throws on
            // other JSON kinds and the caller would lose the field messages.
            const auto type = auth->find("type");
            if (type == auth->end() || !type->is_string() ||
                std::find(k_auth_types.begin(), k_auth_types.end(), type->get<std::string>()) ==
                    k_auth_types.end()) {
                fields[prefix + ".auth.type"] = "Use none, basic, bearer, apiKey ou oauth2.";
            } else {
                target.auth_type = type->get<std::string>();
            }
        }
    }
    if (!fields.empty()) {
        throw validation_failed(fields);
    }
}

// The stored credential as an object; none when absent or not readable.
std::optional<json> stored_credential(db::Connection& connection, const vault::SecretStore& secrets,
                                      const vault::RecordIdentity& identity) {
    const std::optional<std::string> plain = secrets.open(connection, identity);
    if (!plain) {
        return std::nullopt;
    }
    // The last argument turns off parse exceptions: broken text yields a discarded value, which is
    // not an object and so ends as "none" on the next line.
    json credential = json::parse(*plain, nullptr, false);
    if (!credential.is_object()) {
        return std::nullopt;
    }
    return credential;
}

// Reads query parameters or headers in the order given. Absent or null means an empty list, and
// fully blank rows, such as an unfilled line of a form, are dropped. A name without a value is
// kept; a value without a name is an error. Message keys use the position in the submitted list,
// so with a blank row 0 a fault in the next one is still reported as "headers.1".
std::vector<Pair> read_pairs(const json& body, const std::string& name, json& fields) {
    std::vector<Pair> pairs;
    const auto given = body.find(name);
    if (given == body.end() || given->is_null()) {
        return pairs;
    }
    if (!given->is_array()) {
        fields[name] = "Informe uma lista de pares nome e valor.";
        return pairs;
    }
    for (std::size_t i = 0; i < given->size(); ++i) {
        const json& item = (*given)[i];
        const std::string field = name + "." + std::to_string(i);
        // The json default makes value() return the member whatever its kind, so a number or null
        // can be tested here. Asking for a string straight away, as done below, would throw on
        // those.
        if (!item.is_object() || !item.value("name", json("")).is_string() ||
            !item.value("value", json("")).is_string()) {
            fields[field] = "Informe nome e valor como textos.";
            continue;
        }
        const std::string pair_name{http::trim(item.value("name", ""))};
        // Kept untrimmed, unlike the name: blanks at either end of a value may be meant. The trim
        // below only decides whether the row is blank.
        const std::string value = item.value("value", "");
        if (pair_name.empty() && http::trim(value).empty()) {
            continue;
        }
        if (pair_name.empty()) {
            fields[field + ".name"] = "Informe o nome.";
            continue;
        }
        if (value.size() > k_max_credential_value || pair_name.size() > 256) {
            fields[field] = "Nome ou valor longo demais.";
            continue;
        }
        pairs.push_back(Pair{pair_name, value});
    }
    return pairs;
}

// Limits names to letters, digits, "_" and "-". With bytes tested one by one, an accented letter
// does not pass in the default C locale; the size in bytes then equals the number of characters.
bool valid_input_name(std::string_view name) {
    return !name.empty() && name.size() <= k_max_name &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
           });
}

// The declared inputs or outputs (name, type, required and, for outputs, jsonPath); rows with a
// blank name are dropped, names must be unique.
template <typename Spec>
std::vector<Spec> read_specs(const json& body, const std::string& name, json& fields) {
    std::vector<Spec> specs;
    const auto given = body.find(name);
    if (given == body.end() || given->is_null()) {
        return specs;
    }
    if (!given->is_array()) {
        fields[name] = "Informe uma lista.";
        return specs;
    }
    std::set<std::string> seen;
    for (std::size_t i = 0; i < given->size(); ++i) {
        const json& item = (*given)[i];
        const std::string field = name + "." + std::to_string(i);
        if (!item.is_object() || !item.value("name", json("")).is_string()) {
            fields[field] = "Informe nome, tipo e obrigatoriedade.";
            continue;
        }
        Spec spec;
        spec.name = std::string{http::trim(item.value("name", ""))};
        if (spec.name.empty()) {
            continue;
        }
        if (!valid_input_name(spec.name)) {
            fields[field + ".name"] = "Use letras sem acento, dígitos, _ ou -.";
            continue;
        }
        // Names are entered before type and the rest are checked, so a repeat is reported even
        // when the first row with that name is itself rejected. Comparison is by case: "id" and
        // "Id" are two names.
        if (!seen.insert(spec.name).second) {
            fields[field + ".name"] = "Nome repetido.";
            continue;
        }
        // A missing type means string. A type that is not a text is turned into "not parsed" and
        // gets the same message as an unknown one.
        const json type = item.value("type", json("string"));
        const auto parsed = type.is_string() ? parse_value_type(type.get<std::string>())
                                             : std::optional<ValueType>{};
        if (!parsed) {
            fields[field + ".type"] = "Use string, number, integer, boolean, object, array ou any.";
            continue;
        }
        spec.type = *parsed;
        const json required = item.value("required", json(false));
        if (!required.is_boolean()) {
            fields[field + ".required"] = "Informe true ou false.";
            continue;
        }
        spec.required = required.get<bool>();
        // Decided at compile time, so the instance for inputs holds no code that touches
        // json_path. For outputs an absent or blank path becomes "$", the JSONPath root, that is
        // the whole response document; a null path is an error.
        if constexpr (std::is_same_v<Spec, OutputSpec>) {
            const json path = item.value("jsonPath", json("$"));
            if (!path.is_string()) {
                fields[field + ".jsonPath"] = "Informe o JSONPath.";
                continue;
            }
            spec.json_path = std::string{http::trim(path.get<std::string>())};
            if (spec.json_path.empty()) {
                spec.json_path = "$";
            }
        }
        specs.push_back(std::move(spec));
    }
    return specs;
}

}  // namespace

// `fields` maps a path such as "environments.homolog.baseUrl" to the message for that field. The
// paths follow the shape of the request body, so they need to change together with it.
http::ApiError validation_failed(json fields) {
    return http::ApiError(422, "validation_failed", "Confira os campos destacados.",
                          std::move(fields));
}

// The key of a credential in the secret store. Reading, saving and removing go through this one
// function; if a part of it changed, credentials stored under the former key would no longer be
// found.
vault::RecordIdentity secret_identity(const ConnectorRow& connector, std::string_view environment) {
    return vault::RecordIdentity{connector.organization_id, "connector", connector.id,
                                 std::string{environment}};
}

// Produces what may be shown of a credential. Basic and oauth2 show the user name or client id,
// which identify but do not authenticate; bearer and apiKey show the last four characters of the
// secret itself. Members have to be texts, as put_secret stores them, since value() throws on
// other kinds.
std::string credential_mask(std::string_view auth_type, const json& credential) {
    const auto text = [&](const char* key) { return credential.value(key, std::string{}); };
    if (auth_type == "basic") {
        return text("username") + " · " + std::string{k_dots};
    }
    if (auth_type == "oauth2") {
        return text("clientId") + " · " + std::string{k_dots};
    }
    if (auth_type == "bearer" || auth_type == "apiKey") {
        const std::string secret = text(auth_type == "bearer" ? "token" : "key");
        // Counted in code points so the last four are whole characters.
        if (http::character_count(secret) < 12) {
            // A short secret shows nothing, as four characters would be too large a share of it.
            // At 12 characters, the shortest that gets a mask, eight stay hidden.
            return "";
        }
        // Walks back byte by byte and counts only bytes that begin a character; those of the form
        // 10xxxxxx continue one. For a secret ending in "abçd" the walk covers five bytes, because
        // "ç" takes two, and the mask ends in exactly "abçd".
        std::size_t start = secret.size();
        for (int kept = 0; kept < 4 && start > 0;) {
            --start;
            if ((static_cast<unsigned char>(secret[start]) & 0xC0) != 0x80) {
                ++kept;
            }
        }
        return std::string{k_dots} + secret.substr(start);
    }
    return "";
}

// Lists the values that must not appear in output. The keys are those marked secret in
// credential_fields, so a new secret field has to be added in both places. Empty texts are left
// out, because a search for one would match at every position.
std::vector<std::string> secret_values(const json& credential) {
    std::vector<std::string> values;
    for (const char* key : {"password", "token", "key", "clientSecret"}) {
        if (const auto found = credential.find(key);
            found != credential.end() && found->is_string() && !found->get<std::string>().empty()) {
            values.push_back(found->get<std::string>());
        }
    }
    return values;
}

// Returns the name as declared, not in lower case, so it can be used to look the output up. The
// first match in declaration order wins: for a string "verified" followed by a boolean "Exists"
// the answer is "Exists". Empty means that there is none.
std::string verification_output(const OperationRow& operation) {
    for (const OutputSpec& output : operation.outputs) {
        const std::string name = lower(output.name);
        if (output.type == ValueType::boolean &&
            (name == "verified" || name == "exists" || name == "found")) {
            return output.name;
        }
    }
    return "";
}

// HEAD does not qualify although it is no write method, and neither does a GET that was declared a
// write: the verification must be able to run without changing anything.
bool is_verification_operation(const OperationRow& operation) {
    return operation.method == "GET" && !operation.is_write &&
           !verification_output(operation).empty();
}

// Joins a row with the state of its two credentials. Each is opened to build the mask, but only
// the flag and the mask go into the result. A credential that cannot be read counts as absent, so
// has_secret is false for it.
ConnectorView ConnectorService::view(db::Connection& connection, const ConnectorRow& row) const {
    ConnectorView out{row, {}, {}};
    for (const char* environment : k_environments) {
        SecretView& secret =
            std::string_view{environment} == "homolog" ? out.homolog : out.production;
        const std::optional<json> credential =
            stored_credential(connection, m_secrets, secret_identity(row, environment));
        secret.has_secret = credential.has_value();
        if (credential) {
            secret.mask = credential_mask(row.environment(environment).auth_type, *credential);
        }
    }
    return out;
}

// Turns an absent connector into a 404. The search is bound to the organisation, so a connector of
// another one gives the same answer as an id that does not exist.
ConnectorRow ConnectorService::existing(db::Connection& connection,
                                        const std::string& organization_id,
                                        const std::string& id) const {
    std::optional<ConnectorRow> row = ConnectorRepository(connection).find(organization_id, id);
    if (!row) {
        throw http::ApiError(404, "not_found", "Conector não encontrado.");
    }
    return *row;
}

// The check only admits the caller; which rows are listed is decided by `filters` alone, so it has
// to carry the caller's organisation already. list and count take the connection from outside,
// which lets one read supply a page and its total.
std::vector<ConnectorView> ConnectorService::list(db::Connection& connection,
                                                  const auth::Principal& caller,
                                                  const ConnectorFilters& filters,
                                                  const http::PageWindow& window) const {
    organization_allowed(connection, caller);
    std::vector<ConnectorView> views;
    for (const ConnectorRow& row : ConnectorRepository(connection).list(filters, window)) {
        views.push_back(view(connection, row));
    }
    return views;
}

std::int64_t ConnectorService::count(db::Connection& connection, const auth::Principal& caller,
                                     const ConnectorFilters& filters) const {
    organization_allowed(connection, caller);
    return ConnectorRepository(connection).count(filters);
}

// Opens its own read and builds the filter from the caller's own organisation, unlike list, which
// receives its filter ready made. Returns plain rows, so no credential is opened for it.
std::vector<ConnectorRow> ConnectorService::options(const auth::Principal& caller,
                                                    const std::optional<std::string>& q) const {
    return m_context->database.read([&](db::Connection& connection) {
        const auth::OrganizationRecord& organization = organization_allowed(connection, caller);
        return ConnectorRepository(connection)
            .list(ConnectorFilters{organization.id, q, true}, http::PageWindow{1, 50, 0});
    });
}

// Validation, the choice of a slug and the insert share one transaction, and commit comes last: an
// exception on the way skips it.
ConnectorView ConnectorService::create(const auth::Principal& caller, const json& body) const {
    return m_context->database.write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        const auth::OrganizationRecord& organization = organization_allowed(connection, caller);
        ConnectorRow row;
        read_connector_body(body, row, m_context->outbound, true);
        ConnectorRepository repository(connection);
        const std::string base = slug_of(row.name);
        row.slug = base;
        // Tries "crm", then "crm-2", "crm-3" and so on until one is free in the organisation. The
        // suffix is added to `base`, not to the previous try, which would give "crm-2-3".
        for (int n = 2; repository.slug_taken(organization.id, row.slug); ++n) {
            row.slug = base + "-" + std::to_string(n);
        }
        row.id = auth::new_id("con");
        row.organization_id = organization.id;
        row.created_at = row.updated_at = db::time_text(m_context->clock());
        repository.insert(row);
        ConnectorView out = view(connection, row);
        transaction.commit();
        return out;
    });
}

// Works as a replacement more than a patch: name and both environments must be sent again, an
// omitted description is emptied, and only an omitted active flag keeps its value. The slug stays
// the same when the name changes. An inactive connector may be updated, which is also how it is
// made active again.
ConnectorView ConnectorService::update(const auth::Principal& caller, const std::string& id,
                                       const json& body) const {
    return m_context->database.write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        const auth::OrganizationRecord& organization = organization_allowed(connection, caller);
        // Two copies are needed: the body is read over `row`, while `stored` keeps the former
        // authentication types for the comparison below.
        const ConnectorRow stored = existing(connection, organization.id, id);
        ConnectorRow row = stored;
        read_connector_body(body, row, m_context->outbound, false);
        // A credential belongs to its type: one kept under another type would be sent as
        // something it is not.
        for (const char* environment : k_environments) {
            // Decided for each environment alone: going from bearer to basic in homolog removes
            // that credential and leaves the production one. It happens before view, so the answer
            // already shows the credential as gone.
            if (stored.environment(environment).auth_type !=
                row.environment(environment).auth_type) {
                m_secrets.remove(connection, secret_identity(row, environment));
            }
        }
        row.updated_at = db::time_text(m_context->clock());
        ConnectorRepository(connection).update(row);
        ConnectorView out = view(connection, row);
        transaction.commit();
        return out;
    });
}

ConnectorView ConnectorService::deactivate(const auth::Principal& caller,
                                           const std::string& id) const {
    return m_context->database.write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        const auth::OrganizationRecord& organization = organization_allowed(connection, caller);
        ConnectorRow row = existing(connection, organization.id, id);
        // Deactivating twice is no error: the second call changes nothing, keeps updated_at and
        // returns the same view. Credentials and operations stay stored.
        if (row.active) {
            row.active = false;
            row.updated_at = db::time_text(m_context->clock());
            ConnectorRepository(connection).update(row);
        }
        ConnectorView out = view(connection, row);
        transaction.commit();
        return out;
    });
}

// Saves a complete credential for the type the environment currently has. The object is built from
// this body alone, so an optional field such as scope has to be sent again or it is lost.
SecretView ConnectorService::put_secret(const auth::Principal& caller, const std::string& id,
                                        const std::string& environment, const json& body) const {
    if (!valid_environment(environment)) {
        throw http::ApiError(404, "not_found", "Ambiente desconhecido.");
    }
    return m_context->database.write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        const auth::OrganizationRecord& organization = organization_allowed(connection, caller);
        const ConnectorRow row = existing(connection, organization.id, id);
        if (!row.active) {
            throw http::ApiError(409, "connector_inactive",
                                 "Reative o conector antes de salvar ou substituir credenciais.");
        }
        const std::string& type = row.environment(environment).auth_type;
        json fields = json::object();
        const auto secret = body.find("secret");
        // Tested before the body is looked at, since without authentication no credential could be
        // right.
        if (type == "none") {
            throw validation_failed(json{
                {"secret", "Este ambiente está sem autenticação; não há credencial a salvar."}});
        }
        if (secret == body.end() || !secret->is_object()) {
            throw validation_failed(json{{"secret", "Informe a credencial."}});
        }
        const std::vector<CredentialField> known = credential_fields(type);
        json credential = json::object();
        // Unknown keys are errors instead of being dropped, so a password sent to a bearer
        // environment is reported next to the missing token.
        for (const auto& [key, value] : secret->items()) {
            if (std::none_of(known.begin(), known.end(),
                             [&](const CredentialField& field) { return key == field.name; })) {
                fields["secret." + key] = "Campo que não pertence a este tipo de autenticação.";
            }
        }
        for (const CredentialField& field : known) {
            const std::string key = std::string{"secret."} + field.name;
            const auto value = secret->find(field.name);
            // Absent, null and empty are treated alike. An optional field in that state is not
            // stored at all, so later readers see it as absent and not as an empty text.
            if (value == secret->end() || value->is_null() ||
                (value->is_string() && value->get<std::string>().empty())) {
                if (field.required) {
                    fields[key] = "Preencha este campo.";
                }
                continue;
            }
            if (!value->is_string()) {
                fields[key] = "Informe um texto.";
                continue;
            }
            const std::string text = value->get<std::string>();
            if (text.size() > k_max_credential_value) {
                fields[key] = "Valor longo demais.";
                continue;
            }
            // A CR or LF ends a line in an HTTP header, so a value holding one could not be sent
            // as a single header. The whole std::string is scanned, which also finds a zero byte
            // in the middle.
            if (std::any_of(text.begin(), text.end(),
                            [](char c) { return c == '\r' || c == '\n' || c == '\0'; })) {
                fields[key] = "O valor não pode ter quebras de linha.";
                continue;
            }
            // Wrapped in a string_view so the text is compared; comparing the two pointers would
            // say nothing about the names.
            if (std::string_view{field.name} == "tokenUrl") {
                if (auto failure = m_context->outbound.check_url(text)) {
                    fields[key] = failure->message;
                    continue;
                }
            }
            if (std::string_view{field.name} == "headerName") {
                if (auto error = header_name_error(text, "")) {
                    fields[key] = *error;
                    continue;
                }
            }
            credential[field.name] = text;
        }
        if (!fields.empty()) {
            throw validation_failed(fields);
        }
        // Reached only with no message left. The mask returned below comes from the same object,
        // so the answer describes what was just stored without opening it again.
        m_secrets.put(connection, secret_identity(row, environment), credential.dump(),
                      m_context->clock());
        transaction.commit();
        return SecretView{true, credential_mask(type, credential)};
    });
}

// Works on an inactive connector too, unlike put_secret. The authentication type stays as it was,
// so until a new credential is saved the runner refuses calls in this environment with
// credential_missing.
SecretView ConnectorService::delete_secret(const auth::Principal& caller, const std::string& id,
                                           const std::string& environment) const {
    if (!valid_environment(environment)) {
        throw http::ApiError(404, "not_found", "Ambiente desconhecido.");
    }
    return m_context->database.write([&](db::Connection& connection) {
        const auth::OrganizationRecord& organization = organization_allowed(connection, caller);
        const ConnectorRow row = existing(connection, organization.id, id);
        m_secrets.remove(connection, secret_identity(row, environment));
        return SecretView{false, ""};
    });
}

std::vector<OperationRow> ConnectorService::operations(db::Connection& connection,
                                                       const auth::Principal& caller,
                                                       const std::string& connector_id,
                                                       const std::optional<std::string>& q,
                                                       const http::PageWindow& window) const {
    const auth::OrganizationRecord& organization = organization_allowed(connection, caller);
    // Called for its 404 only. The query below is given just the connector id, so this is the step
    // that ties the id to the caller's organisation.
    existing(connection, organization.id, connector_id);
    return ConnectorRepository(connection).operations(connector_id, q, window);
}

std::int64_t ConnectorService::operation_count(db::Connection& connection,
                                               const auth::Principal& caller,
                                               const std::string& connector_id,
                                               const std::optional<std::string>& q) const {
    const auth::OrganizationRecord& organization = organization_allowed(connection, caller);
    // Same role as in operations: the count below knows nothing of the organisation.
    existing(connection, organization.id, connector_id);
    return ConnectorRepository(connection).operation_count(connector_id, q);
}

OperationRow ConnectorService::operation(const auth::Principal& caller,
                                         const std::string& connector_id,
                                         const std::string& operation_id) const {
    return m_context->database.read([&](db::Connection& connection) {
        const auth::OrganizationRecord& organization = organization_allowed(connection, caller);
        const std::optional<OperationRow> row =
            ConnectorRepository(connection).find_operation(organization.id, operation_id);
        // The search covers the organisation's operations across connectors, so the connector has
        // to be compared here; an operation asked for under another connector is answered as not
        // found.
        if (!row || row->connector_id != connector_id) {
            throw http::ApiError(404, "not_found", "Operação não encontrada.");
        }
        return *row;
    });
}

// Reads and checks an operation body for create and update, and returns the row without storing
// it. Apart from the name, an absent member takes its default rather than its former value, so an
// update has to send the whole operation. `previous` supplies what the body does not carry, such
// as id and created_at. The body must be an object, because json::value throws on other kinds.
OperationRow ConnectorService::saved_operation(db::Connection& connection,
                                               const ConnectorRow& connector,
                                               const std::optional<OperationRow>& previous,
                                               const json& body) const {
    json fields = json::object();
    OperationRow row = previous.value_or(OperationRow{});
    if (auto name = text_member(body, "name", fields, "name", k_max_name, true,
                                "Informe o nome e o caminho da operação.")) {
        if (auto error = http::name_error(*name, k_max_name)) {
            fields["name"] = *error;
        } else {
            row.name = *name;
        }
    }
    // An absent method means GET, but a null one is returned as null, fails the text test and is
    // reported.
    const json method = body.value("method", json("GET"));
    const std::string upper = method.is_string() ? [&] {
        std::string text{http::trim(method.get<std::string>())};
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return text;
    }()
                                                 : std::string{};
    if (std::find(k_methods.begin(), k_methods.end(), upper) == k_methods.end()) {
        fields["method"] = "Use GET, POST, PUT, PATCH, DELETE ou HEAD.";
    } else {
        row.method = upper;
    }
    // Only a path that is absent altogether becomes "/"; null or blank is an error, because
    // text_member is called here with the text required.
    if (!body.contains("path")) {
        row.path = "/";
    } else if (auto path = text_member(body, "path", fields, "path", k_max_url, true,
                                       "Informe o nome e o caminho da operação.")) {
        row.path = *path;
    }
    row.query = read_pairs(body, "query", fields);
    row.headers = read_pairs(body, "headers", fields);
    // Null is taken as no body. The limit is measured in bytes, not characters, as the KiB in the
    // message suggests.
    const json body_template = body.value("bodyTemplate", json(""));
    if (body_template.is_null()) {
        row.body_template.clear();
    } else if (!body_template.is_string() ||
               body_template.get<std::string>().size() > k_max_body_template) {
        fields["bodyTemplate"] = "Informe um modelo de até 64 KiB.";
    } else {
        row.body_template = body_template.get<std::string>();
    }
    const json timeout = body.value("timeoutMs", json(10000));
    // The kind is tested first, as 1.5 or a text must not reach get. An unsigned number too large
    // for 64 signed bits wraps to a negative one, so 18446744073709551615 becomes -1 and fails the
    // lower limit.
    if (!timeout.is_number_integer() || timeout.get<std::int64_t>() < k_min_timeout_ms ||
        timeout.get<std::int64_t>() > k_max_timeout_ms) {
        fields["timeoutMs"] = "Informe um tempo inteiro entre 100 e 120000 ms.";
    } else {
        row.timeout_ms = timeout.get<std::int64_t>();
    }
    row.inputs = read_specs<InputSpec>(body, "inputs", fields);
    row.outputs = read_specs<OutputSpec>(body, "outputs", fields);
    const json is_write = body.value("isWrite", json(false));
    if (!is_write.is_boolean()) {
        fields["isWrite"] = "Informe true ou false.";
    }
    // The method outranks the flag: a POST sent with isWrite false is still a write. The flag can
    // only add, marking for instance a GET that changes data on the other side.
    row.is_write = is_write_method(row.method) || (is_write.is_boolean() && is_write.get<bool>());

    ConnectorRepository repository(connection);
    // Cleared first, so an operation that stops being a write does not keep the link copied from
    // `previous`, which would go on blocking the deletion of the other operation.
    row.verify_operation_id.reset();
    if (row.is_write) {
        const json verify = body.value("verifyOperationId", json(nullptr));
        const std::string verify_id =
            verify.is_string() ? std::string{http::trim(verify.get<std::string>())} : "";
        const std::optional<OperationRow> verification =
            verify_id.empty() ? std::nullopt
                              : repository.find_operation(connector.organization_id, verify_id);
        if (verify_id.empty()) {
            // Required because the runner does not send a write again when its outcome is unknown;
            // it asks this operation instead.
            fields["verifyOperationId"] =
                "Operações de escrita precisam de uma operação GET de verificação.";
        } else if (!verification || verification->connector_id != connector.id ||
                   (previous && verification->id == previous->id) ||
                   !is_verification_operation(*verification)) {
            fields["verifyOperationId"] =
                "Escolha uma operação GET do mesmo conector, que não grave, com saída booleana "
                "verified, exists ou found.";
        } else {
            // The candidate was judged as stored, which is why its id is also compared with this
            // operation's own. A stored GET with a "found" output that is now being turned into a
            // POST would otherwise pass as its own verification.
            row.verify_operation_id = verify_id;
        }
    }
    // Writes that rely on this operation to verify them keep a usable verification.
    if (previous) {
        // The opposite direction of the check above: here the new state in `row` is tested, not
        // the stored one. Changing the method to HEAD or removing the boolean output is refused
        // while a write depends on it, and the message lists those writes by name.
        const std::vector<std::string> dependants =
            repository.operations_verified_by(connector.id, previous->id);
        if (!dependants.empty() && !is_verification_operation(row)) {
            std::string names;
            for (const std::string& name : dependants) {
                names += (names.empty() ? "" : ", ") + name;
            }
            fields["verification"] = "Esta operação verifica gravações de " + names +
                                     "; mantenha-a GET, sem escrita, com saída booleana "
                                     "verified, exists ou found.";
        }
    }
    // Runs only when nothing failed so far: a rejected member leaves a former or default value in
    // `row`, and the messages about it would not fit what was sent.
    if (fields.empty()) {
        // Headers the environments' authentication sets may not be overridden.
        std::vector<std::string> auth_headers = {"Authorization", "X-API-Key"};
        // Both environments count, since the same operation is run in either. If only production
        // sends its key in "X-Token", that name is reserved for homolog as well, on top of the two
        // fixed names.
        for (const char* environment : k_environments) {
            if (const std::optional<json> credential = stored_credential(
                    connection, m_secrets, secret_identity(connector, environment))) {
                const std::string header = credential->value("headerName", std::string{});
                if (!header.empty()) {
                    auth_headers.push_back(header);
                }
            }
        }
        const json problems = check_operation(row.request_template(), row.outputs, auth_headers);
        for (const auto& [key, value] : problems.items()) {
            fields[key] = value;
        }
    }
    if (!fields.empty()) {
        throw validation_failed(fields);
    }
    return row;
}

OperationRow ConnectorService::create_operation(const auth::Principal& caller,
                                                const std::string& connector_id,
                                                const json& body) const {
    return m_context->database.write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        const auth::OrganizationRecord& organization = organization_allowed(connection, caller);
        const ConnectorRow connector = existing(connection, organization.id, connector_id);
        if (!connector.active) {
            throw http::ApiError(409, "connector_inactive",
                                 "Reative o conector antes de gerenciar operações.");
        }
        // The returned row lacks its identity. The id, the owners and the dates are set below,
        // after validation, and must be in place before the insert.
        OperationRow row = saved_operation(connection, connector, std::nullopt, body);
        row.id = auth::new_id("cop");
        row.organization_id = organization.id;
        row.connector_id = connector.id;
        row.created_at = row.updated_at = db::time_text(m_context->clock());
        ConnectorRepository(connection).insert_operation(row);
        transaction.commit();
        return row;
    });
}

OperationRow ConnectorService::update_operation(const auth::Principal& caller,
                                                const std::string& connector_id,
                                                const std::string& operation_id,
                                                const json& body) const {
    return m_context->database.write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        const auth::OrganizationRecord& organization = organization_allowed(connection, caller);
        const ConnectorRow connector = existing(connection, organization.id, connector_id);
        ConnectorRepository repository(connection);
        const std::optional<OperationRow> previous =
            repository.find_operation(organization.id, operation_id);
        // Ownership is tested before the active flag, so an operation that does not belong here is
        // a 404 even on an inactive connector.
        if (!previous || previous->connector_id != connector.id) {
            throw http::ApiError(404, "not_found", "Operação não encontrada.");
        }
        if (!connector.active) {
            throw http::ApiError(409, "connector_inactive",
                                 "Reative o conector antes de gerenciar operações.");
        }
        // Identity and created_at come from `previous`, so only updated_at is left to set.
        OperationRow row = saved_operation(connection, connector, previous, body);
        row.updated_at = db::time_text(m_context->clock());
        repository.update_operation(row);
        transaction.commit();
        return row;
    });
}

// Permitted on an inactive connector, unlike creating and updating. Looking for dependants and
// deleting happen in one transaction, so the answer to the first holds for the second.
void ConnectorService::delete_operation(const auth::Principal& caller,
                                        const std::string& connector_id,
                                        const std::string& operation_id) const {
    m_context->database.write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        const auth::OrganizationRecord& organization = organization_allowed(connection, caller);
        const ConnectorRow connector = existing(connection, organization.id, connector_id);
        ConnectorRepository repository(connection);
        const std::optional<OperationRow> row =
            repository.find_operation(organization.id, operation_id);
        if (!row || row->connector_id != connector.id) {
            throw http::ApiError(404, "not_found", "Operação não encontrada.");
        }
        const std::vector<std::string> dependants =
            repository.operations_verified_by(connector.id, row->id);
        // Deleting would leave these writes with a link to nothing and no way to settle an unknown
        // outcome. An operation that no write depends on, a write included, can be deleted
        // directly.
        if (!dependants.empty()) {
            std::string names;
            for (const std::string& name : dependants) {
                names += (names.empty() ? "" : ", ") + name;
            }
            throw http::ApiError(409, "operation_in_use",
                                 "Esta operação verifica gravações de " + names +
                                     "; escolha outra verificação para elas antes de excluí-la.");
        }
        repository.delete_operation(organization.id, row->id);
        transaction.commit();
    });
}

// As with list, the check only admits the caller; the rows are chosen by `filters`, which has to
// name the organisation. The rows come back as recorded, with the texts already redacted by the
// runner.
std::vector<ExecutionRow> ConnectorService::executions(db::Connection& connection,
                                                       const auth::Principal& caller,
                                                       const ExecutionFilters& filters,
                                                       const http::PageWindow& window) const {
    organization_allowed(connection, caller);
    return ConnectorRepository(connection).executions(filters, window);
}

// Has to be given the same filters as executions, or the total would not fit the pages.
std::int64_t ConnectorService::execution_count(db::Connection& connection,
                                               const auth::Principal& caller,
                                               const ExecutionFilters& filters) const {
    organization_allowed(connection, caller);
    return ConnectorRepository(connection).execution_count(filters);
}

}  // namespace integrations::connectors
