#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "auth/identity.h"
#include "auth/permissions.h"
#include "db/database.h"
#include "http/router.h"

// The checks routes make before they act: the session's organisation and the caller's operations.
namespace auth {

// The session's organisation; 403 organization_required when none was chosen.
const OrganizationRecord& require_organization(const Principal& principal);
// The same for the caller of a signed-in route; the admit of the organisation's paged lists.
const OrganizationRecord& require_organization_of(const http::Call& call);

// Whether the caller may perform the operation in the session's organisation.
bool holds_operation(db::Connection& connection, const Principal& principal, Operation operation);

// 403 unless the caller holds the operation in the organisation or, with an application id, on
// that application.
void require_operation(db::Connection& connection, const Principal& principal, Operation operation,
                       std::string_view application_id = {});
// 403 unless the operation is held in the organisation or on some application (lists that every
// modeller reads).
void require_anywhere(db::Connection& connection, const Principal& principal, Operation operation);
// The ids of the organisation's applications on which the caller holds any of the operations;
// 403 when none of them is held anywhere.
std::vector<std::string> applications_holding(db::Connection& connection,
                                              const Principal& principal,
                                              std::initializer_list<Operation> operations);

}  // namespace auth
