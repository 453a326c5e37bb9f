import { describe, expect, it } from "vitest";
import { generateElementId } from "./ids";

function sequence(...draws: number[]): () => number {
  let index = 0;
  return () => draws[index++ % draws.length] ?? 0;
}

describe("generateElementId", () => {
  it.each([
    ["humanTask", "humantask"],
    ["conn", "conn"],
    ["Início-1", "in_cio_1"],
    ["", "el"],
  ])("builds the base of %j from %j", (kind, base) => {
    expect(generateElementId(kind, new Set(), sequence(0))).toBe(`${base}_1_0000`);
  });

  it("skips counters whose bare id is taken and then whole ids that are taken", () => {
    const random = sequence(0.5);
    const suffix = "iiii";
    const taken = new Set(["conn_1", "conn_2", `conn_3_${suffix}`]);
    expect(generateElementId("conn", taken, random)).toBe(`conn_4_${suffix}`);
  });

  it("draws four base-36 characters, clamping a source that returns 1", () => {
    expect(generateElementId("x", new Set(), sequence(0, 0.999, 1, Number.NaN))).toBe("x_1_0zz0");
  });
});
