/*
 * Carries a signature through three steps. SignatureService::open() hashes a task's action, data
 * and file versions and stores the hash as a challenge; confirm() checks the person's identity by
 * the challenge's method and hands out a token; ChallengeSignatures::redeem() trades that token
 * for an evidence row, provided the content still gives the same hash. The steps share no memory,
 * only the challenge row, whose status leaves open once, for confirmed or failed. Expiry is judged
 * by comparing texts, so db::time_text must give texts that sort in time order.
 */
#include "requests/signatures/service.h"

#include <algorithm>

#include "auth/checks.h"
#include "auth/crypto.h"
#include "db/clock.h"
#include "engine/flow.h"
#include "engine/sql_store.h"
#include "http/errors.h"
#include "identity/identity_repository.h"
#include "identity/security_repository.h"
#include "identity/sign_in.h"
#include "identity/sign_in_service.h"
#include "identity/two_factor.h"
#include "modelling/versions/access.h"
#include "requests/files/repository.h"

namespace requests::signatures {
namespace {

using http::ApiError;
using nlohmann::json;

// The default text names no cause. redeem() uses it alike for an unknown token and for one that
// belongs to another user, task or action.
ApiError identity_not_confirmed(std::string message = "Confirme sua identidade para assinar.") {
    return ApiError(401, "identity_not_confirmed", std::move(message));
}

ApiError content_changed() {
    return ApiError(409, "content_changed",
                    "O conteúdo mudou depois do desafio. Gere um novo desafio para conferir a "
                    "versão atual.");
}

ApiError task_not_pending() {
    return ApiError(409, "task_not_pending", "A tarefa não está mais pendente.");
}

// The task of the organisation, with the request, the form and the step config it runs on.
struct TaskContext {
    engine::Task task;
    engine::Request request;
    json form;
    json step_config;
};

// Gives none when the task is missing, belongs to another organisation or has no request, so
// callers cannot tell these cases apart. Both open() and redeem() go through here, which makes
// them collect documents by the same form.
std::optional<TaskContext> task_context(db::Connection& connection,
                                        std::string_view organization_id,
                                        const std::string& task_id) {
    engine::SqlStore store(connection);
    std::optional<engine::Task> task = store.load_task(task_id);
    if (!task || task->organization_id != organization_id) {
        return std::nullopt;
    }
    std::optional<engine::Request> request = store.load_request(task->request_id);
    if (!request) {
        return std::nullopt;
    }
    // Form and flow come from the version the request runs on, so a version published later does
    // not change what is signed.
    modelling::versions::VersionDocuments documents =
        modelling::versions::load_documents(connection, request->version_id);
    const engine::Flow flow(documents.flow);
    const engine::FlowElement* element = flow.element(task->element_id);
    // A task whose element is not in the flow gets an empty config; step_action() then finds no
    // action in it.
    json config = element == nullptr ? json::object() : element->config;
    return TaskContext{std::move(*task), std::move(*request), std::move(documents.form),
                       std::move(config)};
}

// The step's action with the id, read as the flow stores it: an action without an id is
// "action_{position}".
std::optional<json> step_action(const json& config, std::string_view action_id) {
    const auto actions = config.find("actions");
    if (actions == config.end() || !actions->is_array()) {
        return std::nullopt;
    }
    std::size_t position = 0;
    for (const json& action : *actions) {
        // Counted before the entry is checked, so entries that are not objects still take up a
        // position.
        ++position;
        if (!action.is_object()) {
            continue;
        }
        const auto id = action.find("id");
        // For [{"id": "approve"}, 7, {"label": "x"}] the names are "approve", none and "action_3".
        // An id that is not text also falls back to the position.
        const std::string name = id != action.end() && id->is_string()
                                     ? id->get<std::string>()
                                     : "action_" + std::to_string(position);
        if (name == action_id) {
            return action;
        }
    }
    return std::nullopt;
}

// Who may act on the task: its assignee, or a candidate while a shared task is unassigned.
bool is_actor(const engine::Task& task, std::string_view user_id) {
    // Once there is an assignee, the candidates no longer count, even if the user is among them.
    if (task.assignee_id) {
        return *task.assignee_id == user_id;
    }
    return std::ranges::find(task.candidates, user_id) != task.candidates.end();
}

// The organisation's single sign-on: the development provider, for the domains it accepts.
bool has_single_sign_on(db::Connection& connection, const app::Context& context,
                        const std::string& organization_id) {
    // The switch is tested first, so no domains are queried when the development routes are off.
    return context.dev_routes == devserver::DevRoutes::enabled &&
           !identity::SecurityRepository(connection).accepted_domains(organization_id).empty();
}

// Without a wish, an account with a second factor gets totp and the others get password. A method
// asked for is refused when the account or organisation cannot carry it out; otherwise the
// challenge could be opened but not confirmed.
Method choose_method(db::Connection& connection, const app::Context& context,
                     const auth::UserRecord& user, const std::string& organization_id,
                     const std::optional<Method>& asked) {
    const bool enrolled = user.two_factor_enabled;
    if (!asked) {
        return enrolled ? Method::totp : Method::password;
    }
    if (*asked == Method::totp && !enrolled) {
        throw http::invalid_fields(json{{"method", "O segundo fator não está ativo nesta conta."}});
    }
    if (*asked == Method::sso && !has_single_sign_on(connection, context, organization_id)) {
        throw http::invalid_fields(
            json{{"method", "A organização não usa reautenticação corporativa."}});
    }
    return *asked;
}

// The proof the method asks for must be there; a missing one is no attempt.
void require_proof_of(std::string_view method, const IdentityProof& proof) {
    // The method is the text stored in the challenge, so these names must match method_name().
    // Proofs for other methods in the same body are ignored.
    if (method == "sso" && proof.sso_token.empty()) {
        throw http::invalid_fields(json{{"ssoToken", "Conclua a reautenticação corporativa."}});
    }
    if (method == "totp" && proof.code.empty()) {
        throw http::invalid_fields(json{{"code", "Informe os 6 dígitos do código."}});
    }
    if (method == "password" && proof.password.empty()) {
        throw http::invalid_fields(json{{"password", "Informe a sua senha."}});
    }
}

}  // namespace

// These names are stored in challenge rows and compared as text in proven() and
// require_proof_of(), so changing one affects challenges already open. The switch has no default,
// which lets a compiler warn when a new Method is not handled.
std::string_view method_name(Method method) {
    switch (method) {
        case Method::totp:
            return "totp";
        case Method::sso:
            return "sso";
        case Method::password:
            break;
    }
    return "password";
}

// The inverse of method_name(). The match is exact: "TOTP" gives none, which read_ask() turns into
// a field error.
std::optional<Method> method_from(std::string_view name) {
    if (name == "password") {
        return Method::password;
    }
    if (name == "totp") {
        return Method::totp;
    }
    if (name == "sso") {
        return Method::sso;
    }
    return std::nullopt;
}

// Checks from the outside in: the task exists for this organisation, the user may act on it, it is
// pending, and the action exists and asks for a signature. Only then are the method chosen and the
// files collected. Every refusal throws before the insert, the one write made here, so a refused
// request leaves no challenge behind.
OpenedChallenge SignatureService::open(const auth::Principal& principal,
                                       const ChallengeAsk& ask) const {
    const std::string organization_id = auth::require_organization(principal).id;
    return m_context.database.write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        const std::optional<TaskContext> found =
            task_context(connection, organization_id, ask.task_id);
        if (!found) {
            throw http::not_found();
        }
        if (!is_actor(found->task, principal.user.id)) {
            throw http::forbidden();
        }
        if (found->task.status != engine::TaskStatus::pending) {
            throw task_not_pending();
        }
        const std::optional<json> action = step_action(found->step_config, ask.action_id);
        if (!action) {
            throw http::invalid_fields(json{{"actionId", "Esta ação não existe nesta etapa."}});
        }
        // Only the JSON value true counts; a missing key, 1 or "true" means that no signature is
        // required. step_action() returns objects only, which value() needs.
        if (action->value("requireSignature", json()) != true) {
            throw http::invalid_fields(json{{"actionId", "Esta ação não exige assinatura."}});
        }
        // Read from the database instead of taken from the principal, because choose_method()
        // relies on the current two-factor setting.
        const std::optional<auth::UserRecord> user =
            identity::IdentityRepository(connection).find_user(principal.user.id);
        if (!user || !user->active) {
            throw http::unauthorized();
        }
        const Method method =
            choose_method(connection, m_context, *user, organization_id, ask.method);
        CollectedDocuments collected = collect_documents(connection, organization_id,
                                                         found->request.id, found->form, ask.data);
        // Each field naming an unknown file gets its own message, so the form can mark them all at
        // once.
        if (!collected.missing.empty()) {
            json fields = json::object();
            for (const std::string& field : collected.missing) {
                fields[field] = "Arquivo não encontrado nesta solicitação.";
            }
            throw http::invalid_fields(std::move(fields));
        }
        // One clock reading serves both times, so the expiry is exactly k_challenge_lifetime after
        // the creation.
        const db::Clock::time_point now = m_context.clock();
        // Filled by position in the order of ChallengeRecord. The task version goes into the
        // record and also into the hash, so the signature stops matching once redeem() is given
        // another version. The last three values belong to the confirmation and stay empty.
        ChallengeRecord record{auth::new_id("sigc"),
                               organization_id,
                               principal.user.id,
                               found->task.id,
                               ask.action_id,
                               found->task.version,
                               std::string{method_name(method)},
                               content_hash(found->task.id, ask.action_id, found->task.version,
                                            ask.data, collected.documents),
                               documents_json(collected.documents),
                               ChallengeStatus::open,
                               0,
                               db::time_text(now),
                               db::time_text(now + k_challenge_lifetime),
                               std::nullopt,
                               std::nullopt,
                               std::nullopt};
        repository::insert_challenge(connection, record);
        transaction.commit();
        return OpenedChallenge{std::move(record), std::move(collected.documents)};
    });
}

