import { describe, expect, it } from "vitest";
import {
  normalizeExpressionCheck,
  normalizeFlowConnection,
  normalizeFlowDefinition,
  normalizeFlowElement,
  serializeFlow,
} from "./flow";

describe("normalizeFlowDefinition", () => {
  it.each([
    ["null", null, 0],
    ["a list", [1, 2], 0],
    ["a negative revision", { revision: -3 }, 0],
    ["a text revision", { revision: "abc" }, 0],
    ["a fractional revision", { revision: 2.9 }, 2],
    ["an infinite revision", { revision: Infinity }, 0],
  ])("reads %s as revision %d", (_case, answer, revision) => {
    expect(normalizeFlowDefinition(answer).revision).toBe(revision);
  });

  it("reads null as an empty flow", () => {
    expect(normalizeFlowDefinition(null)).toEqual({ revision: 0, elements: [], connections: [] });
  });

  it("keeps updatedAt only when it is a non-empty text", () => {
    expect(normalizeFlowDefinition({ updatedAt: "2026-01-02" }).updatedAt).toBe("2026-01-02");
    expect("updatedAt" in normalizeFlowDefinition({ updatedAt: "" })).toBe(false);
    expect("updatedAt" in normalizeFlowDefinition({ updatedAt: 5 })).toBe(false);
  });

  it("numbers connections without an order by their place in the list", () => {
    const flow = normalizeFlowDefinition({ connections: [{}, {}, {}, {}, { id: "c" }] });
    expect(flow.connections.map((connection) => connection.order)).toEqual([1, 2, 3, 4, 5]);
  });

  it("reads a non-list element list as empty", () => {
    expect(normalizeFlowDefinition({ elements: { a: 1 }, connections: "x" })).toEqual({
      revision: 0,
      elements: [],
      connections: [],
    });
  });
});

describe("normalizeFlowElement", () => {
  it.each([
    ["no size", {}, { w: 120, h: 80 }],
    ["a zero width", { size: { w: 0, h: 50 } }, { w: 120, h: 50 }],
    ["negative and text sizes", { size: { w: -4, h: "9" } }, { w: 120, h: 80 }],
    ["a fractional size", { size: { w: 10.5, h: 1e-3 } }, { w: 10.5, h: 1e-3 }],
  ])("gives %s the size %j", (_case, value, size) => {
    expect(normalizeFlowElement(value).size).toEqual(size);
  });

  it.each([
    ["missing", undefined, { x: 0, y: 0 }],
    ["not an object", "10,20", { x: 0, y: 0 }],
    ["non-finite", { x: Number.NaN, y: Infinity }, { x: 0, y: 0 }],
    ["partly valid", { x: -12.5, y: "3" }, { x: -12.5, y: 0 }],
  ])("reads a %s position", (_case, position, expected) => {
    expect(normalizeFlowElement({ position }).position).toEqual(expected);
  });

  it("coerces id, type and name to texts and keeps an unknown kind as it is", () => {
    expect(normalizeFlowElement({ id: 7, type: "futureKind", name: null })).toMatchObject({
      id: "",
      type: "futureKind",
      name: "",
    });
  });

  it.each([
    ["a list", [1]],
    ["null", null],
    ["a text", "{}"],
  ])("drops a config given as %s", (_case, config) => {
    expect("config" in normalizeFlowElement({ config })).toBe(false);
  });

  it("copies a plain config, so the answer and the element never share it", () => {
    const answer = { config: { nested: { a: 1 }, extra: "kept" } };
    const element = normalizeFlowElement(answer);
    answer.config.nested.a = 2;
    expect(element.config).toEqual({ nested: { a: 1 }, extra: "kept" });
    expect(Object.isFrozen(element) && Object.isFrozen(element.config?.["nested"])).toBe(true);
  });
});

