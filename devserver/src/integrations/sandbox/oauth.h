#pragma once

#include <functional>

#include <httplib.h>

// The sandbox's OAuth 2.0 token endpoint, for connectors with client credentials:
//   POST /sandbox/oauth/token  (form: grant_type=client_credentials, client_id, client_secret,
//                               scope optional) → { access_token, token_type: "Bearer",
//                               expires_in: 3600, issued }
// issued counts the tokens this sandbox has given, from 1, so a caller can tell a new token
// from a reused one. A missing client id or secret is a 401, another grant type a 400.
namespace integrations::sandbox {

using SandboxHandler = std::function<void(const httplib::Request&, httplib::Response&)>;
// Wraps a handler so that its calls are recorded like every other sandbox call.
using Recorded = std::function<SandboxHandler(SandboxHandler)>;

void add_oauth_routes(httplib::Server& server, const Recorded& recorded);

}  // namespace integrations::sandbox
