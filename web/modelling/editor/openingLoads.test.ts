import { describe, expect, it, vi } from "vitest";
import { OpeningLoads } from "./openingLoads";

describe("OpeningLoads", () => {
  it("hands a fresh prefetched read over once, then reads anew", async () => {
    let now = 0;
    const loads = new OpeningLoads(() => now);
    const first = vi.fn(() => Promise.resolve("antes"));
    const again = vi.fn(() => Promise.resolve("de novo"));
    loads.prefetch("flow:v2", first);
    now = 9_000;
    await expect(loads.take("flow:v2", again)).resolves.toBe("antes");
    await expect(loads.take("flow:v2", again)).resolves.toBe("de novo");
    expect([first.mock.calls.length, again.mock.calls.length]).toEqual([1, 1]);
  });

  it.each([
    ["another key", "flow:v3", 0],
    ["a stale read", "flow:v2", 10_001],
  ])("reads anew for %s", async (_case, key, later) => {
    let now = 0;
    const loads = new OpeningLoads(() => now);
    loads.prefetch("flow:v2", () => Promise.resolve("antes"));
    now = later;
    await expect(loads.take(key, () => Promise.resolve("novo"))).resolves.toBe("novo");
  });

  it("keeps a failed prefetch for its taker without an unhandled rejection", async () => {
    const loads = new OpeningLoads();
    loads.prefetch("flow:v2", () => Promise.reject(new Error("offline")));
    await expect(loads.take("flow:v2", () => Promise.resolve("novo"))).rejects.toThrow("offline");
  });
});
