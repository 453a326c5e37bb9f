import { describe, expect, it } from "vitest";
import { OPERATIONS, PermissionStore, isOperation, isRecord } from "../../core";
import {
  effectivePreview,
  grantPool,
  permissionsFromPreview,
  previewScopes,
  type OperationPreview,
  type PreviewGrant,
  type PreviewGroup,
  type ScopeType,
} from "./effective";

interface TableScope {
  scopeType: ScopeType;
  scopeId: string;
  operations: Record<string, { effect: string; denyPrevails: boolean; inherited: boolean }>;
}

interface TableCase {
  name: string;
  grants: PreviewGrant[];
  effective: TableScope[];
  permissions: { organization: string[]; applications: Record<string, string[]> };
}

const SCOPE_TYPES: readonly unknown[] = ["organization", "application", "request"];

// The tables are written by hand: a row of the wrong shape fails loudly instead of testing nothing.
function readCase(file: string, value: unknown): TableCase {
  const fail = (what: string): never => {
    throw new Error(`${file}: ${what} in ${JSON.stringify(value)}`);
  };
  if (!isRecord(value) || typeof value["name"] !== "string") return fail("a case without a name");
  const { grants, effective, permissions } = value;
  if (!Array.isArray(grants) || !Array.isArray(effective) || !isRecord(permissions))
    return fail("a missing part");
  for (const grant of grants) {
    if (
      !isRecord(grant) ||
      !isOperation(grant["operation"]) ||
      (grant["effect"] !== "allow" && grant["effect"] !== "deny") ||
      !SCOPE_TYPES.includes(grant["scopeType"]) ||
      typeof grant["scopeId"] !== "string"
    )
      fail("a malformed grant");
  }
  for (const scope of effective) {
    if (!isRecord(scope) || !SCOPE_TYPES.includes(scope["scopeType"]) || !isRecord(scope["operations"]))
      fail("a malformed scope");
  }
  return value as unknown as TableCase;
}

const cases = Object.entries(
  import.meta.glob<string>("../../../conformance/permissions/*.json", {
    eager: true,
    query: "?raw",
    import: "default",
  }),
).flatMap(([path, text]) => {
  const table: unknown = JSON.parse(text);
  const file = path.slice(path.lastIndexOf("/") + 1);
  if (!isRecord(table) || !Array.isArray(table["cases"])) throw new Error(`${file} has no cases`);
  return table["cases"].map((value: unknown) => readCase(file, value));
});

// The preview in the table's shape: per scope, the operations that are not undefined there.
function asTable(preview: readonly OperationPreview[]): TableScope[] {
  const scopes = preview[0]?.scopes.map((decision) => decision.scope) ?? [];
  return scopes.map(({ scopeType, scopeId }, index) => ({
    scopeType,
    scopeId,
    operations: Object.fromEntries(
      preview.flatMap(({ operation, scopes: decisions }) => {
        const decision = decisions[index];
        if (decision === undefined || decision.effect === "none") return [];
        const { effect, denyPrevails, inherited } = decision;
        return [[operation, { effect, denyPrevails, inherited }]];
      }),
    ),
  }));
}

async function storeWith(answer: unknown): Promise<PermissionStore> {
  const store = new PermissionStore({
    session: { isAuthenticated: true, organization: { id: "org" }, user: { name: "Pessoa" } },
    request: () => Promise.resolve(answer),
  });
  await store.load();
  return store;
}

describe("the shared permission table", () => {
  it("finds its cases", () => {
    expect(cases.map((entry) => entry.name)).toContain("organisation allow, application deny");
  });

  describe.each(cases)("$name", ({ grants, effective, permissions }) => {
    it("judges every operation at every scope of the pool", () => {
      expect(asTable(effectivePreview(grants))).toEqual(effective);
    });

    it("turns into the server's permission answer", () => {
      expect(permissionsFromPreview(effectivePreview(grants))).toEqual(permissions);
    });

    // The answer is only right when the page's access test, reading it, finds the same decisions.
    it("lets hasOperation read the answer as the decisions say", async () => {
      const store = await storeWith(JSON.parse(JSON.stringify(permissions)));
      for (const scope of effective.filter((entry) => entry.scopeType !== "request")) {
        for (const { operation } of OPERATIONS) {
          const allowed = scope.operations[operation]?.effect === "allow";
          const applicationId = scope.scopeType === "application" ? scope.scopeId : undefined;
          expect(store.hasOperation(operation, applicationId), `${scope.scopeId} ${operation}`).toBe(allowed);
        }
      }
    });
  });
});

describe("grantPool", () => {
  const person = { id: "u1", teams: [{ id: "t1" }], roles: [{ id: "r1" }] };
  const grants: PreviewGrant[] = [
    { operation: "monitor", effect: "allow", scopeType: "organization", scopeId: "" },
  ];
  const group = (members: Partial<PreviewGroup>): PreviewGroup => ({
    active: true,
    users: [],
    teams: [],
    roles: [],
    grants,
    ...members,
  });

  it.each([
    ["names the person", group({ users: [{ id: "u1" }] }), grants],
    ["names one of the person's teams", group({ teams: [{ id: "t2" }, { id: "t1" }] }), grants],
    ["names one of the person's roles", group({ roles: [{ id: "r1" }] }), grants],
    ["is inactive, though it names the person's team", group({ active: false, teams: [{ id: "t1" }] }), []],
    [
      "names other people, teams and roles",
      group({ users: [{ id: "u2" }], teams: [{ id: "t2" }], roles: [{ id: "r2" }] }),
      [],
    ],
  ])("takes nothing or everything from a group that %s", (_case, reaching, expected) => {
    expect(grantPool([reaching], person)).toEqual(expected);
  });

  it("pools the grants of every group that reaches the person", () => {
    const deny: PreviewGrant = {
      operation: "monitor",
      effect: "deny",
      scopeType: "application",
      scopeId: "a",
    };
    expect(
      grantPool([group({ users: [{ id: "u1" }] }), group({ roles: [{ id: "r1" }], grants: [deny] })], person),
    ).toEqual([...grants, deny]);
  });
});

describe("previewScopes", () => {
  it("names each scope by the first name a grant gives it, else Organização or its id", () => {
    const grant = (scopeType: ScopeType, scopeId: string, scopeName?: string): PreviewGrant => ({
      operation: "execute",
      effect: "allow",
      scopeType,
      scopeId,
      ...(scopeName === undefined ? {} : { scopeName }),
    });
    expect(
      previewScopes([
        grant("application", "a", ""),
        grant("request", "r1"),
        grant("application", "a", "Compras"),
        grant("organization", ""),
        grant("application", "a", "Outro nome"),
        grant("application", "b", "Férias"),
      ]),
    ).toEqual([
      { scopeType: "organization", scopeId: "", name: "Organização" },
      { scopeType: "application", scopeId: "a", name: "Compras" },
      { scopeType: "request", scopeId: "r1", name: "r1" },
      { scopeType: "application", scopeId: "b", name: "Férias" },
    ]);
  });
});
