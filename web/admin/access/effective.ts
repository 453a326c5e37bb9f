// The effective-permission preview: what the access groups give one person at each scope their grants name,
// judged with the server's rule. The server still decides; this only shows the outcome ahead of it.

import { OPERATIONS, type Operation, type PermissionGrants } from "../../core";

export type ScopeType = "organization" | "application" | "request";

/** What the preview reads of an access grant. */
export interface PreviewGrant {
  operation: string;
  effect: "allow" | "deny";
  scopeType: ScopeType;
  /** "" for the organisation. */
  scopeId: string;
  scopeName?: string;
}

interface Member {
  id: string;
}

/** What the preview reads of an access group. */
export interface PreviewGroup {
  active: boolean;
  users: readonly Member[];
  teams: readonly Member[];
  roles: readonly Member[];
  grants: readonly PreviewGrant[];
}

/** What the preview reads of the person. */
export interface PreviewPerson {
  id: string;
  teams: readonly Member[];
  roles: readonly Member[];
}

export interface PreviewScope {
  scopeType: ScopeType;
  scopeId: string;
  name: string;
}

export interface ScopeDecision {
  scope: PreviewScope;
  effect: "allow" | "deny" | "none";
  /** The deciding level both allows and denies. */
  denyPrevails: boolean;
  /** The deciding level is wider than the scope itself. */
  inherited: boolean;
}

export interface OperationPreview {
  operation: Operation;
  /** One decision per scope of the pool, in the order of `previewScopes`. */
  scopes: ScopeDecision[];
}

const ORGANIZATION_NAME = "Organização";

function shares(members: readonly Member[], ids: ReadonlySet<string>): boolean {
  return members.some((member) => ids.has(member.id));
}

/** The grants of the active groups that name the person, one of the person's teams or one of their roles. */
export function grantPool(groups: readonly PreviewGroup[], person: PreviewPerson): PreviewGrant[] {
  const teams = new Set(person.teams.map((team) => team.id));
  const roles = new Set(person.roles.map((role) => role.id));
  return groups
    .filter(
      (group) =>
        group.active &&
        (group.users.some((user) => user.id === person.id) ||
          shares(group.teams, teams) ||
          shares(group.roles, roles)),
    )
    .flatMap((group) => group.grants);
}

// At the organisation every organisation grant counts, whatever id it carries.
function appliesAt(grant: PreviewGrant, scopeType: ScopeType, scopeId: string): boolean {
  return grant.scopeType === scopeType && (scopeType === "organization" || grant.scopeId === scopeId);
}

/**
 * The distinct scopes of the pool, the organisation first and the others as they first appear, each named by
 * the first name a grant gives it, else "Organização" or its id.
 */
export function previewScopes(pool: readonly PreviewGrant[]): PreviewScope[] {
  const isOrganization = (grant: PreviewGrant): boolean => grant.scopeType === "organization";
  const scopes = new Map<string, PreviewScope>();
  for (const grant of [...pool.filter(isOrganization), ...pool.filter((grant) => !isOrganization(grant))]) {
    const key = isOrganization(grant) ? "organization" : `${grant.scopeType}:${grant.scopeId}`;
    let scope = scopes.get(key);
    if (scope === undefined) {
      scope = { scopeType: grant.scopeType, scopeId: isOrganization(grant) ? "" : grant.scopeId, name: "" };
      scopes.set(key, scope);
    }
    if (scope.name === "" && grant.scopeName !== undefined) scope.name = grant.scopeName;
  }
  return [...scopes.values()].map((scope) =>
    scope.name !== ""
      ? scope
      : { ...scope, name: scope.scopeType === "organization" ? ORGANIZATION_NAME : scope.scopeId },
  );
}

/**
 * A request scope looks at its own grants and then the organisation's, an application scope likewise, the
 * organisation at its own only; the first level with grants for the operation decides, and a deny there wins.
 */
function decide(pool: readonly PreviewGrant[], operation: Operation, scope: PreviewScope): ScopeDecision {
  const levels: [ScopeType, string][] = [[scope.scopeType, scope.scopeId]];
  if (scope.scopeType !== "organization") levels.push(["organization", ""]);
  for (const [index, [scopeType, scopeId]] of levels.entries()) {
    const grants = pool.filter(
      (grant) => grant.operation === operation && appliesAt(grant, scopeType, scopeId),
    );
    if (grants.length > 0) {
      const denies = grants.some((grant) => grant.effect === "deny");
      const allows = grants.some((grant) => grant.effect !== "deny");
      return {
        scope,
        effect: denies ? "deny" : "allow",
        denyPrevails: denies && allows,
        inherited: index > 0,
      };
    }
  }
  return { scope, effect: "none", denyPrevails: false, inherited: false };
}

/** Every operation, in the vocabulary's order, judged at every scope of the pool. */
export function effectivePreview(pool: readonly PreviewGrant[]): OperationPreview[] {
  const scopes = previewScopes(pool);
  return OPERATIONS.map(({ operation }) => ({
    operation,
    scopes: scopes.map((scope) => decide(pool, operation, scope)),
  }));
}

/**
 * The preview as GET /auth/permissions answers it: the operations allowed at organisation level, and every
 * application with grants of its own with all it allows there, inherited ones included (an empty list when
 * nothing is left, so the permission store does not fall back to the organisation's list).
 */
export function permissionsFromPreview(preview: readonly OperationPreview[]): PermissionGrants {
  const organization: string[] = [];
  // A map, so ids such as "__proto__" stay data.
  const applications = new Map<string, string[]>();
  for (const { operation, scopes } of preview) {
    for (const { scope, effect } of scopes) {
      const allowed = effect === "allow";
      if (scope.scopeType === "organization" && allowed) {
        organization.push(operation);
      } else if (scope.scopeType === "application") {
        const list = applications.get(scope.scopeId) ?? [];
        if (allowed) list.push(operation);
        applications.set(scope.scopeId, list);
      }
    }
  }
  return { organization, applications: Object.fromEntries(applications) };
}
