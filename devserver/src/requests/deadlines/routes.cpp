/*
 * Binds the deadline endpoints to DeadlineService. The two writing handlers settle the caller
 * first, then parse the body, call the service and wrap its DeadlineSet, all inside the
 * idempotency runner. The listing handler takes no body and goes straight to the service.
 */
#include "requests/deadlines/routes.h"

#include "auth/checks.h"
#include "http/idempotency.h"
#include "http/json_body.h"
#include "requests/deadlines/json.h"
#include "requests/deadlines/service.h"

namespace requests::deadlines {
namespace {

using nlohmann::json;

// The Caller holds the principal by reference, so what call.who() refers to has to outlive it.
Caller caller_of(const http::Call& call) {
    return Caller{call.who(), auth::require_organization_of(call).id};
}

// A missing key and an explicit null both come out as null, which leaves it to the service to
// decide what is required.
json member_or_null(const json& body, const char* key) {
    const auto found = body.find(key);
    return found == body.end() ? json() : *found;
}

json set_json(const DeadlineSet& set) {
    return json{{"dueAt", set.due_at ? json(*set.due_at) : json()}, {"version", set.version}};
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    const DeadlineService service(context.database, context.engine);
    // The handlers run after this function has returned, so they copy this pointer and the
    // service, itself just two pointers. The objects behind them must outlive the router.
    const http::Idempotency* idempotency = &context.idempotency;
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(Method::put, "/api/tasks/:id/deadline", Access::signed_in,
               [service, idempotency](const Call& call) {
                   // Resolved before run, so the organization check comes ahead of any idempotency
                   // handling.
                   const Caller caller = caller_of(call);
                   return idempotency->run(call, [&] {
                       const json body = http::parse_object(call.request.body);
                       return http::data_reply(set_json(service.change(
                           caller, call.params.at("id"),
                           DeadlineInput{member_or_null(body, "dueAt"),
                                         member_or_null(body, "justification"),
                                         member_or_null(body, "version")})));
                   });
               });

    router.add(Method::post, "/api/tasks/:id/deadline/recalculate", Access::signed_in,
               [service, idempotency](const Call& call) {
                   const Caller caller = caller_of(call);
                   return idempotency->run(call, [&] {
                       const json body = http::parse_object(call.request.body);
                       return http::data_reply(set_json(service.recalculate(
                           caller, call.params.at("id"), member_or_null(body, "justification"))));
                   });
               });

    router.add(Method::get, "/api/deadline-issues", Access::signed_in,
               [service](const Call& call) {
                   return http::data_reply(issue_rows_json(service.issues(caller_of(call))));
               });
}

}  // namespace requests::deadlines
