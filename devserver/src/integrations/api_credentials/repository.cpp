/*
 * Stores API credentials and their scopes in two tables and reads them back, as full rows for list
 * and find or as the smaller record that find_key returns for a key's prefix. The status is not a
 * column: SQL derives it from the revocation and expiry times and a current time passed in by the
 * caller. Times are compared as text, so they all need one format whose text order is time order.
 * No method opens a transaction, so a caller that needs the several statements of insert to
 * succeed or fail together has to provide one.
 */
#include "integrations/api_credentials/repository.h"

#include <algorithm>
#include <span>

#include "db/like.h"

namespace integrations::api_credentials {
namespace {

// The derived status; `now` is the placeholder of the current time.
std::string status_sql(std::string_view now) {
    // The order of the cases decides: a key both revoked and past its expiry is 'revoked'. Expiry
    // is inclusive, so a key is already 'expired' when the current time equals expires_at, and one
    // without expires_at does not expire.
    return "(CASE WHEN c.revoked_at IS NOT NULL THEN 'revoked' WHEN c.expires_at IS NOT NULL AND"
           " c.expires_at <= " +
           std::string{now} + " THEN 'expired' ELSE 'active' END)";
}

// Left joins, because created_by and revoked_by can be null; an inner join on the revoker would
// drop every credential that has not been revoked.
constexpr std::string_view k_from =
    " FROM api_credentials c"
    " LEFT JOIN users creator ON creator.id = c.created_by"
    " LEFT JOIN users revoker ON revoker.id = c.revoked_by ";

// ?1 the organisation, ?2 a LIKE pattern (db::like_anywhere), ?3 a status name, ?4 a scope name,
// ?5 the current time.
std::string list_where() {
    // A null ?2, ?3 or ?4 makes its condition true, which switches that filter off. EXISTS keeps a
    // credential with several scopes to one row, so neither the page nor the count sees it twice.
    // The closing space matters, as list appends its ORDER BY directly.
    return "WHERE c.organization_id = ?1"
           " AND (?2 IS NULL OR lower(c.name) LIKE lower(?2) ESCAPE '\\'"
           " OR c.key_prefix LIKE lower(?2) ESCAPE '\\')"
           " AND (?3 IS NULL OR " +
           status_sql("?5") +
           " = ?3)"
           " AND (?4 IS NULL OR EXISTS (SELECT 1 FROM api_credential_scopes s"
           " WHERE s.credential_id = c.id AND s.scope = ?4)) ";
}

// The placeholder is a parameter because the time has a different number in each query: ?5 in
// list, ?3 in find. The column aliases are the names that credential_of reads.
std::string select_columns(std::string_view now) {
    return "SELECT c.id, c.organization_id, c.name, c.key_prefix, c.created_by,"
           " creator.name AS created_by_name, c.created_at, c.expires_at, c.last_used_at,"
           " c.revoked_at, c.revoked_by, revoker.name AS revoked_by_name, " +
           status_sql(now) + " AS status" + std::string{k_from};
}

std::optional<std::string> status_filter(const ListFilters& filters) {
    return filters.status ? std::optional<std::string>{status_name(*filters.status)} : std::nullopt;
}

std::optional<std::string> scope_filter(const ListFilters& filters) {
    return filters.scope ? std::optional<std::string>{scope_name(*filters.scope)} : std::nullopt;
}

// Reads the current row of a select_columns query. The values are positional and have to follow
// the field order of CredentialRow. The scopes stay empty here for the caller to fill from
// scopes_of. The fallback status is a formality, as status_sql yields just the three names that
// parse_status knows.
CredentialRow credential_of(const db::Statement& row) {
    return CredentialRow{row.text("id"),
                         row.text("organization_id"),
                         row.text("name"),
                         row.text("key_prefix"),
                         {},
                         row.optional_text("created_by"),
                         row.optional_text("created_by_name"),
                         row.text("created_at"),
                         row.optional_text("expires_at"),
                         row.optional_text("last_used_at"),
                         row.optional_text("revoked_at"),
                         row.optional_text("revoked_by"),
                         row.optional_text("revoked_by_name"),
                         parse_status(row.text("status")).value_or(Status::active)};
}

}  // namespace

// These words have to equal the literals in status_sql, since list_where compares the two as text.
std::string_view status_name(Status status) {
    switch (status) {
        case Status::revoked:
            return "revoked";
        case Status::expired:
            return "expired";
        case Status::active:
            break;
    }
    return "active";
}

std::optional<Status> parse_status(std::string_view name) {
    if (name == "active") {
        return Status::active;
    }
    if (name == "revoked") {
        return Status::revoked;
    }
    if (name == "expired") {
        return Status::expired;
    }
    return std::nullopt;
}

std::vector<CredentialRow> CredentialRepository::list(const ListFilters& filters,
                                                      const http::PageWindow& window) {
    // The id settles ties between equal creation times; without it, rows sharing a time could
    // change places between two pages and be repeated or skipped.
    db::Statement query =
        m_connection->prepare(select_columns("?5") + list_where() +
                              "ORDER BY c.created_at DESC, c.id DESC LIMIT ?6 OFFSET ?7");
    query.bind(filters.organization_id, db::like_anywhere(filters.q), status_filter(filters),
               scope_filter(filters), filters.now, window.limit, window.offset);
    std::vector<CredentialRow> rows;
    while (query.step()) {
        rows.push_back(credential_of(query));
    }
    // One more query per row, run after the main one is read to its end: a page of 20 credentials
    // takes 21 queries.
    for (CredentialRow& row : rows) {
        row.scopes = scopes_of(row.id);
    }
    return rows;
}

std::int64_t CredentialRepository::count(const ListFilters& filters) {
    db::Statement query =
        m_connection->prepare("SELECT COUNT(*) AS total" + std::string{k_from} + list_where());
    // The same filter values in the same places as in list, so the total belongs to the same set
    // of rows.
    query.bind(filters.organization_id, db::like_anywhere(filters.q), status_filter(filters),
               scope_filter(filters), filters.now);
    // COUNT without GROUP BY gives one row even when nothing matches, so an empty result reads as
    // 0.
    query.step();
    return query.integer("total");
}

// An id that belongs to another organisation gives none, just like an id that does not exist.
std::optional<CredentialRow> CredentialRepository::find(std::string_view organization_id,
                                                        std::string_view id, std::string_view now) {
    db::Statement query =
        m_connection->prepare(select_columns("?3") + "WHERE c.organization_id = ?1 AND c.id = ?2");
    query.bind(organization_id, id, now);
    if (!query.step()) {
        return std::nullopt;
    }
    CredentialRow row = credential_of(query);
    row.scopes = scopes_of(row.id);
    return row;
}

// Looks across all organisations and includes revoked and expired credentials, because find_key
// searches by the prefix alone and needs it to be unique.
bool CredentialRepository::prefix_taken(std::string_view prefix) {
    db::Statement query =
        m_connection->prepare("SELECT 1 AS taken FROM api_credentials WHERE key_prefix = ?1");
    query.bind(prefix);
    return query.step();
}

// Writes the credential first and then one row per scope under its id. Only the hash of the secret
// is stored, so the token cannot be rebuilt from the table.
void CredentialRepository::insert(const NewCredential& credential) {
    m_connection
        ->prepare(
            "INSERT INTO api_credentials (id, organization_id, name, key_prefix, secret_hash,"
            " created_by, created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(credential.id, credential.organization_id, credential.name, credential.key_prefix,
              std::span<const unsigned char>{credential.secret_hash}, credential.created_by,
              credential.created_at, credential.expires_at)
        .run();
    for (const Scope scope : credential.scopes) {
        m_connection
            ->prepare("INSERT INTO api_credential_scopes (credential_id, scope) VALUES (?1, ?2)")
            .bind(credential.id, scope_name(scope))
            .run();
    }
}

// The condition on revoked_at keeps the time and user of the first revocation: a second call
// changes no row and returns false, as does an unknown id. The row is chosen by id alone, so the
// caller settles beforehand which organisation it belongs to.
bool CredentialRepository::revoke(std::string_view id, std::string_view user_id,
                                  std::string_view now) {
    m_connection
        ->prepare(
            "UPDATE api_credentials SET revoked_at = ?3, revoked_by = ?2"
            " WHERE id = ?1 AND revoked_at IS NULL")
        .bind(id, user_id, now)
        .run();
    return m_connection->changes() > 0;
}

// Takes no organisation, since a token names none; the record tells the caller which one it is.
// Revoked and expired keys are returned too, so the caller has to judge the revoked flag and
// expires_at itself.
std::optional<KeyRecord> CredentialRepository::find_key(std::string_view prefix) {
    db::Statement query = m_connection->prepare(
        "SELECT id, organization_id, secret_hash, expires_at, last_used_at, revoked_at"
        " FROM api_credentials WHERE key_prefix = ?1");
    query.bind(prefix);
    if (!query.step()) {
        return std::nullopt;
    }
    KeyRecord record{query.text("id"),
                     query.text("organization_id"),
                     query.blob("secret_hash"),
                     {},
                     query.optional_text("expires_at"),
                     query.optional_text("last_used_at"),
                     query.optional_text("revoked_at").has_value()};
    record.scopes = scopes_of(record.id);
    return record;
}

// Writes only when the last use is unset or older than stale_before, which spares a write on each
// use. With now 12:10 and stale_before 12:05, a key last used at 12:07 is left alone and one from
// 12:04 moves to 12:10.
void CredentialRepository::touch(std::string_view id, std::string_view now,
                                 std::string_view stale_before) {
    m_connection
        ->prepare(
            "UPDATE api_credentials SET last_used_at = ?2"
            " WHERE id = ?1 AND (last_used_at IS NULL OR last_used_at < ?3)")
        .bind(id, now, stale_before)
        .run();
}

std::vector<Scope> CredentialRepository::scopes_of(std::string_view credential_id) {
    db::Statement query =
        m_connection->prepare("SELECT scope FROM api_credential_scopes WHERE credential_id = ?1");
    query.bind(credential_id);
    std::vector<Scope> scopes;
    while (query.step()) {
        // A stored name that parse_scope does not know is skipped, so it grants nothing and the
        // read still succeeds.
        if (const std::optional<Scope> scope = parse_scope(query.text("scope"))) {
            scopes.push_back(*scope);
        }
    }
    std::ranges::sort(scopes);  // in the order the scopes are listed everywhere
    return scopes;
}

}  // namespace integrations::api_credentials
