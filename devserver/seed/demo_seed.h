#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auth/passwords.h"
#include "auth/secret_box.h"
#include "db/clock.h"
#include "db/database.h"

namespace seed {

struct SeedSettings {
    std::string_view password;                     // of every demo person
    std::span<const unsigned char> demo_totp_key;  // Carla's enrolled second factor
    const auth::SecretBox& secret_box;
    db::Clock::time_point now;
};

// An invitation the seed stored; its token exists only here, to be mailed.
struct SeededInvitation {
    std::string email;
    std::string organization_name;
    std::string token;
};

struct SeedResult {
    bool seeded = false;
    std::vector<SeededInvitation> invitations;
};

// Fills an empty database with the demo organisations, people, applications, access groups,
// notifications, password and second-factor rules and one pending invitation. Touches nothing
// when the database already holds an organisation.
SeedResult seed_if_empty(db::Connection& connection, const auth::PasswordHasher& hasher,
                         const SeedSettings& settings);

// The same with the default demo second-factor key and the database's secret box key; the
// invitation's token is dropped. Returns whether it seeded.
bool seed_if_empty(db::Connection& connection, const auth::PasswordHasher& hasher,
                   std::string_view password);

// Who the development sign-in panel offers.
struct DemoAccount {
    std::string login;
    std::string name;
    std::string description;
};
std::vector<DemoAccount> demo_accounts();

}  // namespace seed
