/*
 * Maps the HTTP calls on one app version to PublishingService. A handler first resolves and
 * authorises the version with checked_version, then reads the body if the call takes one, then
 * calls the service and wraps its result in a data reply. The body readers only judge the shape of
 * the JSON and throw before the service runs, so a malformed body writes nothing. Rules that need
 * stored data, such as status, audience subjects or the fit with the form, are left to the
 * service.
 */
#include "modelling/publishing/routes.h"

#include <optional>
#include <string>
#include <vector>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "logic/catalog_rules.h"
#include "modelling/publishing/audiences.h"
#include "modelling/publishing/service.h"
#include "modelling/versions/access.h"
#include "modelling/versions/json.h"

namespace modelling::publishing {
namespace {

using nlohmann::json;

// The version the call names, once it is known to be of the session's organisation (else 404)
// and the caller to hold the operation on its application (else 403): before the body is read.
versions::VersionRow checked_version(db::Database& database, const http::Call& call,
                                     auth::Operation operation) {
    const auth::Principal& principal = call.who();
    return versions::require_version_access(database, principal,
                                            auth::require_organization(principal).id,
                                            call.params.at("versionId"), operation);
}

// { changeDescription }: 1 to 500 characters once trimmed.
std::string change_description(const std::string& text) {
    const json body = http::parse_object(text);
    const auto found = body.find("changeDescription");
    if (found == body.end() || !found->is_string()) {
        throw http::invalid_fields(
            json{{"changeDescription", "Informe uma descrição para esta versão."}});
    }
    // Trimming comes before both checks: a description of blanks counts as empty, and blanks
    // around the text do not use up the limit.
    std::string description{http::trim(found->get<std::string>())};
    if (description.empty()) {
        throw http::invalid_fields(
            json{{"changeDescription", "Informe uma descrição para esta versão."}});
    }
    // The limit is inclusive: 500 characters pass, 501 are refused.
    if (http::character_count(description) > 500) {
        throw http::invalid_fields(json{{"changeDescription", "Use no máximo 500 caracteres."}});
    }
    return description;
}

// { audiences?, isDefault? }, or no body at all.
Publication publication_of(const versions::VersionRow& version, const http::Call& call) {
    // An empty body stands for an object without members, so publishing needs no JSON at all; a
    // body that is not empty must parse as an object.
    const json body =
        call.request.body.empty() ? json::object() : http::parse_object(call.request.body);
    // The values follow the member order of Publication. The first three are all strings, so
    // swapping them would still compile. The {} leaves the audiences unset, which keeps the stored
    // ones.
    Publication publication{version.organization_id, version.id, call.who().user.id, {}, false};
    // A null is treated like a missing member and keeps the stored audiences; another value is
    // read as the new list.
    if (const auto found = body.find("audiences"); found != body.end() && !found->is_null()) {
        publication.audiences = audiences_of(*found);
    }
    if (const auto found = body.find("isDefault");
        found != body.end() && !found->is_boolean() && !found->is_null()) {
        throw http::invalid_fields(json{{"isDefault", "Use verdadeiro ou falso."}});
    }
    // Comparing JSON values lets a null pass as false. Asking value() for a bool instead would
    // throw on null, which the check above has let through.
    publication.make_default = body.value("isDefault", json(false)) == json(true);
    return publication;
}

// { audiences }
std::vector<logic::catalog::Audience> audiences_body(const std::string& text) {
    const json body = http::parse_object(text);
    const auto found = body.find("audiences");
    // A missing member is handed on as JSON null, so audiences_of decides what it means. This
    // differs from publishing, where a missing list skips the reader.
    return audiences_of(found != body.end() ? *found : json());
}

// Reads the public form's configuration from the body and reports the reader's errors by field.
// Whether the configuration suits the version's form and start step is checked later, in
// save_public_access.
json public_access_body(const std::string& text) {
    logic::catalog::PublicAccessReading reading =
        logic::catalog::read_public_access(http::parse_object(text));
    if (!reading.errors.empty()) {
        throw http::invalid_fields(reading.errors);
    }
    // A member of a local is not moved implicitly on return; without std::move the configuration
    // would be copied.
    return std::move(reading.config);
}

}  // namespace

// The handlers run long after this function returns, so they capture the pointers and the service
// by value. The service itself holds a pointer to the same database, so the database and the
// idempotency store must outlive the router.
void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    const http::Idempotency* idempotency = &context.idempotency;
    const PublishingService service(context.database, context.clock);
    using auth::Operation;
    using http::Access;
    using http::Call;
    using http::Method;

    // The description is read as an argument of the service call, so a bad one is refused before
    // the service looks at the draft status.
    router.add(
        Method::put, "/api/app-versions/:versionId", Access::signed_in,
        [database, service](const Call& call) {
            const versions::VersionRow version = checked_version(*database, call, Operation::model);
            return http::data_reply(versions::version_json(service.change_description(
                version.organization_id, version.id, change_description(call.request.body))));
        });

    // The checks run once before the Idempotency-Key is consulted, so that a refusal is not
    // replayed to a retry made after the flow was fixed; only the publication itself is kept.
    router.add(Method::post, "/api/app-versions/:versionId/publish", Access::signed_in,
               [database, idempotency, service](const Call& call) {
                   const Publication request =
                       publication_of(checked_version(*database, call, Operation::publish), call);
                   // This check and the publication use separate database calls, so the version
                   // may change in between; publish therefore repeats the checks inside its own
                   // write.
                   service.check_publication(request);
                   // The callback borrows request and service by reference, so it must run before
                   // this handler returns.
                   return idempotency->run(call, [&] {
                       return http::data_reply(versions::version_json(service.publish(request)));
                   });
               });

    // Withdrawing asks for the same operation as publishing, and the body is ignored.
    router.add(Method::post, "/api/app-versions/:versionId/unpublish", Access::signed_in,
               [database, service](const Call& call) {
                   const versions::VersionRow version =
                       checked_version(*database, call, Operation::publish);
                   return http::data_reply(versions::version_json(
                       service.unpublish(version.organization_id, version.id)));
               });

    // Needs the model operation rather than publish. No draft status is required, so the audiences
    // of a published version can be changed too.
    router.add(Method::put, "/api/app-versions/:versionId/audiences", Access::signed_in,
               [database, service](const Call& call) {
                   const versions::VersionRow version =
                       checked_version(*database, call, Operation::model);
                   return http::data_reply(versions::version_json(service.replace_audiences(
                       version.organization_id, version.id, audiences_body(call.request.body))));
               });

    // The draft rule applies to reading as well: the service answers 409 for a version that is not
    // a draft.
    router.add(
        Method::get, "/api/app-versions/:versionId/public-access", Access::signed_in,
        [database, service](const Call& call) {
            const versions::VersionRow version = checked_version(*database, call, Operation::model);
            return http::data_reply(service.public_access(version.organization_id, version.id));
        });

    // A version that is not a draft is refused before its body is read.
    router.add(Method::put, "/api/app-versions/:versionId/public-access", Access::signed_in,
               [database, service](const Call& call) {
                   const versions::VersionRow version =
                       checked_version(*database, call, Operation::model);
                   // With this check first, a published version with a malformed body gets the 409
                   // and not the field errors. The service checks again inside its write, as the
                   // status may have changed since this row was read.
                   versions::require_draft(version);
                   return http::data_reply(service.save_public_access(
                       version.organization_id, version.id, public_access_body(call.request.body)));
               });
}

}  // namespace modelling::publishing
