/*
 * Decides what a caller may do from the grants of the access groups they belong to. permissions_of
 * loads the grants, evaluate settles each operation for the organisation and for each application
 * with grants of its own, and the resulting Permissions answer questions without further queries.
 * The nearest level with a matching grant decides, and at one level a deny beats an allow.
 */
#include "auth/permissions.h"

#include <algorithm>
#include <set>
#include <utility>

namespace auth {
namespace {

// Names are matched to k_operations by position, and operation_name indexes them by the enum's
// value, so all three must keep the same order.
constexpr std::array<std::string_view, k_operations.size()> k_names{
    "admin", "model", "publish", "request", "execute", "monitor", "reports", "integrations"};

// At the organisation every organisation grant counts, whatever id it carries.
bool applies_at(const Scope& grant_scope, const Scope& level) {
    // A grant on one application does not apply to another or to the organisation. Organisation
    // grants reach an application through the second level in decide, not through this test.
    return grant_scope.type == level.type &&
           (level.type == ScopeType::organization || grant_scope.id == level.id);
}

bool contains(const std::vector<Operation>& operations, Operation operation) {
    return std::ranges::find(operations, operation) != operations.end();
}

std::vector<Operation> allowed_at(std::span<const Grant> grants, const Scope& scope) {
    std::vector<Operation> allowed;
    for (const Operation operation : k_operations) {
        // An operation that no grant mentions is not listed; it takes an explicit allow to get in.
        if (decide(grants, operation, scope).outcome == Outcome::allow) {
            allowed.push_back(operation);
        }
    }
    return allowed;
}

}  // namespace

std::string_view operation_name(Operation operation) {
    return k_names.at(static_cast<std::size_t>(operation));
}

// The exact name is required, case included; anything else gives std::nullopt.
std::optional<Operation> parse_operation(std::string_view name) {
    const auto it = std::ranges::find(k_names, name);
    if (it == k_names.end()) {
        return std::nullopt;
    }
    return k_operations.at(static_cast<std::size_t>(it - k_names.begin()));
}

Decision decide(std::span<const Grant> grants, Operation operation, const Scope& scope) {
    const Scope organization{};
    // Levels are tried from the nearest outwards: the scope asked about, then the organisation
    // unless that was the scope already.
    std::vector<const Scope*> chain{&scope};
    if (scope.type != ScopeType::organization) {
        chain.push_back(&organization);
    }
    for (const Scope* level : chain) {
        bool allows = false;
        bool denies = false;
        for (const Grant& grant : grants) {
            if (grant.operation == operation && applies_at(grant.scope, *level)) {
                (grant.effect == Effect::deny ? denies : allows) = true;
            }
        }
        // The first level with any matching grant ends the search, so an application's allow
        // overrides the organisation's deny, and the reverse. The second value marks an allow and
        // a deny at the same level, the third an answer taken from the organisation for an
        // application.
        if (allows || denies) {
            return Decision{denies ? Outcome::deny : Outcome::allow, allows && denies,
                            level != &scope};
        }
    }
    return {};
}

bool Permissions::holds(Operation operation, std::string_view application_id) const {
    if (!application_id.empty()) {
        const auto own = applications.find(application_id);
        if (own != applications.end()) {
            // The application's own list is final, with no fallback to the organisation, because
            // evaluate has already merged the inherited operations into it. Falling back here
            // would undo a deny on the application.
            return contains(own->second, operation);
        }
    }
    return contains(organization, operation);
}

bool Permissions::holds_anywhere(Operation operation) const {
    // An operation denied on one application still counts as held if the organisation or another
    // application allows it.
    return contains(organization, operation) ||
           std::ranges::any_of(applications, [operation](const auto& entry) {
               return contains(entry.second, operation);
           });
}

Permissions evaluate(std::span<const Grant> grants) {
    // Applications without grants of their own get no entry, and holds answers for them from the
    // organisation's list. The set drops repeated ids.
    std::set<std::string> with_own_grants;
    for (const Grant& grant : grants) {
        if (grant.scope.type == ScopeType::application) {
            with_own_grants.insert(grant.scope.id);
        }
    }
    Permissions result{allowed_at(grants, Scope{}), {}};
    for (const std::string& application_id : with_own_grants) {
        // If the organisation allows model while application A denies model and allows publish,
        // the organisation's list is model and A's is publish. holds then refuses model on A but
        // grants it on an application without an entry.
        result.applications.emplace(
            application_id, allowed_at(grants, Scope{ScopeType::application, application_id}));
    }
    return result;
}

Permissions everything() {
    // With no application entries, holds falls back to the full organisation list whatever id it
    // is given.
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
    // ?1 is the person and ?2 the organisation. The EXISTS tests yield a grant once even when the
    // person reaches its group by several ways, and the LEFT JOIN keeps grants without an
    // application.
    query.bind(user_id, organization_id);
    std::vector<Grant> grants;
    while (query.step()) {
        const std::optional<Operation> operation = parse_operation(query.text(0));
        if (!operation) {
            continue;  // the table's CHECK keeps this from happening
        }
        // The table's CHECK ties an application id to the application scope.
        std::optional<std::string> application_id = query.optional_text(1);
        Scope scope =
            application_id ? Scope{ScopeType::application, std::move(*application_id)} : Scope{};
        // Any effect other than "deny" is read as allow.
        grants.push_back(Grant{*operation, query.text(2) == "deny" ? Effect::deny : Effect::allow,
                               std::move(scope)});
    }
    return grants;
}

Permissions permissions_of(db::Connection& connection, const Principal& principal) {
    // Tested before the administrator rule, so even a platform administrator holds nothing until
    // the session has an organisation.
    if (!principal.organization) {
        return {};
    }
    // Administrators skip the grants altogether, so a deny in an access group does not bind them.
    if (principal.user.platform_admin || principal.org_admin) {
        return everything();
    }
    return evaluate(load_grants(connection, principal.user.id, principal.organization->id));
}

}  // namespace auth
