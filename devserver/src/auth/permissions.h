#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auth/identity.h"
#include "db/database.h"

namespace auth {

// In the order the answers list them.
enum class Operation { admin, model, publish, request, execute, monitor, reports, integrations };

inline constexpr std::array<Operation, 8> k_operations{
    Operation::admin,   Operation::model,   Operation::publish, Operation::request,
    Operation::execute, Operation::monitor, Operation::reports, Operation::integrations};

std::string_view operation_name(Operation operation);
std::optional<Operation> parse_operation(std::string_view name);

enum class Effect { allow, deny };

// One grant of an access group the user belongs to. No application id means organisation scope.
struct Grant {
    Operation operation;
    std::optional<std::string> application_id;
    Effect effect;
};

struct Permissions {
    std::vector<Operation> organization;
    std::map<std::string, std::vector<Operation>> applications;

    friend bool operator==(const Permissions&, const Permissions&) = default;
};

// Per scope, an operation holds when some grant allows it and no grant of the same scope denies
// it. An application appears only with at least one operation.
Permissions evaluate(std::span<const Grant> grants);

// Everything at organisation scope: what the two administrator flags give.
Permissions everything();

// The grants of the user's access groups in the organisation; application grants count only for
// applications of that organisation.
std::vector<Grant> load_grants(db::Connection& connection, std::string_view user_id,
                               std::string_view organization_id);

// Effective permissions of the caller in the session's organisation (none without one).
Permissions permissions_of(db::Connection& connection, const Principal& principal);

// Whether the caller may perform the operation in the session's organisation.
bool has_operation(db::Connection& connection, const Principal& principal, Operation operation);

}  // namespace auth
