import { describe, expect, it } from "vitest";
import { normalizeFlowConnection, normalizeFlowElement } from "./flow";
import { keyboardFlowOrder } from "./keyboard";

function flow(types: Record<string, string>, edges: [string, string, number?][]) {
  return {
    elements: Object.entries(types).map(([id, type]) => normalizeFlowElement({ id, type })),
    connections: edges.map(([sourceId, targetId, order], index) =>
      normalizeFlowConnection({ id: `${sourceId}-${targetId}`, sourceId, targetId, order }, index),
    ),
  };
}

function order(types: Record<string, string>, edges: [string, string, number?][]): string[] {
  const { elements, connections } = flow(types, edges);
  return keyboardFlowOrder(elements, connections).map((element) => element.id);
}

describe("keyboardFlowOrder", () => {
  it("walks breadth-first from the start, taking branches by connection order", () => {
    expect(
      order({ end: "endEvent", b: "humanTask", s: "startEvent", g: "exclusiveGateway", a: "humanTask" }, [
        ["s", "g"],
        ["g", "b", 2],
        ["g", "a", 1],
        ["a", "end"],
        ["b", "end"],
      ]),
    ).toEqual(["s", "g", "a", "b", "end"]);
  });

  it("visits each element once through loops and puts unreached ones last in document order", () => {
    expect(
      order({ lone: "humanTask", s: "startEvent", x: "humanTask", y: "humanTask", orphan: "endEvent" }, [
        ["s", "x"],
        ["x", "y"],
        ["y", "x"],
        ["x", "missing"],
      ]),
    ).toEqual(["s", "x", "y", "lone", "orphan"]);
  });

  it("starts from every start event in document order", () => {
    expect(order({ a: "humanTask", s2: "startEvent", s1: "startEvent" }, [["s1", "a"]])).toEqual([
      "s2",
      "s1",
      "a",
    ]);
  });

  it("keeps every element of a flow without a start event", () => {
    expect(order({ b: "humanTask", a: "humanTask" }, [["a", "b"]])).toEqual(["b", "a"]);
  });
});
