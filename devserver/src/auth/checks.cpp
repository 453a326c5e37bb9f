/*
 * Puts the caller's evaluated permissions between a route and its work: a check either returns an
 * answer or throws a 403 that ends the request. The permission checks work out the caller's
 * permissions again on each call, so a change of grants counts from the next check.
 */
#include "auth/checks.h"

#include <algorithm>

#include "http/errors.h"

namespace auth {

// The reference points into principal, so it is valid no longer than the principal is.
const OrganizationRecord& require_organization(const Principal& principal) {
    if (!principal.organization) {
        throw http::ApiError(403, "organization_required",
                             "Escolha uma organização para continuar.");
    }
    return *principal.organization;
}

const OrganizationRecord& require_organization_of(const http::Call& call) {
    return require_organization(call.who());
}

bool holds_operation(db::Connection& connection, const Principal& principal, Operation operation) {
    // No application id is passed, so a grant held on a single application does not count here.
    return permissions_of(connection, principal).holds(operation);
}

void require_operation(db::Connection& connection, const Principal& principal, Operation operation,
                       std::string_view application_id) {
    // An empty application_id asks at the organisation level.
    if (!permissions_of(connection, principal).holds(operation, application_id)) {
        throw http::forbidden();
    }
}

void require_anywhere(db::Connection& connection, const Principal& principal, Operation operation) {
    if (!permissions_of(connection, principal).holds_anywhere(operation)) {
        throw http::forbidden();
    }
}

std::vector<std::string> applications_holding(db::Connection& connection,
                                              const Principal& principal,
                                              std::initializer_list<Operation> operations) {
    // Evaluated once and reused for each application below, so the loop needs no further grant
    // queries.
    const Permissions permissions = permissions_of(connection, principal);
    // Refuses before the query runs. A caller without an organisation holds nothing and so gets
    // this 403, not organization_required; an empty list of operations is refused as well.
    if (std::ranges::none_of(operations, [&](Operation operation) {
            return permissions.holds_anywhere(operation);
        })) {
        throw http::forbidden();
    }
    db::Statement query =
        connection.prepare("SELECT id FROM applications WHERE organization_id = ?1");
    query.bind(require_organization(principal).id);
    std::vector<std::string> ids;
    while (query.step()) {
        std::string id = query.text(0);
        // One operation is enough. An application with grants of its own is judged by them, the
        // others by the organisation's list.
        if (std::ranges::any_of(operations, [&](Operation operation) {
                return permissions.holds(operation, id);
            })) {
            ids.push_back(std::move(id));
        }
    }
    return ids;
}

}  // namespace auth
