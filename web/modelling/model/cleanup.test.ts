import { describe, expect, it } from "vitest";
import { changeElementKind, cleanElementConfig, repairFlowGraph } from "./cleanup";
import { normalizeFlowConnection, normalizeFlowElement } from "./flow";

describe("cleanElementConfig", () => {
  it("brings actions and checklist items up to date and leaves other keys alone", () => {
    const config = {
      other: { kept: true },
      actions: [
        {
          id: "a1",
          validationsRequired: ["x"],
          requireJustification: "yes",
          returnTargetElementId: "t1",
          validations: [{ fieldId: "nome", required: true }],
          custom: 1,
        },
        {
          id: "a2",
          returnTargetElementId: "",
          returnToElementId: "",
          validations: { " ": { required: true } },
        },
        "junk",
      ],
      checklist: [
        { id: "c1", text: "", instruction: "Ler", requiredForActions: ["a1"], instructions: "  passo  " },
        { id: "c2", text: "Fica", instruction: "Some" },
        7,
      ],
    };
    expect(cleanElementConfig(config)).toEqual({
      other: { kept: true },
      actions: [
        {
          id: "a1",
          requireJustification: false,
          requireChecklist: false,
          returnToElementId: "t1",
          validations: { nome: { required: true } },
          custom: 1,
        },
        { id: "a2", requireJustification: false, requireChecklist: false },
        {},
      ],
      checklist: [{ id: "c1", text: "Ler", instructions: "passo" }, { id: "c2", text: "Fica" }, {}],
    });
  });

  it("works on a copy", () => {
    const config = { actions: [{ validationsRequired: true }] };
    cleanElementConfig(config);
    expect(config.actions[0]).toEqual({ validationsRequired: true });
  });

  it("keeps an absent config absent", () => {
    expect(cleanElementConfig(undefined)).toBeUndefined();
  });
});

function elements(...ids: string[]) {
  return ids.map((id) => normalizeFlowElement({ id, type: "humanTask" }));
}

function links(...pairs: [string, string, string, boolean?][]) {
  return pairs.map(([id, sourceId, targetId, isDefault], index) =>
    normalizeFlowConnection({ id, sourceId, targetId, isDefault }, index),
  );
}

describe("repairFlowGraph", () => {
  it("leaves a sound graph exactly as it was", () => {
    const items = elements("a", "b");
    const connections = links(["c1", "a", "b"]);
    const repair = repairFlowGraph(items, connections);
    expect(repair.elements).toEqual(items);
    expect(repair.elements[0]).toBe(items[0]);
    expect(repair.connections[0]).toBe(connections[0]);
    expect(repair.droppedConnections).toEqual([]);
  });

  it("gives fresh ids to elements whose id is empty or repeated; connections keep the first holder", () => {
    const repair = repairFlowGraph(elements("a", "", "a"), links(["c1", "a", "b"]), () => 0);
    const ids = repair.elements.map((element) => element.id);
    expect(new Set(ids).size).toBe(3);
    expect(ids[0]).toBe("a");
    expect(repair.renamedElements.map((rename) => rename.from)).toEqual(["", "a"]);
    expect(repair.connections).toEqual([]);
  });

  it("drops loops, dangling and repeated pairs, renames repeated connection ids and keeps one default", () => {
    const repair = repairFlowGraph(
      elements("a", "b", "c"),
      links(
        ["c1", "a", "b", true],
        ["loop", "a", "a"],
        ["gone", "a", "zzz"],
        ["again", "a", "b"],
        ["c1", "a", "c", true],
        ["", "b", "c"],
      ),
      () => 0,
    );
    expect(repair.droppedConnections.map((connection) => connection.id)).toEqual(["loop", "gone", "again"]);
    expect(repair.connections.map((connection) => [connection.sourceId, connection.targetId])).toEqual([
      ["a", "b"],
      ["a", "c"],
      ["b", "c"],
    ]);
    const ids = repair.connections.map((connection) => connection.id);
    expect(new Set(ids).size).toBe(3);
    expect(ids[0]).toBe("c1");
    expect(repair.connections.filter((connection) => connection.isDefault === true)).toHaveLength(1);
    expect(repair.clearedDefaults).toEqual(["a"]);
  });
});

describe("changeElementKind", () => {
  const task = normalizeFlowElement({
    id: "t1",
    type: "humanTask",
    name: "Revisar",
    position: { x: 5, y: 6 },
    size: { w: 300, h: 200 },
    config: { assignee: "u1", scope: "process" },
  });

  it("keeps id, name, position and config, takes the new default size and loses scope", () => {
    expect(changeElementKind(task, "agent")).toEqual({
      id: "t1",
      type: "agent",
      name: "Revisar",
      position: { x: 5, y: 6 },
      size: { w: 144, h: 72 },
      config: { assignee: "u1" },
    });
  });

  it("keeps scope for an end event", () => {
    const event = normalizeFlowElement({ id: "e", type: "partialEndEvent", config: { scope: "process" } });
    expect(changeElementKind(event, "endEvent").config).toEqual({ scope: "process" });
    expect(changeElementKind(event, "startEvent").config).toEqual({});
  });

  it.each(["humanTask", "endEvent", "exclusiveGateway"])("returns the element itself for %s", (type) => {
    expect(changeElementKind(task, type)).toBe(task);
  });
});
