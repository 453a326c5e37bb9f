import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { normalizeFormDefinition } from "../../forms";
import {
  choiceNeeded,
  defaultVersion,
  hasFileInput,
  hasFilledValue,
  normalizeRequestSummary,
  normalizeStartForm,
  normalizeVersionChoice,
  sendableData,
} from "./index";

describe("normalizeVersionChoice", () => {
  it("reads the selection and each version", () => {
    expect(
      normalizeVersionChoice({
        selection: "explicit",
        versions: [
          { id: "v1", number: 1, isDefault: false },
          { id: "v2", number: 2.9, isDefault: true },
          { id: 3, number: 0, isDefault: "true" },
          { id: "v4", number: Number.NaN },
          { id: "v5", number: "7" },
        ],
      }),
    ).toEqual({
      selection: "explicit",
      versions: [
        { id: "v1", number: 1, isDefault: false },
        { id: "v2", number: 2, isDefault: true },
        { id: "3", number: 1, isDefault: false },
        { id: "v4", number: 1, isDefault: false },
        { id: "v5", number: 1, isDefault: false },
      ],
    });
  });

  it.each([
    { label: "an unknown selection", value: { selection: "EXPLICIT", versions: [] } },
    { label: "no selection", value: { versions: "x" } },
    { label: "not an object", value: null },
  ])("reads $label as default with no versions", ({ value }) => {
    expect(normalizeVersionChoice(value)).toEqual({ selection: "default", versions: [] });
  });

  const v = (id: string, isDefault = false) => ({ id, number: 1, isDefault });
  it.each([
    { selection: "explicit", versions: [v("a"), v("b")], needed: true, used: "a" },
    { selection: "explicit", versions: [v("a")], needed: false, used: "a" },
    { selection: "default", versions: [v("a"), v("b", true)], needed: false, used: "b" },
    { selection: "default", versions: [v("a"), v("b")], needed: false, used: "a" },
    { selection: "default", versions: [], needed: false, used: undefined },
  ] as const)(
    "$selection with $versions.length versions: choice $needed, default $used",
    ({ selection, versions, needed, used }) => {
      const choice = { selection, versions };
      expect(choiceNeeded(choice)).toBe(needed);
      expect(defaultVersion(choice)?.id).toBe(used);
    },
  );
});

describe("normalizeStartForm", () => {
  const definition = { fields: [{ id: "titulo", type: "text", label: "Título", order: 1 }], groups: [] };

  it("takes the answer's version and reads the step's field states", () => {
    const form = normalizeStartForm(
      { versionId: " v2 ", stepId: "inicio", definition, rules: { titulo: { editable: false } } },
      "v1",
    );
    expect(form.versionId).toBe("v2");
    expect(form.stepId).toBe("inicio");
    expect(form.definition.versionId).toBe("v2");
    expect(form.definition.fields.map((field) => field.id)).toEqual(["titulo"]);
    expect(form.rules).toEqual({
      titulo: { visible: true, editable: false, required: false, availableToRules: true },
    });
  });

  it.each([{ versionId: "  " }, { versionId: 4 }, {}])("falls back to the asked version for %j", (answer) => {
    expect(normalizeStartForm({ ...answer, definition }, "v1").versionId).toBe("v1");
  });
});

describe("normalizeRequestSummary", () => {
  it("reads a created request", () => {
    expect(
      normalizeRequestSummary({
        id: "req-1",
        number: "REE-2026-0001",
        app: { id: "app-reembolso", name: "Reembolso" },
        status: "running",
        requester: { id: "usr-diego", name: "Diego" },
        openedAt: "2026-12-30T12:00:00Z",
        closedAt: null,
        currentSteps: [{ elementId: "task_1", name: "Conferir" }, "x"],
      }),
    ).toEqual({
      id: "req-1",
      number: "REE-2026-0001",
      app: { id: "app-reembolso", name: "Reembolso" },
      status: "running",
      requester: { id: "usr-diego", name: "Diego" },
      openedAt: "2026-12-30T12:00:00Z",
      closedAt: null,
      currentSteps: [
        { elementId: "task_1", name: "Conferir" },
        { elementId: "", name: "" },
      ],
    });
  });

  it.each([
    { status: "completed", expected: "completed" },
    { status: "cancelled", expected: "cancelled" },
    { status: "failed", expected: "failed" },
    { status: "paused", expected: "running" },
    { status: 3, expected: "running" },
  ])("reads status $status as $expected", ({ status, expected }) => {
    expect(normalizeRequestSummary({ status }).status).toBe(expected);
  });

  it("never throws and always gives texts", () => {
    fc.assert(
      fc.property(fc.anything(), (value) => {
        const summary = normalizeRequestSummary(value);
        expect([typeof summary.id, typeof summary.number, typeof summary.app.name]).toEqual([
          "string",
          "string",
          "string",
        ]);
        const choice = normalizeVersionChoice(value);
        expect(
          choice.versions.every((version) => Number.isInteger(version.number) && version.number >= 1),
        ).toBe(true);
      }),
    );
  });
});

describe("sendableData", () => {
  const state = (visible: boolean, editable: boolean) => ({
    visible,
    editable,
    required: false,
    availableToRules: true,
  });

  it("drops every field the step hides or locks and keeps the rest", () => {
    const data = { titulo: "Viagem", oculto: "preenchido por regra", travado: 10, livre: 0, solto: "x" };
    const rules = {
      titulo: state(true, true),
      oculto: state(false, true),
      travado: state(true, false),
      livre: state(true, true),
    };
    expect(sendableData(data, rules)).toEqual({ titulo: "Viagem", livre: 0, solto: "x" });
  });

  it("keeps a field named like an object member", () => {
    expect(sendableData({ constructor: "a", toString: "b" }, {})).toEqual({
      constructor: "a",
      toString: "b",
    });
  });
});

describe("hasFilledValue", () => {
  it.each([
    { data: {}, filled: false },
    { data: { a: "", b: "   ", c: [], d: {}, e: null, f: undefined, g: Number.NaN }, filled: false },
    { data: { a: 0 }, filled: true },
    { data: { a: false }, filled: true },
    { data: { a: " x " }, filled: true },
    { data: { a: ["ti"] }, filled: true },
    { data: { a: { fileId: "f1" } }, filled: true },
    { data: { a: Number.POSITIVE_INFINITY }, filled: false },
  ])("$data → $filled", ({ data, filled }) => {
    expect(hasFilledValue(data)).toBe(filled);
  });
});

describe("hasFileInput", () => {
  const form = (fields: unknown[]) => normalizeFormDefinition({ fields });
  it.each([
    { label: "a file field", fields: [{ id: "doc", type: "file" }], expected: true },
    {
      label: "a file column of a table",
      fields: [{ id: "itens", type: "table", props: { columns: [{ id: "c1", type: "file" }] } }],
      expected: true,
    },
    {
      label: "a table without file columns",
      fields: [{ id: "itens", type: "table", props: { columns: [{ id: "c1", type: "text" }] } }],
      expected: false,
    },
    { label: "text fields only", fields: [{ id: "t", type: "text" }], expected: false },
  ])("is $expected for $label", ({ fields, expected }) => {
    expect(hasFileInput(form(fields))).toBe(expected);
  });
});
