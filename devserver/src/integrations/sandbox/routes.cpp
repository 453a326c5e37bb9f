#include "integrations/sandbox/routes.h"

#include "app/dev_access.h"
#include "http/errors.h"

namespace integrations::sandbox {

void add_dev_routes(http::Router& router, const app::Context& context, const Sandbox* sandbox) {
    router.add(
        http::Method::get, "/api/dev/sandbox/calls", http::Access::open,
        [&context, sandbox](const http::Call& call) {
            app::require_dev_access(context, call.request);
            if (sandbox == nullptr) {
                throw http::ApiError(404, "not_found",
                                     "O sandbox de desenvolvimento está desligado.");
            }
            nlohmann::json calls = nlohmann::json::array();
            for (const RecordedCall& recorded : sandbox->calls()) {
                calls.push_back(call_json(recorded));
            }
            return http::data_reply(nlohmann::json{
                {"origin", sandbox->origin()}, {"simulated", true}, {"calls", std::move(calls)}});
        });
}

}  // namespace integrations::sandbox
