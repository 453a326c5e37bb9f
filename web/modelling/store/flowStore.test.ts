import { beforeEach, describe, expect, it } from "vitest";
import { normalizeFlowDefinition, type FlowDefinition } from "../model";
import { FlowStore, HISTORY_LIMIT } from "./flowStore.svelte";

function counter(): () => number {
  let draw = 0;
  return () => {
    draw = (draw + 0.137) % 1;
    return draw;
  };
}

function flow(value: unknown): FlowDefinition {
  return normalizeFlowDefinition(value);
}

const base = flow({
  revision: 3,
  elements: [
    { id: "s", type: "startEvent", name: "Início", position: { x: 0, y: 0 } },
    { id: "g", type: "exclusiveGateway", name: "Decisão", position: { x: 200, y: 0 } },
    { id: "a", type: "humanTask", name: "Aprovar", position: { x: 400, y: 0 }, config: { assignee: "u1" } },
    { id: "b", type: "humanTask", name: "Rejeitar", position: { x: 400, y: 200 } },
  ],
  connections: [
    { id: "c1", sourceId: "s", targetId: "g", order: 1 },
    { id: "c2", sourceId: "g", targetId: "a", order: 1, isDefault: true },
    { id: "c3", sourceId: "g", targetId: "b", order: 2, condition: { var: "x" } },
  ],
});

let store: FlowStore;

beforeEach(() => {
  store = new FlowStore({ random: counter() });
  store.load(base);
});

describe("load", () => {
  it("takes the document and revision with a clean history and no selection", () => {
    store.select(["a"]);
    store.renameElement("a", "X");
    store.load(base);
    expect(store.elements.map((element) => element.id)).toEqual(["s", "g", "a", "b"]);
    expect([store.revision, store.dirty, store.canUndo, store.canRedo]).toEqual([3, false, false, false]);
    expect(store.selectedIds).toEqual([]);
  });

  it("cleans action entries but does not count the clean-up as an unsaved change", () => {
    store.load(
      flow({
        elements: [
          { id: "t", type: "humanTask", config: { actions: [{ id: "x", validationsRequired: 1 }] } },
        ],
      }),
    );
    expect(store.elements[0]?.config).toEqual({
      actions: [{ id: "x", requireJustification: false, requireChecklist: false }],
    });
    expect(store.dirty).toBe(false);
  });

  it("repairs a broken graph so the editor's rules hold", () => {
    store.load(
      flow({
        elements: [{ id: "x" }, { id: "x" }, {}],
        connections: [
          { id: "l", sourceId: "x", targetId: "x" },
          { id: "d", sourceId: "x", targetId: "nope" },
        ],
      }),
    );
    expect(new Set(store.elements.map((element) => element.id)).size).toBe(3);
    expect(store.connections).toEqual([]);
    expect(store.lastRepair?.droppedConnections).toHaveLength(2);
  });
});