// Works in three stages: a first write checks the challenge and claims an attempt, then proven()
// checks the identity, then a second write confirms the challenge. proven() uses the database
// itself, so it runs between the writes and not inside one. The challenge may therefore change
// while the proof is being checked, which is why the last write tests the status again.
SignatureProof SignatureService::confirm(const auth::Principal& principal,
                                         std::string_view challenge_id,
                                         const IdentityProof& proof) const {
    const std::string organization_id = auth::require_organization(principal).id;
    // This one moment decides whether the challenge has expired, is stored as the confirmation
    // time and starts the token's lifetime.
    const db::Clock::time_point asked_at = m_context.clock();
    const std::string now = db::time_text(asked_at);
    // Another person's challenge is not theirs to know of.
    const ChallengeRecord challenge = m_context.database.write([&](db::Connection& connection) {
        std::optional<ChallengeRecord> found =
            repository::find_challenge(connection, organization_id, challenge_id);
        if (!found || found->user_id != principal.user.id) {
            throw http::not_found();
        }
        if (found->status == ChallengeStatus::confirmed) {
            throw identity_not_confirmed(
                "Esta assinatura já foi confirmada. Gere um novo desafio para assinar de novo.");
        }
        if (found->status == ChallengeStatus::failed) {
            throw identity_not_confirmed(
                "As tentativas de confirmação se esgotaram. Gere um novo desafio.");
        }
        // The challenge is already over at the exact moment of its expiry; claim_attempt() draws
        // the line at the same point.
        if (found->expires_at <= now) {
            throw identity_not_confirmed("O desafio de assinatura expirou. Gere um novo desafio.");
        }
        // Must stay ahead of claim_attempt(), or a body without the right proof would use up an
        // attempt.
        require_proof_of(found->method, proof);
        // Counted before the proof is checked, so that attempts at once cannot pass the limit.
        const std::optional<std::int64_t> attempts =
            repository::claim_attempt(connection, found->id, k_max_attempts, now);
        // Reached when the status is still open but the attempts are used up, for instance while
        // the last one is still being checked by another call.
        if (!attempts) {
            throw identity_not_confirmed(
                "As tentativas de confirmação se esgotaram. Gere um novo desafio.");
        }
        // The record was read before the count went up; settle_failure() needs the new number.
        found->attempts = *attempts;
        return std::move(*found);
    });

    // Closes the challenge once the last attempt has failed and tells whether it did. With a limit
    // of 3, failures 1 and 2 return false and leave it open, while failure 3 marks it failed and
    // returns true.
    const auto settle_failure = [&] {
        if (challenge.attempts < k_max_attempts) {
            return false;
        }
        m_context.database.write([&](db::Connection& connection) {
            repository::fail_challenge(connection, challenge.id);
        });
        return true;
    };
    bool right = false;
    try {
        right = proven(principal, challenge, proof);
    } catch (...) {
        // An error while checking has used its attempt just like a wrong proof. On the last
        // attempt the challenge must be closed here too, or it would stay open with no attempt
        // left.
        settle_failure();
        throw;
    }
    if (!right) {
        const bool ended = settle_failure();
        std::string message = challenge.method == "password"
                                  ? "Senha incorreta. Confira e tente de novo."
                              : challenge.method == "totp"
                                  ? "Código inválido ou já utilizado. Confira e tente de novo."
                                  : "A reautenticação corporativa não confirmou a sua identidade.";
        if (ended) {
            message += " As tentativas se esgotaram: gere um novo desafio.";
        }
        throw identity_not_confirmed(std::move(message));
    }

    // Issued only after the proof held. The row receives the hash alone, so this reply is the one
    // chance to hand out the token text.
    identity::IssuedToken token = identity::issue_token();
    const std::string token_expires = db::time_text(asked_at + k_token_lifetime);
    const bool confirmed = m_context.database.write([&](db::Connection& connection) {
        return repository::confirm_challenge(connection, challenge.id, token.hash, now,
                                             token_expires);
    });
    // The status changed while the proof was being checked: another right attempt came first, or a
    // failed last attempt closed the challenge. The token just issued was not stored and is
    // dropped.
    if (!confirmed) {
        throw identity_not_confirmed(
            "Este desafio de assinatura não vale mais. Gere um novo desafio.");
    }
    return SignatureProof{std::move(token.text), token_expires};
}

