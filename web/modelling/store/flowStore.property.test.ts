// Random editing sessions: after every operation the editor's rules hold, the lookups agree with the lists,
// and undo followed by redo gives back the same document.

import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { canonicalSnapshot, normalizeFlowDefinition, type FlowConnection, type FlowElement } from "../model";
import { FlowStore, HISTORY_LIMIT } from "./flowStore.svelte";

const KINDS = ["startEvent", "humanTask", "serviceTask", "exclusiveGateway", "endEvent", "agent", "novo"];

type Operation =
  | { op: "add"; kind: number; at: [number, number] | null }
  | { op: "move"; element: number; x: number; y: number }
  | { op: "drag"; element: number; steps: [number, number][] }
  | { op: "connect"; source: number; target: number }
  | { op: "default"; connection: number; value: boolean }
  | { op: "condition"; connection: number; value: unknown }
  | { op: "reorder"; element: number; picks: number[] }
  | { op: "rename"; element: number; name: string }
  | { op: "retype"; element: number; kind: number }
  | { op: "config"; element: number; key: string; value: unknown }
  | { op: "removeElement"; element: number }
  | { op: "removeConnection"; connection: number }
  | { op: "removeSelected"; elements: number[] }
  | { op: "undo" }
  | { op: "redo" }
  | { op: "save"; edited: boolean };

const index = fc.nat({ max: 40 });
const coordinate = fc.integer({ min: -2000, max: 2000 });

const operation: fc.Arbitrary<Operation> = fc.oneof(
  {
    arbitrary: fc.record({
      op: fc.constant("add" as const),
      kind: index,
      at: fc.option(fc.tuple(coordinate, coordinate)),
    }),
    weight: 4,
  },
  fc.record({ op: fc.constant("move" as const), element: index, x: coordinate, y: coordinate }),
  fc.record({
    op: fc.constant("drag" as const),
    element: index,
    steps: fc.array(fc.tuple(coordinate, coordinate), { maxLength: 5 }),
  }),
  { arbitrary: fc.record({ op: fc.constant("connect" as const), source: index, target: index }), weight: 5 },
  fc.record({ op: fc.constant("default" as const), connection: index, value: fc.boolean() }),
  fc.record({
    op: fc.constant("condition" as const),
    connection: index,
    value: fc.oneof(fc.constant(null), fc.constant(false), fc.jsonValue({ maxDepth: 2 })),
  }),
  fc.record({
    op: fc.constant("reorder" as const),
    element: index,
    picks: fc.array(index, { maxLength: 4 }),
  }),
  fc.record({ op: fc.constant("rename" as const), element: index, name: fc.string({ maxLength: 6 }) }),
  fc.record({ op: fc.constant("retype" as const), element: index, kind: index }),
  fc.record({
    op: fc.constant("config" as const),
    element: index,
    key: fc.constantFrom("a", "b", "scope", "conditionOrder"),
    value: fc.oneof(fc.constant(undefined), fc.jsonValue({ maxDepth: 2 })),
  }),
  fc.record({ op: fc.constant("removeElement" as const), element: index }),
  fc.record({ op: fc.constant("removeConnection" as const), connection: index }),
  fc.record({ op: fc.constant("removeSelected" as const), elements: fc.array(index, { maxLength: 3 }) }),
  { arbitrary: fc.constant({ op: "undo" as const }), weight: 3 },
  { arbitrary: fc.constant({ op: "redo" as const }), weight: 2 },
  fc.record({ op: fc.constant("save" as const), edited: fc.boolean() }),
);

function pick<T>(items: readonly T[], position: number): T | undefined {
  return items.length === 0 ? undefined : items[position % items.length];
}

function apply(store: FlowStore, step: Operation): void {
  const elementAt = (position: number): FlowElement | undefined => pick(store.elements, position);
  const connectionAt = (position: number): FlowConnection | undefined => pick(store.connections, position);
  switch (step.op) {
    case "add":
      store.addElement(
        KINDS[step.kind % KINDS.length] ?? "",
        step.at === null ? undefined : { x: step.at[0], y: step.at[1] },
      );
      break;
    case "move":
      store.moveElement(elementAt(step.element)?.id ?? "", step.x, step.y);
      break;
    case "drag": {
      const id = elementAt(step.element)?.id ?? "";
      store.beginGesture();
      for (const [x, y] of step.steps) {
        store.updateElementPosition(id, x, y);
      }
      store.endGesture();
      break;
    }
    case "connect":
      store.connect(elementAt(step.source)?.id ?? "", elementAt(step.target)?.id ?? "");
      break;
    case "default":
      store.updateConnection(connectionAt(step.connection)?.id ?? "", { isDefault: step.value });
      break;
    case "condition":
      store.updateConnection(connectionAt(step.connection)?.id ?? "", { condition: step.value });
      break;
    case "reorder": {
      const source = elementAt(step.element)?.id ?? "";
      const outgoing = store.outgoing(source);
      store.reorderOutgoingConnections(
        source,
        step.picks.map((position) => pick(outgoing, position)?.id ?? "x"),
      );
      break;
    }
    case "rename":
      store.renameElement(elementAt(step.element)?.id ?? "", step.name);
      break;
    case "retype":
      store.setElementType(elementAt(step.element)?.id ?? "", KINDS[step.kind % KINDS.length] ?? "");
      break;
    case "config":
      store.updateElementConfig(elementAt(step.element)?.id ?? "", { [step.key]: step.value });
      break;
    case "removeElement":
      store.removeElement(elementAt(step.element)?.id ?? "");
      break;
    case "removeConnection":
      store.removeConnection(connectionAt(step.connection)?.id ?? "");
      break;
    case "removeSelected":
      store.select(step.elements.map((position) => elementAt(position)?.id ?? ""));
      store.removeSelected();
      break;
    case "undo":
      store.undo();
      break;
    case "redo":
      store.redo();
      break;
    case "save": {
      const snapshot = store.snapshotText;
      const answer = normalizeFlowDefinition(
        JSON.parse(JSON.stringify({ ...store.toPayload(), revision: store.revision + 1 })),
      );
      if (step.edited) {
        store.addElement("humanTask");
      }
      store.markSaved(answer, snapshot);
      expect(store.dirty).toBe(step.edited);
      break;
    }
  }
}