describe("elements", () => {
  it("adds an element on the grid with the kind's size and label and selects it", () => {
    const added = store.addElement("humanTask", { x: 114, y: 46 });
    expect(added).toMatchObject({ type: "humanTask", name: "Tarefa Humana", position: { x: 110, y: 50 } });
    expect(added.size).toEqual({ w: 144, h: 72 });
    expect(added.id).toMatch(/^humantask_\d+_[0-9a-z]{4}$/u);
    expect(store.selectedIds).toEqual([added.id]);
    expect(store.dirty).toBe(true);
  });

  it.each([
    [0, { x: 100, y: 100 }],
    [5, { x: 280, y: 220 }],
  ])("places an element without a position after %d others", (extra, position) => {
    store.load(flow({}));
    for (let index = 0; index < extra; index += 1) {
      store.addElement("startEvent");
    }
    expect(store.addElement("endEvent", undefined, "  Fim  ").position).toEqual(position);
    expect(store.elements.at(-1)?.name).toBe("Fim");
  });

  it.each([
    ["moving a missing element", (s: FlowStore) => s.moveElement("zzz", 1, 1)],
    ["moving to the same place", (s: FlowStore) => s.moveElement("a", 400, 0)],
    ["moving to a non-finite place", (s: FlowStore) => s.moveElement("a", Number.NaN, 0)],
    ["renaming to the same trimmed name", (s: FlowStore) => s.renameElement("a", " Aprovar ")],
    ["changing a task into an event", (s: FlowStore) => s.setElementType("a", "endEvent")],
    ["changing a gateway's kind", (s: FlowStore) => s.setElementType("g", "parallelGateway")],
    ["a config patch that changes nothing", (s: FlowStore) => s.updateElementConfig("a", { assignee: "u1" })],
    ["removing an unknown config key", (s: FlowStore) => s.updateElementConfig("a", { nothing: undefined })],
    ["a config function returning a non-object", (s: FlowStore) => s.updateElementConfig("a", () => 5)],
  ])("records nothing for %s", (_case, operation) => {
    const before = store.snapshotText;
    expect(operation(store)).toBe(false);
    expect(store.snapshotText).toBe(before);
    expect(store.canUndo).toBe(false);
  });

  it("merges a config patch and removes members set to undefined", () => {
    store.updateElementConfig("a", { assignee: undefined, assigneeType: "team", nested: { k: [1] } });
    expect(store.elementById("a")?.config).toEqual({ assigneeType: "team", nested: { k: [1] } });
    store.updateElementConfig("a", (config) => ({ ...config, extra: true }));
    expect(store.elementById("a")?.config).toEqual({ assigneeType: "team", nested: { k: [1] }, extra: true });
    expect(store.undoDepth).toBe(2);
  });

  it("never lets a caller's objects reach into the document", () => {
    const patch = { nested: { k: 1 } };
    store.updateElementConfig("a", patch);
    patch.nested.k = 2;
    expect(store.elementById("a")?.config?.["nested"]).toEqual({ k: 1 });
    const element = store.elementById("a");
    expect(Object.isFrozen(element) && Object.isFrozen(element?.position)).toBe(true);
    expect(Object.isFrozen(store.elements)).toBe(true);
    expect(() => (store.selectedIds as string[]).push("x")).toThrow();
  });

  it("changes a step's kind keeping its config", () => {
    expect(store.setElementType("a", "scriptTask")).toBe(true);
    expect(store.elementById("a")).toMatchObject({ type: "scriptTask", config: { assignee: "u1" } });
  });

  it("removes the selection with every connection touching it", () => {
    store.select(["g", "zzz", "g"]);
    expect(store.selectedIds).toEqual(["g"]);
    store.removeSelected();
    expect(store.elements.map((element) => element.id)).toEqual(["s", "a", "b"]);
    expect(store.connections).toEqual([]);
    expect(store.selectedIds).toEqual([]);
    expect(store.outgoing("g")).toEqual([]);
  });

  it("removes the selected connection when no element is selected", () => {
    store.selectConnection("c3");
    store.removeSelected();
    expect(store.connections.map((connection) => connection.id)).toEqual(["c1", "c2"]);
    expect(store.selectedConnectionId).toBeNull();
  });
});

