import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { OPERATIONS, PermissionStore, normalizePermissions, operationLabel } from "./permissions.svelte";
import type { SessionOrganization, SessionUser } from "./session.svelte";

interface FakeSession {
  isAuthenticated: boolean;
  organization: SessionOrganization | null;
  user: SessionUser | null;
}

/** Server calls that answer in whatever order the test chooses. */
class PendingCalls {
  readonly paths: string[] = [];
  private readonly waiting: { resolve: (value: unknown) => void; reject: (error: unknown) => void }[] = [];

  readonly request = (path: string): Promise<unknown> => {
    this.paths.push(path);
    return new Promise((resolve, reject) => {
      this.waiting.push({ resolve, reject });
    });
  };

  answer(index: number, value: unknown): void {
    this.waiting[index]?.resolve(value);
  }

  fail(index: number): void {
    this.waiting[index]?.reject(new Error("offline"));
  }
}

function setup(session: Partial<FakeSession> = {}) {
  const fake: FakeSession = {
    isAuthenticated: true,
    organization: { id: "o1" },
    user: { name: "Ana" },
    ...session,
  };
  const calls = new PendingCalls();
  const store = new PermissionStore({ session: fake, request: calls.request });
  return { session: fake, calls, store };
}

async function loaded(grants: unknown, session: Partial<FakeSession> = {}) {
  const context = setup(session);
  const done = context.store.load();
  context.calls.answer(0, grants);
  await done;
  return context;
}

describe("normalizePermissions", () => {
  it.each([
    [
      "a full answer",
      { organization: ["model", "admin"], applications: { a: ["execute"] } },
      { organization: ["model", "admin"], applications: { a: ["execute"] } },
    ],
    ["not an object", ["model"], { organization: [], applications: {} }],
    ["null", null, { organization: [], applications: {} }],
    ["missing lists", {}, { organization: [], applications: {} }],
    [
      "non-text elements",
      { organization: ["model", 3, null, { a: 1 }], applications: { a: [true, "execute"] } },
      { organization: ["model"], applications: { a: ["execute"] } },
    ],
    [
      "an application whose grants are not a list",
      { applications: { a: "execute" } },
      { organization: [], applications: { a: [] } },
    ],
    ["applications that are a list", { applications: [["execute"]] }, { organization: [], applications: {} }],
  ])("%s", (_case, answer, expected) => {
    expect(normalizePermissions(answer)).toEqual(expected);
  });

  it("keeps an application id such as __proto__ as data", () => {
    const grants = normalizePermissions(JSON.parse('{"applications": {"__proto__": ["admin"]}}'));

    expect(Object.getPrototypeOf(grants.applications)).toBe(Object.prototype);
    expect(Object.hasOwn(grants.applications, "__proto__")).toBe(true);
  });

  it("never throws and gives only text lists", () => {
    fc.assert(
      fc.property(fc.anything(), (answer) => {
        const grants = normalizePermissions(answer);
        expect(grants.organization.every((name) => typeof name === "string")).toBe(true);
        expect(
          Object.values(grants.applications).every((list) => list.every((n) => typeof n === "string")),
        ).toBe(true);
      }),
    );
    fc.assert(
      fc.property(fc.jsonValue(), fc.jsonValue(), (organization, applications) => {
        expect(() => normalizePermissions({ organization, applications })).not.toThrow();
      }),
    );
  });
});

describe("operations", () => {
  it.each([
    ["admin", "Administrar"],
    ["integrations", "Integrações"],
  ] as const)("%s reads %j", (operation, label) => {
    expect(operationLabel(operation)).toBe(label);
  });

  it("lists each operation once", () => {
    const names = OPERATIONS.map((entry) => entry.operation);
    expect(new Set(names).size).toBe(names.length);
  });
});

