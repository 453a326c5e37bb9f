import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  SESSION_STORAGE_KEY,
  SessionStore,
  VISIBLE_SYNC_INTERVAL_MS,
  normalizeMeAnswer,
  organizationIdOf,
  readStoredSession,
  type KeyValueStorage,
} from "./session.svelte";

class MemoryStorage implements KeyValueStorage {
  readonly values = new Map<string, string>();
  writes = 0;

  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.writes += 1;
    this.values.set(key, value);
  }
  removeItem(key: string): void {
    this.values.delete(key);
  }
}

const brokenStorage: KeyValueStorage = {
  getItem: () => {
    throw new Error("SecurityError");
  },
  setItem: () => {
    throw new Error("QuotaExceededError");
  },
  removeItem: () => {
    throw new Error("SecurityError");
  },
};

/** A server call that answers only when the test says so. */
class PendingCalls {
  readonly paths: string[] = [];
  private readonly waiting: { resolve: (value: unknown) => void; reject: (error: unknown) => void }[] = [];

  readonly request = (path: string): Promise<unknown> => {
    this.paths.push(path);
    return new Promise((resolve, reject) => {
      this.waiting.push({ resolve, reject });
    });
  };

  answer(value: unknown): void {
    this.waiting.shift()?.resolve(value);
  }

  fail(error: unknown): void {
    this.waiting.shift()?.reject(error);
  }
}

const stored = {
  jwt: "T1",
  user: { id: "u1", name: "Ana Souza", email: "ana@example.com", orgAdmin: false, extra: { keep: true } },
  organization: { id: "o1", name: "Prefeitura", status: "active", code: "pref" },
  memberships: [{ id: "o1", name: "Prefeitura" }],
};

function signedInStore(
  calls = new PendingCalls(),
  clock = { now: 1_000_000 },
  storage = new MemoryStorage(),
): SessionStore {
  storage.values.set(SESSION_STORAGE_KEY, JSON.stringify(stored));
  return new SessionStore({ storage: () => storage, request: calls.request, now: () => clock.now });
}

describe("readStoredSession", () => {
  const empty = { jwt: null, user: null, organization: null, memberships: [] };

  it.each([
    ["nothing stored", null, empty],
    ["a text that is not JSON", "{jwt:", empty],
    ["a JSON list", "[1,2]", empty],
    ["a JSON text", '"T1"', empty],
    ["JSON null", "null", empty],
    ["a token that is not a text", '{"jwt": 5}', empty],
    ["memberships that are not a list", '{"jwt": "T1", "memberships": {"a": 1}}', { ...empty, jwt: "T1" }],
    ["a user that is a text", '{"jwt": "T1", "user": "ana"}', { ...empty, jwt: "T1" }],
    ["an organisation that is a list", '{"organization": [1]}', empty],
    [
      "memberships with stray elements",
      '{"memberships": [{"id": 1}, 2, null, "x"]}',
      { ...empty, memberships: [{ id: 1 }] },
    ],
  ])("%s reads as %j", (_case, text, expected) => {
    expect(readStoredSession(text)).toEqual(expected);
  });

  it("keeps a whole stored session as it was written", () => {
    expect(readStoredSession(JSON.stringify(stored))).toEqual(stored);
  });

  it("never throws on any stored text", () => {
    fc.assert(
      fc.property(
        fc.oneof(
          fc.string(),
          fc.jsonValue().map((value) => JSON.stringify(value)),
        ),
        (text) => {
          const session = readStoredSession(text);
          expect(session.jwt === null || typeof session.jwt === "string").toBe(true);
          expect(Array.isArray(session.memberships)).toBe(true);
        },
      ),
    );
  });
});

describe("normalizeMeAnswer", () => {
  it.each([
    [
      "a full answer",
      {
        user: { name: "Ana", email: "a@x.br", platformAdmin: true, orgAdmin: true, twoFactorEnabled: true },
        organization: { id: "o1", status: "suspended" },
      },
      {
        user: { name: "Ana", email: "a@x.br", platformAdmin: true, orgAdmin: true, twoFactorEnabled: true },
        organization: { id: "o1", status: "suspended" },
      },
    ],
    [
      "flags that are not exactly true",
      { user: { platformAdmin: "true", orgAdmin: 1, twoFactorEnabled: null }, organization: null },
      { user: { platformAdmin: false, orgAdmin: false, twoFactorEnabled: false }, organization: {} },
    ],
    [
      "empty or ill-typed texts",
      { user: { name: "", email: 7 }, organization: { id: "", status: 3 } },
      { user: { platformAdmin: false, orgAdmin: false, twoFactorEnabled: false }, organization: {} },
    ],
    [
      "not an object",
      "erro",
      { user: { platformAdmin: false, orgAdmin: false, twoFactorEnabled: false }, organization: {} },
    ],
  ])("%s", (_case, answer, expected) => {
    expect(normalizeMeAnswer(answer)).toEqual(expected);
  });

  it("never throws on any answer", () => {
    fc.assert(
      fc.property(fc.anything(), (answer) => {
        const { user } = normalizeMeAnswer(answer);
        expect(typeof user.orgAdmin).toBe("boolean");
      }),
    );
    fc.assert(
      fc.property(fc.jsonValue(), fc.jsonValue(), (user, organization) => {
        expect(() => normalizeMeAnswer({ user, organization })).not.toThrow();
      }),
    );
  });
});