describe("connections", () => {
  it("connects once per pair, never to itself or to unknown elements", () => {
    const made = store.connect("a", "b");
    expect(made).toMatchObject({ sourceId: "a", targetId: "b", order: 1 });
    expect(made?.id).toMatch(/^conn_\d+_[0-9a-z]{4}$/u);
    expect(store.selectedConnectionId).toBe(made?.id);
    const depth = store.undoDepth;
    expect([
      store.connect("a", "b"),
      store.connect("a", "a"),
      store.connect("a", "zzz"),
      store.connect("", "b"),
    ]).toEqual([null, null, null, null]);
    expect(store.undoDepth).toBe(depth);
    expect(store.connect("b", "a")).not.toBeNull();
  });

  it("orders a new connection after the highest order leaving the same source", () => {
    store.updateConnection("c3", { order: 7.9 });
    expect(store.connect("g", "s")?.order).toBe(8);
  });

  it("moves the default mark in one undo step", () => {
    expect(store.updateConnection("c3", { isDefault: true })).toBe(true);
    expect(store.connections.filter((connection) => connection.isDefault === true).map((c) => c.id)).toEqual([
      "c3",
    ]);
    store.undo();
    expect(store.connectionById("c2")?.isDefault).toBe(true);
    expect(store.connectionById("c3")?.isDefault).toBeUndefined();
  });

  it("removes a condition with null and records nothing when a change changes nothing", () => {
    expect(store.updateConnection("c2", { isDefault: true, condition: undefined })).toBe(false);
    expect(store.updateConnection("c3", { condition: { var: "x" } })).toBe(false);
    expect(store.updateConnection("c3", { condition: null })).toBe(true);
    expect("condition" in (store.connectionById("c3") ?? {})).toBe(false);
    expect(store.undoDepth).toBe(1);
  });

  it("renumbers outgoing connections and follows a condition order list", () => {
    store.updateElementConfig("g", { conditionOrder: ["c2", "c3"] });
    expect(store.reorderOutgoingConnections("g", ["c3", "c3", "c1"])).toBe(true);
    expect(store.outgoing("g").map((connection) => [connection.id, connection.order])).toEqual([
      ["c2", 1],
      ["c3", 0],
    ]);
    expect(store.elementById("g")?.config?.["conditionOrder"]).toEqual(["c3", "c2"]);
    expect(store.reorderOutgoingConnections("g", ["c3"])).toBe(false);
    expect(store.reorderOutgoingConnections("s", ["c1"])).toBe(false);
  });
});

describe("history", () => {
  it(`keeps the last ${String(HISTORY_LIMIT)} steps`, () => {
    for (let step = 1; step <= HISTORY_LIMIT + 1; step += 1) {
      store.moveElement("a", step * 10, 0);
    }
    expect(store.undoDepth).toBe(HISTORY_LIMIT);
    let undone = 0;
    while (store.undo()) {
      undone += 1;
    }
    expect(undone).toBe(HISTORY_LIMIT);
    expect(store.elementById("a")?.position).toEqual({ x: 10, y: 0 });
  });

  it("clears redo on a new change and restores the same canonical document on redo", () => {
    store.renameElement("a", "Um");
    const after = store.snapshotText;
    store.undo();
    expect(store.snapshotText).toBe(store.savedSnapshot);
    store.redo();
    expect(store.snapshotText).toBe(after);
    store.undo();
    store.renameElement("b", "Dois");
    expect(store.canRedo).toBe(false);
  });

  it("keeps only selected ids that still exist after undo", () => {
    const added = store.addElement("humanTask");
    store.select([added.id, "a"]);
    store.undo();
    expect(store.selectedIds).toEqual(["a"]);
    store.redo();
    store.selectConnection("c3");
    store.removeConnection("c3");
    store.undo();
    expect(store.selectedConnectionId).toBeNull();
  });
});

describe("dragging", () => {
  it("records one undo step for many moves", () => {
    store.beginGesture();
    for (let x = 401; x <= 450; x += 1) {
      store.updateElementPosition("a", x, 5);
    }
    expect(store.canUndo).toBe(false);
    expect(store.endGesture()).toBe(true);
    expect(store.undoDepth).toBe(1);
    store.undo();
    expect(store.elementById("a")?.position).toEqual({ x: 400, y: 0 });
  });

  it("records nothing when the element is released where it started", () => {
    const before = store.captureSnapshot();
    store.updateElementPosition("a", 500, 500);
    store.updateElementPosition("a", 400, 0);
    expect(store.commitSnapshot(before)).toBe(false);
    expect(store.canUndo).toBe(false);
  });

  it("closes an open gesture before another change, so no step is lost", () => {
    store.beginGesture();
    store.updateElementPosition("a", 10, 10);
    store.renameElement("b", "Outro");
    expect(store.undoDepth).toBe(2);
    expect(store.gestureActive).toBe(false);
    store.undo();
    store.undo();
    expect(store.snapshotText).toBe(store.savedSnapshot);
  });

  it("puts the document back when a gesture is cancelled", () => {
    store.beginGesture();
    store.updateElementPosition("a", 10, 10);
    store.cancelGesture();
    expect(store.elementById("a")?.position).toEqual({ x: 400, y: 0 });
    expect(store.canUndo).toBe(false);
  });

  it("reads a foreign snapshot like an outside document", () => {
    const foreign = { elements: [{ ...store.elements[0], name: "Outro" }], connections: [] };
    expect(store.commitSnapshot(foreign as never)).toBe(true);
    store.undo();
    expect(store.elements.map((element) => element.name)).toEqual(["Outro"]);
  });
});

