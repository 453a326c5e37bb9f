/*
 * Turns identity records and service results into the JSON bodies of replies. Small builders for
 * the user, the organization and the memberships are shared by the larger ones, so a session and a
 * caller show these parts in the same shape. The functions only read their arguments and keep no
 * state. What is left out matters as much as what is copied: the password hash in a user record
 * does not reach the output.
 */
#include "identity/json.h"

namespace identity {
namespace {

using nlohmann::json;

json operation_list(const std::vector<auth::Operation>& operations) {
    // Starting from json::array() makes an empty list come out as []; a default-constructed json
    // would come out as null.
    json list = json::array();
    for (const auth::Operation operation : operations) {
        list.push_back(auth::operation_name(operation));
    }
    return list;
}

}  // namespace

// org_admin is a separate argument because it belongs to the session or principal rather than to
// the user record.
json user_json(const auth::UserRecord& user, bool org_admin) {
    return json{{"id", user.id},         {"name", user.name},
                {"email", user.email},   {"platformAdmin", user.platform_admin},
                {"orgAdmin", org_admin}, {"twoFactorEnabled", user.two_factor_enabled}};
}

json organization_json(const std::optional<auth::OrganizationRecord>& organization) {
    if (!organization) {
        // nullptr converts to a JSON null, so the "organization" key stays present in the
        // enclosing object even without an organization.
        return nullptr;
    }
    return json{{"id", organization->id},
                {"name", organization->name},
                {"status", organization->status},
                {"code", organization->code}};
}

// The role and status of each membership are left out; only the organization's id and name are
// sent.
json memberships_json(const std::vector<auth::MembershipRecord>& memberships) {
    json list = json::array();
    for (const auth::MembershipRecord& membership : memberships) {
        list.push_back(
            json{{"orgId", membership.organization.id}, {"name", membership.organization.name}});
    }
    return list;
}

json session_json(const OpenedSession& session) {
    return json{{"token", session.token},
                {"user", user_json(session.user, session.org_admin)},
                {"organization", organization_json(session.organization)},
                {"memberships", memberships_json(session.memberships)}};
}

// A sign-in is either finished or waiting for a second factor. Clients can tell the two apart by
// "mfaRequired", which a finished session does not have.
json sign_in_json(const SignIn& signed_in) {
    if (const OpenedSession* session = std::get_if<OpenedSession>(&signed_in)) {
        return session_json(*session);
    }
    // std::get throws if the variant holds something else, so a further alternative in SignIn
    // would need its own branch before this line.
    const Challenge& challenge = std::get<Challenge>(signed_in);
    json answer{{"mfaRequired", true}, {"mfaToken", challenge.token}};
    // The key is added only when true; otherwise it is absent, not false.
    if (challenge.setup_required) {
        answer["mfaSetupRequired"] = true;
    }
    return answer;
}

json caller_json(const auth::Principal& principal,
                 const std::vector<auth::MembershipRecord>& memberships) {
    return json{{"user", user_json(principal.user, principal.org_admin)},
                {"organization", organization_json(principal.organization)},
                {"memberships", memberships_json(memberships)}};
}

json permissions_json(const auth::Permissions& permissions) {
    // An object from the start, so that no applications gives {} and not null.
    json applications = json::object();
    for (const auto& [application_id, operations] : permissions.applications) {
        applications[application_id] = operation_list(operations);
    }
    return json{{"organization", operation_list(permissions.organization)},
                {"applications", std::move(applications)}};
}

// A session is marked current when its id equals current_session_id. If no id matches, every entry
// has current set to false.
json sessions_json(const std::vector<auth::SessionRecord>& sessions,
                   std::string_view current_session_id) {
    json list = json::array();
    for (const auth::SessionRecord& session : sessions) {
        list.push_back(json{{"id", session.id},
                            {"current", session.id == current_session_id},
                            {"userAgent", session.user_agent},
                            {"createdAt", session.created_at},
                            {"lastSeenAt", session.last_seen_at},
                            {"ip", session.ip}});
    }
    return list;
}

json link_json(const LinkRecord& link) {
    return json{{"type", link.kind == LinkKind::invite ? "invite" : "reset"},
                {"email", link.email},
                {"organizationName",
                 link.organization_name ? json(*link.organization_name) : json(nullptr)},
                {"passwordRequired", link.password_required},
                {"passwordPolicy", auth::policy_json(link.password_policy)}};
}

json accepted_invitation_json(const AcceptedInvitation& accepted) {
    return json{{"email", accepted.email}, {"login", accepted.login}};
}

json new_key_json(const NewKey& key) {
    return json{{"secret", key.secret}, {"otpauthUri", key.otpauth_uri}};
}

// Starts from the object that recovery_codes_json builds and adds "session" only if the enrolment
// also opened one.
json enrolment_json(const Enrolment& enrolment) {
    json answer = recovery_codes_json(enrolment.recovery_codes);
    if (enrolment.session) {
        answer["session"] = session_json(*enrolment.session);
    }
    return answer;
}

json recovery_codes_json(const std::vector<std::string>& codes) {
    return json{{"recoveryCodes", codes}};
}

}  // namespace identity
