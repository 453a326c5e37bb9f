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

enum class ScopeType { organization, application, request };

// Where a grant applies; the organisation has no id.
struct Scope {
    ScopeType type = ScopeType::organization;
    std::string id;
};

// One grant of an access group the user belongs to.
struct Grant {
    Operation operation;
    Effect effect;
    Scope scope;
};

enum class Outcome { none, allow, deny };

// How one operation is judged at one scope.
struct Decision {
    Outcome outcome = Outcome::none;
    bool deny_prevails = false;  // the deciding level holds both an allow and a deny
    bool inherited = false;      // the deciding level is wider than the scope itself

    friend bool operator==(const Decision&, const Decision&) = default;
};

// The one rule every check follows. A request scope looks at its own grants and then the
// organisation's, an application scope likewise, the organisation at its own only; the first
// level with grants for the operation decides, and a deny there wins.
Decision decide(std::span<const Grant> grants, Operation operation, const Scope& scope);

// Effective operations: at organisation level, and for every application with grants of its own
// its full list, inherited operations included (an application whose grants leave nothing is
// listed with an empty list). An application not listed is judged by the organisation's list.
struct Permissions {
    std::vector<Operation> organization;
    std::map<std::string, std::vector<Operation>, std::less<>> applications;

    // In the organisation or, with an application id, on that application.
    bool holds(Operation operation, std::string_view application_id = {}) const;
    // In the organisation or on at least one listed application.
    bool holds_anywhere(Operation operation) const;

    friend bool operator==(const Permissions&, const Permissions&) = default;
};

Permissions evaluate(std::span<const Grant> grants);

// Everything at organisation scope: what the two administrator flags give.
Permissions everything();

// The grants of the user's access groups in the organisation; application grants count only for
// applications of that organisation.
std::vector<Grant> load_grants(db::Connection& connection, std::string_view user_id,
                               std::string_view organization_id);

// Effective permissions of the caller in the session's organisation (none without one).
Permissions permissions_of(db::Connection& connection, const Principal& principal);

}  // namespace auth