describe("saving", () => {
  function answer(revision: number) {
    const payload = store.toPayload();
    return flow({ ...payload, revision });
  }

  it("sends the loaded revision with copies of the document", () => {
    const payload = store.toPayload();
    expect(payload.revision).toBe(3);
    payload.elements.pop();
    expect(store.elements).toHaveLength(4);
  });

  it("adopts the server's document and revision when nothing changed during the save", () => {
    store.renameElement("a", "Novo");
    const snapshot = store.snapshotText;
    store.markSaved(answer(4), snapshot);
    expect([store.revision, store.dirty]).toEqual([4, false]);
  });

  it("keeps an edit made while the save was in flight and stays unsaved", () => {
    store.renameElement("a", "Novo");
    const snapshot = store.snapshotText;
    const saved = answer(4);
    store.renameElement("b", "Durante");
    store.markSaved(saved, snapshot);
    expect(store.elementById("b")?.name).toBe("Durante");
    expect([store.revision, store.dirty]).toEqual([4, true]);
    store.undo();
    expect(store.dirty).toBe(false);
  });

  it("adopts the answer without a snapshot to compare", () => {
    store.renameElement("b", "Local");
    store.markSaved(flow({ revision: 9, elements: [{ id: "z", type: "endEvent" }] }));
    expect(store.elements.map((element) => element.id)).toEqual(["z"]);
    expect([store.revision, store.dirty]).toEqual([9, false]);
  });
});

describe("selection and viewport", () => {
  it("toggles elements and keeps element and connection selection apart", () => {
    store.toggleSelect("b");
    store.toggleSelect("a");
    store.toggleSelect("zzz");
    expect(store.selectedElements.map((element) => element.id)).toEqual(["a", "b"]);
    expect(store.primarySelected).toBeNull();
    store.toggleSelect("b");
    expect(store.primarySelected?.id).toBe("a");
    store.selectConnection("c1");
    expect([store.selectedIds.length, store.selectedConnection?.id]).toEqual([0, "c1"]);
    store.toggleSelect("a");
    expect(store.selectedConnection).toBeNull();
  });

  it.each([
    [3, 10, 20, [2.5, 10, 20]],
    [0.1, Number.NaN, Infinity, [0.25, 0, 0]],
    [Number.NaN, -5, 5, [1, -5, 5]],
    [1.234, 0, 0, [1.23, 0, 0]],
  ])("sets zoom %d and pan %d, %d as %j", (zoom, panX, panY, expected) => {
    store.setViewport(zoom, panX, panY);
    expect([store.zoom, store.panX, store.panY]).toEqual(expected);
  });

  it("centres a focused element at the current zoom", () => {
    store.setViewport(2, 0, 0);
    expect(store.focusElement("a", 800, 520)).toBe(true);
    expect([store.panX, store.panY, store.selectedIds]).toEqual([400 - 460 * 2, 260 - 40 * 2, ["a"]]);
    expect(store.focusElement("zzz", 800, 520)).toBe(false);
    store.focusElement("b", 0, 520);
    expect([store.panX, store.selectedIds]).toEqual([400 - 460 * 2, ["b"]]);
  });
});
