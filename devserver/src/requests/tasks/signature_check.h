#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "db/clock.h"
#include "db/database.h"
#include "http/errors.h"

namespace requests::tasks {
struct SignedAction {
    std::string organization_id;
    std::string user_id;  // who acts
    std::string task_id;
    std::string action_id;
    std::int64_t task_version;
    nlohmann::json data;  // the data the action sends (only fields the step lets the person edit)
    std::string signature_token;  // "" when none was sent
};
class SignatureCheck {
  public:
    virtual ~SignatureCheck() = default;
    // Inside the action's transaction. Throws http::ApiError: 401 identity_not_confirmed (no,
    // unknown, expired, used or another person's token), 409 content_changed (the content hash of
    // the action now differs from the challenge's). Consumes the token and stores the evidence
    // with the request. Returns the evidence id.
    virtual std::string redeem(db::Connection& connection, const SignedAction& action,
                               db::Clock::time_point now) const = 0;
};
}  // namespace requests::tasks
