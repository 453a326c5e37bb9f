/*
 * Holds the rules for API credentials: who may manage them, what a valid definition is, and when a
 * presented key is accepted. Creating and revoking run inside a database write that checks for
 * "admin" first, then changes the row and reads it back for the answer. Authentication goes the
 * other way: from the bearer token to a prefix, from the prefix to a stored record, and from there
 * to an ApiCaller with the key's scopes. Times are turned into text by db::time_text and compared
 * as text, so stored and fresh values must share that format.
 */
#include "integrations/api_credentials/service.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "auth/authenticator.h"
#include "auth/checks.h"
#include "auth/crypto.h"
#include "engine/deadline.h"
#include "http/errors.h"
#include "http/json_body.h"

namespace integrations::api_credentials {
namespace {

using nlohmann::json;

// A key used again within this span is not written again. With a last use at 12:00:00, a call at
// 12:01:00 still writes nothing, since the test is strict; one at 12:01:01 does.
constexpr auto k_touch_interval = std::chrono::seconds(60);
// Prefixes are 40 random bits; a clash is rare enough that a few draws always settle it.
constexpr int k_prefix_draws = 8;

// A missing key and an explicit null look the same to the readers below. The result is a reference
// into `object` or to the static null, so it must not outlive `object`.
const json& member(const json& object, const char* key) {
    static const json k_null;
    const auto found = object.find(key);
    return found == object.end() ? k_null : *found;
}

struct Definition {
    std::string name;
    std::vector<Scope> scopes;
    std::optional<std::string> expires_at;
};

// Leaves at most one message under "name". The returned text matters only when `errors` stays
// empty, because read_definition throws otherwise.
std::string read_name(const json& body, json& errors) {
    const json& value = member(body, "name");
    if (!value.is_null() && !value.is_string()) {
        errors["name"] = "Deve ser um texto.";
        return {};
    }
    // Null or missing becomes an empty name here and so gets the "Informe o nome" message below,
    // not the one about the type.
    const std::string name{value.is_string() ? http::trim(value.get_ref<const std::string&>())
                                             : std::string_view{}};
    if (name.empty()) {
        errors["name"] = "Informe o nome da credencial.";
    } else if (http::character_count(name) > k_max_name) {
        errors["name"] = "O nome deve ter no máximo 120 caracteres.";
    } else if (const std::optional<std::string> error =
                   http::name_error(name, k_max_name, http::LetterOrDigit::not_required)) {
        errors["name"] = *error;
    }
    return name;
}

std::vector<Scope> read_scopes(const json& body, json& errors) {
    const json& value = member(body, "scopes");
    std::vector<Scope> scopes;
    if (!value.is_null() && !value.is_array()) {
        errors["scopes"] = "Informe a lista de escopos.";
        return scopes;
    }
    // A null value loops over an empty array and ends at the "at least one" message.
    for (const json& item : value.is_array() ? value : json::array()) {
        const std::optional<Scope> scope =
            item.is_string() ? parse_scope(item.get_ref<const std::string&>()) : std::nullopt;
        if (!scope) {
            errors["scopes"] =
                "Escopo desconhecido: use requests:read, requests:write, "
                "tasks:read ou tasks:execute.";
            // Leaves at the first unknown scope; going on could let the empty-list message below
            // replace this one.
            return {};
        }
        // A scope named twice is kept once, without an error.
        if (std::ranges::find(scopes, *scope) == scopes.end()) {
            scopes.push_back(*scope);
        }
    }
    if (scopes.empty()) {
        errors["scopes"] = "Selecione ao menos um escopo.";
    }
    // Puts the scopes in enum order, so what is stored does not depend on the order in the
    // request.
    std::ranges::sort(scopes);
    return scopes;
}

// Missing, null and blank text all mean a key that does not expire. A value of another type, such
// as a number, gets the same message as a date in the past.
std::optional<std::string> read_expiry(const json& body, db::Clock::time_point now, json& errors) {
    const json& value = member(body, "expiresAt");
    if (value.is_null() ||
        (value.is_string() && http::trim(value.get_ref<const std::string&>()).empty())) {
        return std::nullopt;
    }
    const std::optional<db::Clock::time_point> instant =
        value.is_string() ? engine::parse_instant(http::trim(value.get_ref<const std::string&>()))
                          : std::nullopt;
    // An expiry equal to now is refused, in line with authenticate, which treats a key as expired
    // from that very instant.
    if (!instant || *instant <= now) {
        errors["expiresAt"] = "O prazo deve estar no futuro.";
        return std::nullopt;
    }
    // Written anew by db::time_text instead of keeping the caller's spelling, because authenticate
    // compares this text with the current time as strings.
    return db::time_text(*instant);
}

Definition read_definition(const json& body, db::Clock::time_point now) {
    json errors = json::object();
    // Braces evaluate their items from left to right, and each reader only adds to `errors`, so
    // all three fields are checked before the throw.
    Definition definition{read_name(body, errors), read_scopes(body, errors),
                          read_expiry(body, now, errors)};
    if (!errors.empty()) {
        throw http::invalid_fields(errors);
    }
    return definition;
}

void require_admin(db::Connection& connection, const auth::Principal& caller) {
    auth::require_operation(connection, caller, auth::Operation::admin);
}

// sodium_memcmp takes the same time wherever the bytes differ, but reads the given length from
// both sides, so the sizes must be compared first.
bool same_hash(const db::Blob& stored, const auth::Sha256& presented) {
    return stored.size() == presented.size() &&
           sodium_memcmp(stored.data(), presented.data(), presented.size()) == 0;
}

}  // namespace

bool ApiCaller::holds(Scope scope) const {
    return std::ranges::find(scopes, scope) != scopes.end();
}

std::vector<CredentialRow> list_page(db::Connection& connection, const auth::Principal& caller,
                                     const ListFilters& filters, const http::PageWindow& window) {
    require_admin(connection, caller);
    return CredentialRepository(connection).list(filters, window);
}

std::int64_t list_count(db::Connection& connection, const auth::Principal& caller,
                        const ListFilters& filters) {
    require_admin(connection, caller);
    return CredentialRepository(connection).count(filters);
}

CreatedCredential CredentialService::create(const auth::Principal& admin, const json& body) const {
    const std::string& organization_id = auth::require_organization(admin).id;
    // One instant serves both as the limit for expiresAt and as created_at.
    const db::Clock::time_point at = now();
    return m_database->write([&](db::Connection& connection) {
        // Comes before the body is read, so a caller without "admin" gets 403 even when the fields
        // are wrong too.
        require_admin(connection, admin);
        const Definition definition = read_definition(body, at);
        CredentialRepository credentials(connection);
        NewKey key = generate_key();
        // `draw` counts the keys tried: the first one plus up to seven more. When the eighth
        // prefix is taken as well, the call fails and nothing is inserted.
        for (int draw = 1; credentials.prefix_taken(key.prefix); ++draw) {
            if (draw == k_prefix_draws) {
                throw http::internal_error();
            }
            key = generate_key();
        }
        const std::string id = auth::new_id("apk");
        const std::string created_at = db::time_text(at);
        credentials.insert(NewCredential{id, organization_id, definition.name, key.prefix,
                                         key.secret_hash, definition.scopes, admin.user.id,
                                         created_at, definition.expires_at});
        // Read back so that the answer has the row as the list would show it. The secret comes
        // from `key`, as only its hash was given to the insert.
        std::optional<CredentialRow> row = credentials.find(organization_id, id, created_at);
        return CreatedCredential{std::move(row.value()), std::move(key.secret)};
    });
}

CredentialRow CredentialService::revoke(const auth::Principal& admin, const std::string& id) const {
    const std::string& organization_id = auth::require_organization(admin).id;
    const std::string at = db::time_text(now());
    return m_database->write([&](db::Connection& connection) {
        require_admin(connection, admin);
        CredentialRepository credentials(connection);
        // Tells an unknown id, which is a 404, from a credential that is already revoked, which
        // goes on and is answered as it stands.
        if (!credentials.find(organization_id, id, at)) {
            throw http::not_found();
        }
        credentials.revoke(id, admin.user.id, at);
        return credentials.find(organization_id, id, at).value();
    });
}

// Finds the record by the key's prefix and then compares hashes. Every refusal returns the same
// empty result, so the caller cannot tell which test failed.
std::optional<ApiCaller> CredentialService::authenticate(std::string_view authorization) const {
    const std::optional<std::string_view> token = auth::bearer_token(authorization);
    if (!token) {
        return std::nullopt;
    }
    const std::optional<PresentedKey> presented = parse_key(*token);
    if (!presented) {
        return std::nullopt;
    }
    const db::Clock::time_point at = now();
    const std::string now_text = db::time_text(at);
    std::optional<KeyRecord> record = m_database->read([&](db::Connection& connection) {
        return CredentialRepository(connection).find_key(presented->prefix);
    });
    // The order matters: `record` must be known to exist before the later tests read it.
    if (!record || !same_hash(record->secret_hash, presented->secret_hash) || record->revoked ||
        (record->expires_at && *record->expires_at <= now_text)) {
        return std::nullopt;
    }
    const std::string stale_before = db::time_text(at - k_touch_interval);
    // Most calls in a busy minute stop at the read. touch is given stale_before as well, since
    // another call may have marked the key between the read and this write.
    if (!record->last_used_at || *record->last_used_at < stale_before) {
        m_database->write([&](db::Connection& connection) {
            CredentialRepository(connection).touch(record->id, now_text, stale_before);
        });
    }
    // The moves empty the record, so they come after touch has used its id.
    return ApiCaller{std::move(record->id), std::move(record->organization_id),
                     std::move(record->scopes)};
}

}  // namespace integrations::api_credentials