describe("normalizeFlowConnection", () => {
  it("keeps the fields the server sent in the right shape", () => {
    expect(
      normalizeFlowConnection(
        { id: "c", sourceId: "a", targetId: "b", order: 3.7, condition: { "==": [1, 1] }, isDefault: true },
        0,
      ),
    ).toEqual({
      id: "c",
      sourceId: "a",
      targetId: "b",
      order: 3,
      condition: { "==": [1, 1] },
      isDefault: true,
    });
  });

  it.each([
    ["a text isDefault", { isDefault: "true" }, "isDefault", false],
    ["an empty waypoint list", { waypoints: [] }, "waypoints", false],
    ["a null condition", { condition: null }, "condition", false],
    ["a false condition", { condition: false }, "condition", true],
    ["a zero condition", { condition: 0 }, "condition", true],
  ])("with %s, %s present is %s", (_case, value, key, present) => {
    expect(key in normalizeFlowConnection(value, 0)).toBe(present);
  });

  it("orders a connection without order after its list position", () => {
    expect(normalizeFlowConnection({}, 4).order).toBe(5);
    expect(normalizeFlowConnection({ order: "2" }, 4).order).toBe(5);
  });

  it("normalises each waypoint like a position", () => {
    expect(normalizeFlowConnection({ waypoints: [{ x: 1, y: 2 }, null, { x: "a" }] }, 0).waypoints).toEqual([
      { x: 1, y: 2 },
      { x: 0, y: 0 },
      { x: 0, y: 0 },
    ]);
  });
});

describe("serializeFlow", () => {
  it("writes the save body without updatedAt and keeps unknown config keys through a round trip", () => {
    const answer = {
      revision: 4,
      updatedAt: "x",
      elements: [
        {
          id: "t1",
          type: "humanTask",
          name: "Aprovar",
          position: { x: 10, y: 20 },
          size: { w: 144, h: 72 },
          config: { futureKey: { deep: [1, 2] }, assignee: "u1" },
          unknownTopLevel: true,
        },
      ],
      connections: [{ id: "c1", sourceId: "t1", targetId: "t2", order: 1, waypoints: [{ x: 1, y: 1 }] }],
    };
    const flow = normalizeFlowDefinition(answer);
    const body = serializeFlow(flow.revision, flow.elements, flow.connections);
    expect(body).toEqual({
      revision: 4,
      elements: [
        {
          id: "t1",
          type: "humanTask",
          name: "Aprovar",
          position: { x: 10, y: 20 },
          size: { w: 144, h: 72 },
          config: { futureKey: { deep: [1, 2] }, assignee: "u1" },
        },
      ],
      connections: [{ id: "c1", sourceId: "t1", targetId: "t2", order: 1, waypoints: [{ x: 1, y: 1 }] }],
    });
    expect(normalizeFlowDefinition(JSON.parse(JSON.stringify(body)))).toEqual({
      ...flow,
      updatedAt: undefined,
    });
  });

  it("hands out copies that can be changed without touching the document", () => {
    const flow = normalizeFlowDefinition({ elements: [{ id: "a", config: { k: { v: 1 } } }] });
    const body = serializeFlow(0, flow.elements, flow.connections);
    const written = body.elements[0]?.config as Record<string, Record<string, number>>;
    written["k"] = { v: 2 };
    expect(flow.elements[0]?.config).toEqual({ k: { v: 1 } });
  });
});

describe("normalizeExpressionCheck", () => {
  it.each([
    [null, { valid: false, referencedFields: [] }],
    [
      { valid: 1, referencedFields: ["a", "", 3, "b"] },
      { valid: true, referencedFields: ["a", "b"] },
    ],
    [
      { valid: false, error: {} },
      { valid: false, error: { position: "$", message: "Expressão inválida." }, referencedFields: [] },
    ],
    [
      { valid: false, error: { position: "$.if[0]", message: "Operador desconhecido" } },
      {
        valid: false,
        error: { position: "$.if[0]", message: "Operador desconhecido" },
        referencedFields: [],
      },
    ],
    [
      { valid: "yes", error: "texto" },
      { valid: true, referencedFields: [] },
    ],
  ])("reads %j", (answer, expected) => {
    expect(normalizeExpressionCheck(answer)).toEqual(expected);
  });
});