describe("organizationIdOf", () => {
  it.each([
    [{ id: "o1" }, "o1"],
    [{ id: 12 }, "12"],
    [{ id: "" }, null],
    [{ id: Number.NaN }, null],
    [{}, null],
    [null, null],
  ])("%j → %j", (organization, expected) => {
    expect(organizationIdOf(organization)).toBe(expected);
  });
});

describe("SessionStore persistence", () => {
  it("restores the stored session when created", () => {
    const store = signedInStore();

    expect(store.isAuthenticated).toBe(true);
    expect(store.user).toEqual(stored.user);
    expect(store.organization).toEqual(stored.organization);
    expect(store.memberships).toEqual(stored.memberships);
    expect(store.revision).toBe(0);
  });

  it.each([
    ["a token", "T1", true],
    ["an empty token", "", false],
  ])("with %s is signed in: %s", (_case, jwt, expected) => {
    const storage = new MemoryStorage();
    storage.values.set(SESSION_STORAGE_KEY, JSON.stringify({ jwt }));
    expect(new SessionStore({ storage: () => storage }).isAuthenticated).toBe(expected);
  });

  it("starts signed out, without error, when storage refuses", () => {
    const store = new SessionStore({ storage: () => brokenStorage });

    expect(store.isAuthenticated).toBe(false);
    expect(() => {
      store.setSession({ jwt: "T1" });
      store.logout();
    }).not.toThrow();
    expect(store.jwt).toBeNull();
  });

  it("starts signed out when there is no storage at all", () => {
    const store = new SessionStore({
      storage: () => {
        throw new Error("no storage");
      },
    });
    expect(store.isAuthenticated).toBe(false);
  });

  it("forgets everything and the stored key on logout", () => {
    const storage = new MemoryStorage();
    const store = signedInStore(undefined, undefined, storage);
    const writes = storage.writes;

    store.logout();

    expect([store.jwt, store.user, store.organization, store.memberships]).toEqual([null, null, null, []]);
    expect(storage.values.has(SESSION_STORAGE_KEY)).toBe(false);
    expect(storage.writes).toBe(writes);
  });
});

describe("setSession", () => {
  it("replaces only the members it is given and stores the result", () => {
    const storage = new MemoryStorage();
    const store = signedInStore(undefined, undefined, storage);
    const other = { id: "o2", name: "Câmara" };

    store.setSession({ organization: other });

    expect(store.organization).toEqual(other);
    expect(store.jwt).toBe("T1");
    expect(store.user).toEqual(stored.user);
    expect(store.revision).toBe(1);
    expect(readStoredSession(storage.getItem(SESSION_STORAGE_KEY))).toEqual({
      ...stored,
      organization: other,
    });
  });

  it.each([
    ["jwt", { jwt: "" }, "jwt", null],
    ["jwt", { jwt: undefined }, "jwt", null],
    ["user", { user: null }, "user", null],
    ["organization", { organization: undefined }, "organization", null],
    ["memberships", { memberships: null }, "memberships", []],
  ] as const)("empties %s when the member is present with %j", (_member, partial, field, expected) => {
    const store = signedInStore();
    store.setSession(partial);
    expect(store[field]).toEqual(expected);
  });

  it("raises the revision even for an empty partial", () => {
    const store = signedInStore();
    store.setSession({});
    store.setSession({});
    expect(store.revision).toBe(2);
  });
});

describe("patchUser and setOrganization", () => {
  it("merges into the user, the partial winning, and raises the revision", () => {
    const store = signedInStore();

    store.patchUser({ name: "Ana S.", orgAdmin: true });

    expect(store.user).toEqual({ ...stored.user, name: "Ana S.", orgAdmin: true });
    expect(store.revision).toBe(1);
  });

  it("does nothing without a user", () => {
    const storage = new MemoryStorage();
    const store = new SessionStore({ storage: () => storage });

    store.patchUser({ name: "x" });

    expect(store.user).toBeNull();
    expect(store.revision).toBe(0);
    expect(storage.writes).toBe(0);
  });

  it("replaces and stores the organisation without raising the revision", () => {
    const storage = new MemoryStorage();
    const store = signedInStore(undefined, undefined, storage);

    store.setOrganization({ id: "o1", status: "suspended" });

    expect(store.revision).toBe(0);
    expect(readStoredSession(storage.getItem(SESSION_STORAGE_KEY)).organization).toEqual({
      id: "o1",
      status: "suspended",
    });
  });
});

