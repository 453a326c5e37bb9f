/*
 * Adds two read-only development endpoints, one for where the sandbox listens and one for what it
 * recorded. Each handler checks access before looking at the sandbox, so a refused caller does not
 * learn whether it is on. The handlers keep the context by reference and the sandbox by pointer,
 * so both must outlive the routes.
 */
#include "integrations/sandbox/routes.h"

#include "app/dev_access.h"
#include "http/errors.h"

namespace integrations::sandbox {

namespace {

// Throwing here lets the handlers use the returned reference without a null check.
const Sandbox& running(const Sandbox* sandbox) {
    if (sandbox == nullptr) {
        throw http::ApiError(404, "not_found", "O sandbox de desenvolvimento está desligado.");
    }
    return *sandbox;
}

}  // namespace

void add_dev_routes(http::Router& router, const app::Context& context, const Sandbox* sandbox) {
    router.add(http::Method::get, "/api/dev/sandbox", http::Access::open,
               [&context, sandbox](const http::Call& call) {
                   app::require_dev_access(context, call.request);
                   return http::data_reply(
                       nlohmann::json{{"origin", running(sandbox).origin()}, {"simulated", true}});
               });
    router.add(http::Method::get, "/api/dev/sandbox/calls", http::Access::open,
               [&context, sandbox](const http::Call& call) {
                   app::require_dev_access(context, call.request);
                   const Sandbox& on = running(sandbox);
                   nlohmann::json calls = nlohmann::json::array();
                   // The loop walks a snapshot, so calls arriving meanwhile do not disturb it.
                   for (const RecordedCall& recorded : on.calls()) {
                       calls.push_back(call_json(recorded));
                   }
                   return http::data_reply(nlohmann::json{
                       {"origin", on.origin()}, {"simulated", true}, {"calls", std::move(calls)}});
               });
}

}  // namespace integrations::sandbox