// Returns false for a wrong proof and throws when the check itself cannot go on; confirm() settles
// the attempt in both cases. The method comes from the challenge and not from the request, so a
// caller cannot switch to another one when confirming. Anything other than sso or totp is checked
// as a password.
bool SignatureService::proven(const auth::Principal& principal, const ChallengeRecord& challenge,
                              const IdentityProof& proof) const {
    if (challenge.method == "sso") {
        // A text that cannot be a token has no hash and counts as a wrong proof, without a look at
        // the database.
        const std::optional<auth::Sha256> hash = identity::token_hash(proof.sso_token);
        if (!hash) {
            return false;
        }
        const std::string now = db::time_text(m_context.clock());
        const std::optional<identity::SsoReauthentication> reauthentication =
            m_context.database.write([&](db::Connection& connection) {
                return identity::SecurityRepository(connection)
                    .take_sso_reauthentication(*hash, now);
            });
        // Only a re-authentication of this person in this organisation made for this
        // challenge, after it was opened.
        return reauthentication && reauthentication->user_id == challenge.user_id &&
               reauthentication->organization_id == challenge.organization_id &&
               reauthentication->created_at >= challenge.created_at;
    }
    // Read again because the account may have been deactivated since the challenge was opened.
    const std::optional<auth::UserRecord> user =
        m_context.database.read([&](db::Connection& connection) {
            return identity::IdentityRepository(connection).find_user(principal.user.id);
        });
    if (!user || !user->active) {
        throw http::unauthorized();
    }
    if (challenge.method == "totp") {
        try {
            identity::TwoFactorService(m_context).prove(*user, proof.code);
        } catch (const ApiError& error) {
            // Only this code means a wrong proof. Other errors keep their own status and message
            // and reach the client through confirm().
            if (error.code() == "invalid_code") {
                return false;
            }
            throw;
        }
        return true;
    }
    return identity::SignInService(m_context).check_password(*user, proof.password);
}

