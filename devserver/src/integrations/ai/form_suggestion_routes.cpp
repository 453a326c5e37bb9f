/*
 * Exposes two signed-in POST routes, one that asks the AI for form fields and one that adds the
 * chosen suggestions to the form. Both parse the body and call the suggestion service inside the
 * idempotency wrapper. The service is copied into each handler, while the idempotency object is
 * held by pointer and must outlive the handlers.
 */
#include "integrations/ai/form_suggestion_routes.h"

#include "http/idempotency.h"
#include "http/json_body.h"
#include "integrations/ai/form_suggestions.h"
#include "modelling/forms/json.h"

namespace integrations::ai {

void add_form_suggestion_routes(http::Router& router, const app::Context& context,
                                const Services& services) {
    const FormSuggestionService suggestions(services);
    const http::Idempotency* idempotency = &context.idempotency;
    // Only successes are kept: a call refused for a missing provider or a changed version can be
    // sent again under the same key once that is fixed.
    static constexpr http::IdempotencyRule k_rule{http::IdempotencyRule::Key::optional,
                                                  http::IdempotencyRule::Kept::successes};
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(Method::post, "/api/ai/forms/suggest", Access::signed_in,
               [suggestions, idempotency](const Call& call) {
                   return idempotency->run(call, k_rule, [&] {
                       const nlohmann::json body = http::parse_object(call.request.body);
                       return http::data_reply(suggestions.suggest(call.who(), body), 201);
                   });
               });

    router.add(Method::post, "/api/ai/forms/suggestions/:id/apply", Access::signed_in,
               [suggestions, idempotency](const Call& call) {
                   return idempotency->run(call, k_rule, [&] {
                       const nlohmann::json body = http::parse_object(call.request.body);
                       // apply looks the path's id up within the caller's organisation, so the id
                       // of another organisation's suggestion is answered as not found.
                       return http::data_reply(modelling::forms::form_json(
                           suggestions.apply(call.who(), call.params.at("id"), body)));
                   });
               });
}

}  // namespace integrations::ai
