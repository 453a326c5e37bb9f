#include "auth/permissions.h"

#include <algorithm>
#include <set>
#include <utility>

namespace auth {
namespace {

constexpr std::array<std::string_view, k_operations.size()> k_names{
    "admin", "model", "publish", "request", "execute", "monitor", "reports", "integrations"};

// No application id: the organisation.
using Scope = std::optional<std::string>;

}  // namespace

std::string_view operation_name(Operation operation) {
    return k_names.at(static_cast<std::size_t>(operation));
}

std::optional<Operation> parse_operation(std::string_view name) {
    const auto it = std::ranges::find(k_names, name);
    if (it == k_names.end()) {
        return std::nullopt;
    }
    return k_operations.at(static_cast<std::size_t>(it - k_names.begin()));
}

Permissions evaluate(std::span<const Grant> grants) {
    std::map<Scope, std::set<Operation>> allowed;
    std::map<Scope, std::set<Operation>> denied;
    for (const Grant& grant : grants) {
        const Scope& scope = grant.application_id;
        (grant.effect == Effect::allow ? allowed : denied)[scope].insert(grant.operation);
    }
    Permissions result;
    for (const auto& [scope, operations] : allowed) {
        std::vector<Operation> granted;
        const auto denials = denied.find(scope);
        for (const Operation operation : operations) {
            if (denials == denied.end() || !denials->second.contains(operation)) {
                granted.push_back(operation);
            }
        }
        if (!scope) {
            result.organization = std::move(granted);
        } else if (!granted.empty()) {
            result.applications.emplace(*scope, std::move(granted));
        }
    }
    return result;
}

Permissions everything() {
    return Permissions{std::vector<Operation>(k_operations.begin(), k_operations.end()), {}};
}

std::vector<Grant> load_grants(db::Connection& connection, std::string_view user_id,
                               std::string_view organization_id) {
    // A person belongs to an active group directly or through an active team or role it names.
    db::Statement query = connection.prepare(
        "SELECT g.operation, g.application_id, g.effect FROM access_group_grants g"
        " JOIN access_groups ag ON ag.id = g.group_id"
        " LEFT JOIN applications a ON a.id = g.application_id"
        " WHERE ag.organization_id = ?2 AND ag.active = 1"
        " AND (g.application_id IS NULL OR a.organization_id = ?2)"
        " AND (EXISTS (SELECT 1 FROM access_group_members m"
        "              WHERE m.group_id = ag.id AND m.user_id = ?1)"
        "  OR EXISTS (SELECT 1 FROM access_group_teams gt JOIN teams t ON t.id = gt.team_id"
        "             JOIN team_members tm ON tm.team_id = t.id"
        "             WHERE gt.group_id = ag.id AND t.active = 1 AND tm.user_id = ?1)"
        "  OR EXISTS (SELECT 1 FROM access_group_roles gr JOIN roles r ON r.id = gr.role_id"
        "             JOIN role_members rm ON rm.role_id = r.id"
        "             WHERE gr.group_id = ag.id AND r.active = 1 AND rm.user_id = ?1))");
    query.bind(user_id, organization_id);
    std::vector<Grant> grants;
    while (query.step()) {
        const std::optional<Operation> operation = parse_operation(query.text(0));
        if (!operation) {
            continue;  // the table's CHECK keeps this from happening
        }
        grants.push_back(Grant{*operation, query.optional_text(1),
                               query.text(2) == "deny" ? Effect::deny : Effect::allow});
    }
    return grants;
}

Permissions permissions_of(db::Connection& connection, const Principal& principal) {
    if (!principal.organization) {
        return {};
    }
    if (principal.user.platform_admin || principal.org_admin) {
        return everything();
    }
    return evaluate(load_grants(connection, principal.user.id, principal.organization->id));
}

bool has_operation(db::Connection& connection, const Principal& principal, Operation operation) {
    const Permissions permissions = permissions_of(connection, principal);
    return std::ranges::find(permissions.organization, operation) != permissions.organization.end();
}

}  // namespace auth
