import { flushSync } from "svelte";
import { afterEach, describe, expect, it } from "vitest";
import type { PermissionStatus } from "./permissions.svelte";
import { startAccessReactions } from "./reactions.svelte";
import type { SessionOrganization } from "./session.svelte";

function fakeStores() {
  const state: { organization: SessionOrganization | null; status: PermissionStatus } = $state({
    organization: { id: "o1", name: "Prefeitura" },
    status: "idle",
  });
  const counts = { loads: 0, refreshes: 0, formatLoads: 0 };
  const targets = {
    session: {
      get organization() {
        return state.organization;
      },
    },
    permissions: {
      get status() {
        return state.status;
      },
      load: (): Promise<void> => {
        counts.loads += 1;
        state.status = "loading";
        return Promise.resolve();
      },
    },
    router: {
      refresh: (): void => {
        counts.refreshes += 1;
      },
    },
    formats: {
      load: (): Promise<void> => {
        counts.formatLoads += 1;
        return Promise.resolve();
      },
    },
  };
  return { state, counts, targets };
}

let stores: ReturnType<typeof fakeStores>;
let stop: (() => void) | undefined;

function start(): void {
  stores = fakeStores();
  stop = $effect.root(() => {
    startAccessReactions(stores.targets);
  });
  flushSync();
}

afterEach(() => {
  stop?.();
});

describe("startAccessReactions", () => {
  it("loads the grants at once and on every new organisation id only", () => {
    start();
    expect(stores.counts.loads).toBe(1);

    stores.state.organization = { id: "o1", name: "Prefeitura", status: "suspended" };
    flushSync();
    expect(stores.counts.loads).toBe(1);

    stores.state.organization = { id: "o2" };
    flushSync();
    expect(stores.counts.loads).toBe(2);

    stores.state.organization = null;
    flushSync();
    expect(stores.counts.loads).toBe(3);
  });

  it.each<[PermissionStatus, number, number]>([
    ["ready", 1, 1],
    ["error", 1, 0],
    ["loading", 0, 0],
    ["idle", 0, 0],
  ])("when the grants become %s: %i route check(s), %i format load(s)", (status, refreshes, formatLoads) => {
    start();

    stores.state.status = status;
    flushSync();

    expect(stores.counts.refreshes).toBe(refreshes);
    expect(stores.counts.formatLoads).toBe(formatLoads);
  });

  it("checks the route again after each load that ends", () => {
    start();
    stores.state.status = "ready";
    flushSync();
    stores.state.status = "loading";
    flushSync();
    stores.state.status = "ready";
    flushSync();

    expect(stores.counts.refreshes).toBe(2);
    expect(stores.counts.formatLoads).toBe(2);
  });
});
