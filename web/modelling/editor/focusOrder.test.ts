import { describe, expect, it } from "vitest";
import { normalizeFlowDefinition } from "../model";
import { canvasFocusOrder, focusKey, nextFocusStop } from "./focusOrder";

const flow = normalizeFlowDefinition({
  elements: [
    { id: "loose", type: "humanTask", name: "Solta" },
    { id: "end", type: "endEvent", name: "Fim" },
    { id: "task", type: "humanTask", name: "Tarefa" },
    { id: "start", type: "startEvent", name: "Início" },
  ],
  connections: [
    { id: "c2", sourceId: "task", targetId: "end", order: 1 },
    { id: "c1", sourceId: "start", targetId: "task", order: 1 },
    { id: "dangling", sourceId: "task", targetId: "ghost", order: 2 },
  ],
});

describe("canvasFocusOrder", () => {
  it("walks from the start event along the connections, loose elements last", () => {
    const keys = canvasFocusOrder(flow.elements, flow.connections, true).map(focusKey);
    expect(keys).toEqual([
      "element:start",
      "handle:start",
      "connection:c1",
      "element:task",
      "handle:task",
      "connection:c2",
      "element:end",
      "handle:end",
      "element:loose",
      "handle:loose",
    ]);
  });

  it("has no handles in a read-only flow", () => {
    const kinds = new Set(canvasFocusOrder(flow.elements, flow.connections, false).map((stop) => stop.kind));
    expect(kinds).toEqual(new Set(["element", "connection"]));
  });

  it("steps forward and back and leaves past either end", () => {
    const stops = canvasFocusOrder(flow.elements, flow.connections, false);
    expect(nextFocusStop(stops, null, false)).toEqual({ kind: "element", id: "start" });
    expect(nextFocusStop(stops, { kind: "element", id: "task" }, false)).toEqual({
      kind: "connection",
      id: "c2",
    });
    expect(nextFocusStop(stops, { kind: "element", id: "task" }, true)).toEqual({
      kind: "connection",
      id: "c1",
    });
    expect(nextFocusStop(stops, { kind: "element", id: "loose" }, false)).toBeNull();
    expect(nextFocusStop(stops, { kind: "element", id: "start" }, true)).toBeNull();
  });
});