function checkRules(store: FlowStore): void {
  const elementIds = store.elements.map((element) => element.id);
  expect(new Set(elementIds).size).toBe(elementIds.length);
  expect(elementIds).not.toContain("");
  const connectionIds = store.connections.map((connection) => connection.id);
  expect(new Set(connectionIds).size).toBe(connectionIds.length);

  const present = new Set(elementIds);
  const pairs = new Set<string>();
  const defaults = new Set<string>();
  for (const connection of store.connections) {
    expect(connection.sourceId).not.toBe(connection.targetId);
    expect(present.has(connection.sourceId) && present.has(connection.targetId)).toBe(true);
    const pair = JSON.stringify([connection.sourceId, connection.targetId]);
    expect(pairs.has(pair)).toBe(false);
    pairs.add(pair);
    if (connection.isDefault === true) {
      expect(defaults.has(connection.sourceId)).toBe(false);
      defaults.add(connection.sourceId);
    }
    expect(Object.isFrozen(connection)).toBe(true);
  }

  for (const element of store.elements) {
    expect(Object.isFrozen(element)).toBe(true);
    expect(Number.isFinite(element.position.x) && Number.isFinite(element.position.y)).toBe(true);
    expect(store.elementById(element.id)).toBe(element);
    expect(store.outgoing(element.id)).toEqual(store.connections.filter((c) => c.sourceId === element.id));
    expect(store.incoming(element.id)).toEqual(store.connections.filter((c) => c.targetId === element.id));
  }
  for (const connection of store.connections) {
    expect(store.connectionById(connection.id)).toBe(connection);
  }
  for (const id of store.selectedIds) {
    expect(present.has(id)).toBe(true);
  }

  // The text the store keeps up incrementally equals one written from scratch.
  const fresh = canonicalSnapshot({ elements: [...store.elements], connections: [...store.connections] });
  expect(store.snapshotText).toBe(fresh);
  expect(store.dirty).toBe(fresh !== store.savedSnapshot);
  expect(store.undoDepth).toBeLessThanOrEqual(HISTORY_LIMIT);
}

function checkUndoRedo(store: FlowStore): void {
  if (!store.canUndo) {
    return;
  }
  const before = store.snapshotText;
  store.undo();
  checkRules(store);
  store.redo();
  expect(store.snapshotText).toBe(before);
}

describe("FlowStore under random editing", () => {
  it("keeps the editor's rules after every operation", () => {
    fc.assert(
      fc.property(fc.array(operation, { minLength: 1, maxLength: 60 }), (steps) => {
        const store = new FlowStore({ random: () => 0.5 });
        for (const step of steps) {
          apply(store, step);
          checkRules(store);
          checkUndoRedo(store);
        }
      }),
      { numRuns: 150 },
    );
  });

  it("undoes every recorded step back to the loaded document", () => {
    fc.assert(
      fc.property(fc.array(operation, { maxLength: 40 }), (steps) => {
        const store = new FlowStore();
        const loaded = store.snapshotText;
        for (const step of steps.filter((candidate) => candidate.op !== "save")) {
          apply(store, step);
        }
        while (store.undo()) {
          checkRules(store);
        }
        // Only the history limit may keep the start out of reach.
        if (store.redoDepth < HISTORY_LIMIT) {
          expect(store.snapshotText).toBe(loaded);
        }
      }),
      { numRuns: 100 },
    );
  });
});

const smallId = fc.constantFrom("", "a", "b", "c", "conn_1");

describe("loading any answer", () => {
  it("never throws and leaves a document within the rules", () => {
    const element = fc.record(
      {
        id: fc.oneof(smallId, fc.integer()),
        type: fc.constantFrom(...KINDS, 7),
        name: fc.oneof(fc.string({ maxLength: 3 }), fc.constant("x".repeat(100_000))),
        position: fc.oneof(fc.record({ x: fc.double(), y: fc.double() }), fc.constant(null)),
        config: fc.oneof(fc.anything(), fc.record({ actions: fc.array(fc.anything(), { maxLength: 2 }) })),
      },
      { requiredKeys: [] },
    );
    const connection = fc.record(
      {
        id: smallId,
        sourceId: smallId,
        targetId: smallId,
        isDefault: fc.oneof(fc.boolean(), fc.constant("true")),
        order: fc.oneof(fc.double(), fc.string({ maxLength: 2 })),
        condition: fc.anything(),
      },
      { requiredKeys: [] },
    );
    fc.assert(
      fc.property(
        fc.oneof(
          fc.anything(),
          fc.record({
            revision: fc.anything(),
            elements: fc.array(element, { maxLength: 6 }),
            connections: fc.array(connection, { maxLength: 8 }),
          }),
        ),
        (answer) => {
          const store = new FlowStore();
          store.load(normalizeFlowDefinition(answer));
          checkRules(store);
          expect(store.dirty).toBe(false);
        },
      ),
      { numRuns: 300 },
    );
  });
});
