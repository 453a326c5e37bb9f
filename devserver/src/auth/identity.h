#pragma once

#include <optional>
#include <string>
#include <vector>

namespace auth {

struct UserRecord {
    std::string id;
    std::string login;
    std::string email;
    std::string name;
    std::string password_hash;
    bool active = false;
    bool platform_admin = false;
    bool two_factor_enabled = false;
};

struct OrganizationRecord {
    std::string id;
    std::string code;
    std::string name;
    std::string status;
};

enum class MembershipRole { member, admin };

struct MembershipRecord {
    OrganizationRecord organization;
    MembershipRole role = MembershipRole::member;
};

struct SessionRecord {
    std::string id;
    std::string user_id;
    std::optional<std::string> organization_id;
    std::string created_at;
    std::string last_seen_at;
    std::string user_agent;
    std::string ip;
    std::string signed_in_at;  // carried over when a switch of organisation opens a new session
};

// Who is calling: loaded from the bearer token for every route but the public ones.
struct Principal {
    SessionRecord session;
    UserRecord user;
    std::optional<OrganizationRecord> organization;
    bool org_admin = false;  // admin membership in the session's organisation
};

}  // namespace auth
