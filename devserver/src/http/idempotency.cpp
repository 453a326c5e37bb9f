/*
 * Runs a write at most once per stored key by reserving a row before the write and filling in its
 * answer afterwards. A row with a null status is a reservation, and one with a status is an answer
 * to replay. The reservation, the write and the storing of the answer are separate steps, so the
 * database is not held by this code while the write runs. An outcome that is not kept deletes the
 * row, which frees the key for another try.
 */
#include "http/idempotency.h"

#include <algorithm>
#include <optional>

#include "auth/crypto.h"
#include "db/clock.h"
#include "http/errors.h"

namespace http {
namespace {

constexpr std::string_view k_header = "Idempotency-Key";
constexpr std::string_view k_replayed_header = "Idempotent-Replayed";

std::string valid_key(const Call& call) {
    const std::string key = call.header(std::string{k_header});
    // Bytes from 0x80 up fail this test whether char is signed or not: negative values are below
    // the space, the others above 0x7e. An empty key passes all_of, hence its own check below.
    const bool visible = std::ranges::all_of(key, [](char c) { return c > ' ' && c < 0x7f; });
    if (key.empty() || key.size() > k_max_idempotency_key || !visible) {
        throw invalid_fields(nlohmann::json{
            {k_header, "Use uma chave de até 255 caracteres visíveis, sem espaços."}});
    }
    return key;
}

auth::Sha256 fingerprint(const httplib::Request& request, std::string_view content) {
    // The newlines keep the parts apart, as neither a method nor a request target can contain one.
    // The same content sent to another target therefore gives another fingerprint.
    std::string text = request.method;
    text += '\n';
    text += request.target;
    text += '\n';
    text += content;
    return auth::sha256(text);
}

ApiError key_reused() {
    return ApiError(409, "idempotency_key_reused",
                    "Esta chave de idempotência já foi usada com outro conteúdo.");
}

ApiError still_running() {
    return ApiError(409, "idempotency_in_progress",
                    "Esta operação ainda está em andamento. Tente novamente em instantes.");
}

}  // namespace

Reply Idempotency::run(const Call& call, const std::function<Reply()>& write) const {
    return run(call, call.request.body, write);
}

Reply Idempotency::run(const Call& call, std::string_view content,
                       const std::function<Reply()>& write) const {
    return run(call, content, IdempotencyRule{}, write);
}

Reply Idempotency::run(const Call& call, const IdempotencyRule& rule,
                       const std::function<Reply()>& write) const {
    return run(call, call.request.body, rule, write);
}

Reply Idempotency::run(const Call& call, std::string_view content, const IdempotencyRule& rule,
                       const std::function<Reply()>& write) const {
    // Without the header nothing is reserved or stored, and errors from the write reach the caller
    // as they were thrown.
    if (!call.request.has_header(std::string{k_header})) {
        if (rule.key == IdempotencyRule::Key::required) {
            throw invalid_fields(
                nlohmann::json{{k_header, "Envie uma chave de idempotência com esta operação."}});
        }
        return write();
    }
    const std::string key = valid_key(call);
    const auth::Principal& principal = call.who();
    const std::string& user_id = principal.user.id;
    // A caller without an organisation still gets a non-null value: in SQL null never equals null,
    // so neither the lookup nor the conflict clause would find the row.
    const std::string organization_id =
        principal.organization ? principal.organization->id : std::string{};
    const auth::Sha256 print = fingerprint(call.request, content);
    const std::span<const unsigned char> print_bytes{print};
    const db::Clock::time_point now = m_clock();

    // Reserve the key first, so that a retry arriving while the first try runs is not run too.
    const std::optional<Reply> stored = m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        db::Statement query = connection.prepare(
            "SELECT fingerprint, status, response, created_at FROM idempotency_keys"
            " WHERE user_id = ?1 AND organization_id = ?2 AND key = ?3");
        query.bind(user_id, organization_id, key);
        // A reservation past its lease is as good as none: its try stored nothing.
        if (query.step() &&
            !(query.is_null(1) && query.text(3) <= db::time_text(now - k_idempotency_lease))) {
            // The fingerprint is compared before the status, so different content under a used key
            // is refused as reused even while the first try is still running.
            if (query.blob(0) != db::Blob(print.begin(), print.end())) {
                throw key_reused();
            }
            if (query.is_null(1)) {
                throw still_running();
            }
            Reply replay;
            replay.status = static_cast<int>(query.integer(1));
            replay.body = query.text(2);
            replay.headers.emplace_back(k_replayed_header, "true");
            return std::optional<Reply>{std::move(replay)};
        }
        // Reached with no row or an expired reservation, never with a stored answer, so the update
        // has no status or response to clear. Renewing created_at starts a new lease.
        connection
            .prepare(
                "INSERT INTO idempotency_keys (user_id, organization_id, key, method, path,"
                " fingerprint, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                " ON CONFLICT (user_id, organization_id, key) DO UPDATE SET"
                " method = excluded.method, path = excluded.path,"
                " fingerprint = excluded.fingerprint, created_at = excluded.created_at")
            .bind(user_id, organization_id, key, call.request.method, call.request.target,
                  print_bytes, db::time_text(now))
            .run();
        transaction.commit();
        return std::optional<Reply>{};
    });
    if (stored) {
        return *stored;
    }

    const auto release = [&] {
        m_database->write([&](db::Connection& connection) {
            connection
                .prepare(
                    "DELETE FROM idempotency_keys"
                    " WHERE user_id = ?1 AND organization_id = ?2 AND key = ?3")
                .bind(user_id, organization_id, key)
                .run();
        });
    };
    Reply reply;
    try {
        reply = write();
    } catch (const ApiError& error) {
        reply = error_reply(error);
    } catch (...) {
        release();
        throw;
    }
    // A 404 is kept under below_500 and replayed, but under successes it frees the key for a
    // corrected attempt.
    const bool kept = rule.kept == IdempotencyRule::Kept::successes
                          ? reply.status >= 200 && reply.status < 300
                          : reply.status < 500;
    if (!kept) {
        release();
        return reply;
    }
    // Setting the status is what turns the reservation into a replayable answer. Only status and
    // body are stored, so a replay does not carry the first reply's other headers.
    m_database->write([&](db::Connection& connection) {
        connection
            .prepare(
                "UPDATE idempotency_keys SET status = ?4, response = ?5"
                " WHERE user_id = ?1 AND organization_id = ?2 AND key = ?3")
            .bind(user_id, organization_id, key, reply.status, reply.body)
            .run();
    });
    return reply;
}

}  // namespace http