// Runs on the caller's connection and opens no transaction of its own, so the used token, the
// evidence and the file usages are only as atomic as the transaction the caller holds. Every check
// comes before the first write. The result is the id of the evidence row.
std::string ChallengeSignatures::redeem(db::Connection& connection,
                                        const requests::tasks::SignedAction& action,
                                        db::Clock::time_point now) const {
    const std::optional<auth::Sha256> hash = identity::token_hash(action.signature_token);
    if (!hash) {
        throw identity_not_confirmed();
    }
    const std::optional<ChallengeRecord> challenge = repository::find_by_token(connection, *hash);
    // The token counts only for the exact person, organisation, task and action its challenge was
    // opened for.
    if (!challenge || challenge->status != ChallengeStatus::confirmed ||
        challenge->organization_id != action.organization_id ||
        challenge->user_id != action.user_id || challenge->task_id != action.task_id ||
        challenge->action_id != action.action_id) {
        throw identity_not_confirmed();
    }
    const std::string at = db::time_text(now);
    // Gives the clear message in the usual case; use_token() below decides when two calls arrive
    // together.
    if (challenge->token_used_at) {
        throw identity_not_confirmed(
            "Esta confirmação de identidade já foi usada. Confirme sua identidade de novo para "
            "assinar.");
    }
    // A token without an expiry counts as expired, and so does one at its exact end.
    if (!challenge->token_expires_at || *challenge->token_expires_at <= at) {
        throw identity_not_confirmed(
            "A confirmação de identidade expirou. Confirme sua identidade de novo para assinar.");
    }
    const std::optional<TaskContext> found =
        task_context(connection, action.organization_id, action.task_id);
    if (!found) {
        throw identity_not_confirmed();
    }
    // The files are collected anew rather than read from the challenge. If a file was at version 1
    // when the challenge was opened and is at version 2 now, the hash differs and the signature is
    // refused.
    const CollectedDocuments collected = collect_documents(
        connection, action.organization_id, found->request.id, found->form, action.data);
    if (!collected.missing.empty() ||
        content_hash(action.task_id, action.action_id, action.task_version, action.data,
                     collected.documents) != challenge->content_hash) {
        throw content_changed();
    }
    // Comes after the content check, so changed content does not spend the token. False means
    // another call used it since it was read above.
    if (!repository::use_token(connection, *hash, at)) {
        throw identity_not_confirmed(
            "Esta confirmação de identidade já foi usada. Confirme sua identidade de novo para "
            "assinar.");
    }
    // Filled by position in the order of EvidenceRecord. The hash is the challenge's, just shown
    // to equal that of the data and documents stored beside it. File names are not part of the
    // hash, so the ones kept here are those at the time of signing.
    EvidenceRecord evidence{auth::new_id("sig"),
                            action.organization_id,
                            found->request.id,
                            action.task_id,
                            action.action_id,
                            action.user_id,
                            challenge->id,
                            challenge->method,
                            challenge->content_hash,
                            action.data,
                            documents_json(collected.documents),
                            at};
    repository::insert_evidence(connection, evidence);
    // Records the exact version of each signed file as used by this task, with the same time as
    // the evidence.
    for (const SignedDocument& document : collected.documents) {
        files::repository::insert_usage(connection, document.file_id, document.version,
                                        files::Usage{"signature", action.task_id, at});
    }
    return evidence.id;
}

}  // namespace requests::signatures
