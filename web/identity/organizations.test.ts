import { describe, expect, it } from "vitest";
import type { SessionPatch } from "../core";
import { type ClearableStorage, clearOrganizationStorage, switchOrganization } from "./organizations";

class FakeStorage implements ClearableStorage {
  readonly items = new Map<string, string>();
  constructor(keys: readonly string[] = []) {
    for (const key of keys) {
      this.items.set(key, "x");
    }
  }
  get length(): number {
    return this.items.size;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  clear(): void {
    this.items.clear();
  }
}

class BrokenStorage extends FakeStorage {
  override clear(): void {
    throw new DOMException("denied", "SecurityError");
  }
  override key(): string | null {
    throw new DOMException("denied", "SecurityError");
  }
}

describe("clearOrganizationStorage", () => {
  it("keeps only the session and theme keys locally and empties the tab's storage", () => {
    const local = new FakeStorage([
      "varnelbpms.session",
      "varnelbpms.rascunho",
      "varnelbpms.theme",
      "filtros",
      "varnelbpms.sessionx",
    ]);
    const perTab = new FakeStorage(["varnelbpms.sso.returnTo", "outra"]);
    clearOrganizationStorage(local, perTab);
    expect([...local.items.keys()].sort()).toEqual(["varnelbpms.session", "varnelbpms.theme"]);
    expect(perTab.length).toBe(0);
  });

  it("ignores storage that refuses", () => {
    expect(() => {
      clearOrganizationStorage(new BrokenStorage(["a"]), new BrokenStorage(["b"]));
    }).not.toThrow();
  });
});

describe("switchOrganization", () => {
  function setup(answer: unknown) {
    const local = new FakeStorage(["varnelbpms.session", "varnelbpms.theme", "rascunho"]);
    const perTab = new FakeStorage(["varnelbpms.sso.returnTo"]);
    const calls: { path: string; body: unknown }[] = [];
    const stored: SessionPatch[] = [];
    let loads = 0;
    const run = switchOrganization("o2", {
      request: (path, body) => {
        calls.push({ path, body });
        return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
      },
      localStorage: () => local,
      sessionStorage: () => perTab,
      setSession: (patch) => {
        stored.push(patch);
      },
      loadPermissions: () => {
        loads += 1;
      },
    });
    return { run, local, perTab, calls, stored, loads: () => loads };
  }

  it("stores the new session after clearing what belonged to the old organisation", async () => {
    const answer = {
      token: "T2",
      user: { name: "Gabi" },
      organization: { id: "o2" },
      memberships: [{ orgId: "o2" }],
    };
    const { run, local, perTab, calls, stored, loads } = setup(answer);
    await run;
    expect(calls).toEqual([{ path: "/auth/switch-organization", body: { orgId: "o2" } }]);
    expect(stored).toEqual([
      { jwt: "T2", user: { name: "Gabi" }, organization: { id: "o2" }, memberships: [{ orgId: "o2" }] },
    ]);
    expect([...local.items.keys()].sort()).toEqual(["varnelbpms.session", "varnelbpms.theme"]);
    expect(perTab.length).toBe(0);
    expect(loads()).toBe(1);
  });

  it.each([
    ["a refused switch", new Error("refused")],
    ["an answer without a session", { token: "" }],
  ])("%s changes nothing", async (_case, answer) => {
    const { run, local, stored, loads } = setup(answer);
    await expect(run).rejects.toThrow();
    expect(stored).toEqual([]);
    expect(local.length).toBe(3);
    expect(loads()).toBe(0);
  });
});