describe("hasOperation", () => {
  const grants = { organization: ["model"], applications: { A: ["execute"], B: [] } };

  it.each<[string, Partial<FakeSession>, string | undefined, "model" | "execute", boolean]>([
    ["model in application A, which has its own list", {}, "A", "model", false],
    ["execute in application A", {}, "A", "execute", true],
    ["model without an application", {}, undefined, "model", true],
    ["execute without an application", {}, undefined, "execute", false],
    ["model in an application without its own list", {}, "Z", "model", true],
    ["model in application B, whose list is empty", {}, "B", "model", false],
    ["signed out", { isAuthenticated: false }, undefined, "model", false],
    ["an organisation administrator in B", { user: { orgAdmin: true } }, "B", "model", true],
    ["a platform administrator, anything", { user: { platformAdmin: true } }, undefined, "execute", true],
    [
      "administrator flags that are not exactly true",
      { user: JSON.parse('{"orgAdmin": "true", "platformAdmin": 1}') as SessionUser },
      undefined,
      "execute",
      false,
    ],
    [
      "an administrator who is signed out",
      { isAuthenticated: false, user: { orgAdmin: true } },
      undefined,
      "model",
      false,
    ],
  ])("%s → %s", async (_case, session, applicationId, operation, expected) => {
    const { store } = await loaded(grants, session);
    expect(store.hasOperation(operation, applicationId)).toBe(expected);
  });

  it.each([
    ["held organisation-wide", { organization: ["monitor"] }, true],
    ["held in one application only", { applications: { A: ["monitor"] } }, true],
    ["held nowhere", { organization: ["model"], applications: { A: ["execute"] } }, false],
  ])("anywhere, when %s → %s", async (_case, answer, expected) => {
    const { store } = await loaded(answer);
    expect(store.hasOperationAnywhere("monitor")).toBe(expected);
  });
});

describe("load", () => {
  it("goes from loading to ready with the normalised grants", async () => {
    const { store, calls } = setup();

    const done = store.load();
    expect(store.status).toBe("loading");
    expect(store.loading).toBe(true);
    calls.answer(0, { organization: ["model", 1] });
    await done;

    expect(calls.paths).toEqual(["/auth/permissions"]);
    expect(store.status).toBe("ready");
    expect(store.ready).toBe(true);
    expect(store.organization).toEqual(["model"]);
  });

  it("ends in error with nothing granted when the call fails", async () => {
    const { store, calls } = await loaded({ organization: ["model"] });

    const done = store.load({ force: true });
    calls.fail(1);
    await done;

    expect(store.status).toBe("error");
    expect(store.organization).toEqual([]);
    expect(store.applications).toEqual({});
  });

  it("resets instead of calling when signed out", async () => {
    const { store, calls, session } = await loaded({ organization: ["model"] });
    session.isAuthenticated = false;

    await store.load();

    expect(calls.paths).toHaveLength(1);
    expect(store.status).toBe("idle");
    expect(store.organization).toEqual([]);
  });

  it.each([
    ["ready for the same organisation", false, 1],
    ["ready, forced", true, 2],
  ])("%s asks the server %i time(s) in all", async (_case, force, total) => {
    const { store, calls } = await loaded({ organization: ["model"] });

    const again = store.load({ force });
    calls.answer(1, { organization: ["admin"] });
    await again;

    expect(calls.paths).toHaveLength(total);
  });

  it("shares a load in flight for the same organisation", () => {
    const { store, calls } = setup();

    const first = store.load();
    const second = store.load();

    expect(second).toBe(first);
    expect(calls.paths).toHaveLength(1);
  });

  it("loads again for another organisation and drops the older answer", async () => {
    const { store, calls, session } = setup();

    const first = store.load();
    session.organization = { id: "o2" };
    const second = store.load();
    calls.answer(1, { organization: ["execute"] });
    await second;
    calls.answer(0, { organization: ["admin"] });
    await first;

    expect(calls.paths).toHaveLength(2);
    expect(store.organization).toEqual(["execute"]);
    expect(store.status).toBe("ready");
  });

  it("drops a failure of an older load", async () => {
    const { store, calls } = setup();

    const first = store.load();
    const second = store.load({ force: true });
    calls.answer(1, { organization: ["model"] });
    await second;
    calls.fail(0);
    await first;

    expect(store.status).toBe("ready");
    expect(store.organization).toEqual(["model"]);
  });

  it("drops an answer that arrives after a reset", async () => {
    const { store, calls } = setup();

    const done = store.load();
    store.reset();
    calls.answer(0, { organization: ["admin"] });
    await done;

    expect(store.status).toBe("idle");
    expect(store.organization).toEqual([]);
  });

  it("loads again after a reset even for the same organisation", async () => {
    const { store, calls } = await loaded({ organization: ["model"] });

    store.reset();
    void store.load();

    expect(calls.paths).toHaveLength(2);
    expect(store.status).toBe("loading");
  });

  it("loads again after an error without force", async () => {
    const { store, calls } = setup();
    const failed = store.load();
    calls.fail(0);
    await failed;

    void store.load();

    expect(calls.paths).toHaveLength(2);
  });
});
