import { describe, expect, it } from "vitest";
import { canonicalSnapshot } from "./canonical";
import { normalizeFlowConnection, normalizeFlowElement } from "./flow";

const a = normalizeFlowElement({ id: "a", type: "startEvent", name: "A", position: { x: 1.004, y: 2 } });
const b = normalizeFlowElement({ id: "B", type: "humanTask", config: { z: 1, a: { y: 2, x: undefined } } });
const link = normalizeFlowConnection({ id: "c", sourceId: "a", targetId: "B", condition: { b: 1, a: 2 } }, 0);

describe("canonicalSnapshot", () => {
  it("writes sorted items in the fixed shape", () => {
    expect(JSON.parse(canonicalSnapshot({ elements: [b, a], connections: [link] }))).toEqual({
      elements: [
        { id: "a", type: "startEvent", name: "A", x: 1, y: 2, w: 120, h: 80, config: {} },
        { id: "B", type: "humanTask", name: "", x: 0, y: 0, w: 120, h: 80, config: { a: { y: 2 }, z: 1 } },
      ],
      connections: [
        {
          id: "c",
          sourceId: "a",
          targetId: "B",
          order: 1,
          isDefault: false,
          condition: { a: 2, b: 1 },
          waypoints: [],
        },
      ],
    });
  });

  it.each([
    ["the list order", { elements: [a, b], connections: [link] }],
    [
      "the key order of config",
      { elements: [b, normalizeFlowElement({ ...a, config: {} })], connections: [link] },
    ],
    [
      "differences below a hundredth",
      {
        elements: [b, normalizeFlowElement({ ...a, position: { x: 1.001, y: 2.004 } })],
        connections: [link],
      },
    ],
  ])("ignores %s", (_case, other) => {
    expect(canonicalSnapshot(other)).toBe(canonicalSnapshot({ elements: [b, a], connections: [link] }));
  });

  it.each([
    ["a moved element", normalizeFlowElement({ ...a, position: { x: 1.02, y: 2 } })],
    ["a renamed element", normalizeFlowElement({ ...a, name: "A2" })],
    ["another config", normalizeFlowElement({ ...a, config: { k: null } })],
  ])("tells apart %s", (_case, changed) => {
    expect(canonicalSnapshot({ elements: [changed, b], connections: [] })).not.toBe(
      canonicalSnapshot({ elements: [a, b], connections: [] }),
    );
  });
});
