import { describe, expect, it } from "vitest";
import {
  builtInCatalogue,
  canChangeKind,
  categoryOf,
  defaultSizeOf,
  effectiveCatalogue,
  kindLabel,
  normalizeElementTypes,
} from "./kinds";

describe("categoryOf and defaultSizeOf", () => {
  it.each([
    ["startEvent", "event", { w: 48, h: 48 }],
    ["intermediateTimerEvent", "event", { w: 48, h: 48 }],
    ["endEvent", "event", { w: 48, h: 48 }],
    ["humanTask", "task", { w: 144, h: 72 }],
    ["agent", "task", { w: 144, h: 72 }],
    ["callActivity", "subprocess", { w: 144, h: 72 }],
    ["subprocess", "subprocess", { w: 144, h: 72 }],
    ["parallelGateway", "gateway", { w: 56, h: 56 }],
    ["somethingNew", "task", { w: 144, h: 72 }],
    ["", "task", { w: 144, h: 72 }],
  ])("%s is a %s of %j", (type, category, size) => {
    expect(categoryOf(type)).toBe(category);
    expect(defaultSizeOf(type)).toEqual(size);
  });
});

describe("catalogue", () => {
  it("ships fifteen kinds with labels, agent not among them", () => {
    const catalogue = builtInCatalogue();
    expect(catalogue).toHaveLength(15);
    expect(catalogue.map((entry) => entry.type)).not.toContain("agent");
    expect(catalogue.find((entry) => entry.type === "exclusiveGateway")).toEqual({
      type: "exclusiveGateway",
      label: "Gateway Exclusivo",
      category: "gateway",
      configSchema: {},
    });
  });

  it.each([
    ["a failed or missing answer", null],
    ["an empty answer", []],
  ])("falls back to the built-in catalogue for %s", (_case, types) => {
    expect(effectiveCatalogue(types)).toEqual(builtInCatalogue());
  });

  it("reads the server's entries with their fallbacks", () => {
    expect(
      normalizeElementTypes([
        { type: "agent", label: "Agente", category: "task", configSchema: { a: 1 } },
        { type: 3, category: "widget", configSchema: [] },
        "garbage",
      ]),
    ).toEqual([
      { type: "agent", label: "Agente", category: "task", configSchema: { a: 1 } },
      { type: "", label: "", category: "task", configSchema: {} },
      { type: "", label: "", category: "task", configSchema: {} },
    ]);
    expect(normalizeElementTypes({ items: [] })).toEqual([]);
  });

  it.each([
    ["agent", [{ type: "agent", label: "Agente IA", category: "task", configSchema: {} }], "Agente IA"],
    ["agent", [], "agent"],
    ["humanTask", [{ type: "humanTask", label: "", category: "task", configSchema: {} }], "Tarefa Humana"],
    ["humanTask", [{ type: "humanTask", label: "Pessoa", category: "task", configSchema: {} }], "Pessoa"],
    ["constructor", [], "constructor"],
    ["novoTipo", [], "novoTipo"],
  ] as const)("labels %s", (type, catalogue, label) => {
    expect(kindLabel(type, catalogue)).toBe(label);
  });
});

describe("canChangeKind", () => {
  it.each([
    ["humanTask", "agent", true],
    ["scriptTask", "serviceTask", true],
    ["startEvent", "endEvent", true],
    ["humanTask", "endEvent", false],
    ["exclusiveGateway", "parallelGateway", false],
    ["callActivity", "subprocess", false],
    ["unknown", "humanTask", false],
  ])("%s → %s is %s", (from, to, allowed) => {
    expect(canChangeKind(from, to)).toBe(allowed);
  });
});