describe("syncSession", () => {
  const answer = {
    user: { name: "Ana Maria", email: "ana@example.com", orgAdmin: true, twoFactorEnabled: true },
    organization: { id: "o1", status: "active" },
  };

  it("patches the user with the normalised fields and keeps the others", async () => {
    const calls = new PendingCalls();
    const store = signedInStore(calls);

    const done = store.syncSession();
    calls.answer(answer);
    await done;

    expect(calls.paths).toEqual(["/auth/me"]);
    expect(store.user).toEqual({
      ...stored.user,
      name: "Ana Maria",
      orgAdmin: true,
      platformAdmin: false,
      twoFactorEnabled: true,
    });
  });

  it("marks only the initial refresh as syncing, until it ends", async () => {
    const calls = new PendingCalls();
    const store = signedInStore(calls);

    const done = store.syncSession({ initial: true });
    expect(store.syncing).toBe(true);
    calls.fail(new Error("offline"));
    await done;

    expect(store.syncing).toBe(false);
    expect(store.user).toEqual(stored.user);
  });

  it("runs one refresh at a time", async () => {
    const calls = new PendingCalls();
    const store = signedInStore(calls);

    const first = store.syncSession();
    const second = store.syncSession();
    calls.answer(answer);
    await Promise.all([first, second]);

    expect(second).toBe(first);
    expect(calls.paths).toHaveLength(1);
  });

  it("does not call the server when signed out", async () => {
    const calls = new PendingCalls();
    const store = new SessionStore({ storage: () => new MemoryStorage(), request: calls.request });

    await store.syncSession({ initial: true });

    expect(calls.paths).toEqual([]);
    expect(store.syncing).toBe(false);
  });

  it.each([
    [
      "an organisation switch",
      (store: SessionStore) => {
        store.setSession({ organization: { id: "o2", name: "Câmara" } });
      },
    ],
    [
      "a sign-out",
      (store: SessionStore) => {
        store.logout();
      },
    ],
    [
      "a sign-in as someone else",
      (store: SessionStore) => {
        store.setSession({ jwt: "T2", user: { name: "Bruno" } });
      },
    ],
    [
      "a patch of the user",
      (store: SessionStore) => {
        store.patchUser({ name: "Ana B." });
      },
    ],
  ])("ignores an answer that arrives after %s", async (_case, meanwhile) => {
    const calls = new PendingCalls();
    const store = signedInStore(calls);
    let refreshed = 0;
    store.onOrganizationRefreshed = () => {
      refreshed += 1;
    };

    const done = store.syncSession();
    meanwhile(store);
    const before = { user: store.user, organization: store.organization, revision: store.revision };
    calls.answer({ user: { name: "Tarde" }, organization: { id: "o1", status: "suspended" } });
    await done;

    expect({ user: store.user, organization: store.organization, revision: store.revision }).toEqual(before);
    expect(refreshed).toBe(0);
  });

  it.each([
    ["a new status of the chosen organisation", { id: "o1", status: "suspended" }, "suspended", 1],
    ["the same status", { id: "o1", status: "active" }, "active", 0],
    ["another organisation's status", { id: "o9", status: "suspended" }, "active", 0],
    ["no status", { id: "o1" }, "active", 0],
  ])("on %s the stored status becomes %j", async (_case, organization, status, rechecks) => {
    const calls = new PendingCalls();
    const store = signedInStore(calls);
    let refreshed = 0;
    store.onOrganizationRefreshed = () => {
      refreshed += 1;
    };

    const done = store.syncSession();
    calls.answer({ user: {}, organization });
    await done;

    expect(store.organization).toEqual({ ...stored.organization, status });
    expect(refreshed).toBe(rechecks);
  });
});

describe("syncWhenVisible", () => {
  it.each([
    [1, 0],
    [VISIBLE_SYNC_INTERVAL_MS - 1, 0],
    [VISIBLE_SYNC_INTERVAL_MS, 1],
  ])("%i ms after a refresh started asks the server %i more times", async (elapsed, more) => {
    const calls = new PendingCalls();
    const clock = { now: 5_000 };
    const store = signedInStore(calls, clock);
    const first = store.syncSession({ initial: true });
    calls.answer({});
    await first;

    clock.now += elapsed;
    const visible = store.syncWhenVisible();
    calls.answer({});
    await visible;

    expect(calls.paths).toHaveLength(1 + more);
  });

  it("asks twice within 30 s only once", async () => {
    const calls = new PendingCalls();
    const clock = { now: 5_000 };
    const store = signedInStore(calls, clock);
    clock.now += VISIBLE_SYNC_INTERVAL_MS * 3;

    const first = store.syncWhenVisible();
    calls.answer({});
    await first;
    clock.now += 10_000;
    await store.syncWhenVisible();

    expect(calls.paths).toEqual(["/auth/me"]);
  });

  it("refreshes on the first visibility when none ran yet", async () => {
    const calls = new PendingCalls();
    const store = signedInStore(calls);

    const done = store.syncWhenVisible();
    calls.answer({});
    await done;

    expect(calls.paths).toEqual(["/auth/me"]);
  });
});
