import { describe, expect, it } from "vitest";
import {
  fieldStateOf,
  normalizeAutofillConfig,
  normalizeAutofillResult,
  normalizeAutofillRule,
  normalizeFieldState,
  normalizeFormValidationResult,
  normalizeStepFieldRules,
} from "./rules";

describe("normalizeFieldState", () => {
  it.each([
    ["an empty state", {}, { visible: true, editable: true, required: false, availableToRules: true }],
    ["not an object", "oculto", { visible: true, editable: true, required: false, availableToRules: true }],
    [
      "explicit false and true",
      { visible: false, editable: false, required: true, availableToRules: false },
      { visible: false, editable: false, required: true, availableToRules: false },
    ],
    [
      "texts and numbers in place of booleans",
      { visible: "false", editable: 0, required: "true", availableToRules: null },
      { visible: true, editable: true, required: false, availableToRules: true },
    ],
  ])("reads %s", (_name, state, expected) => {
    expect(normalizeFieldState(state)).toStrictEqual(expected);
  });
});

describe("normalizeStepFieldRules", () => {
  it("reads every entry of the map as a state", () => {
    expect(
      normalizeStepFieldRules({
        stepId: "s1",
        fields: { a: { visible: false }, b: null },
        updatedAt: "ontem",
      }),
    ).toStrictEqual({
      stepId: "s1",
      fields: {
        a: { visible: false, editable: true, required: false, availableToRules: true },
        b: { visible: true, editable: true, required: false, availableToRules: true },
      },
      updatedAt: "ontem",
    });
  });

  it.each([
    ["a list of fields", { stepId: 3, fields: [{ visible: false }], updatedAt: "" }],
    ["no body", null],
  ])("gives an empty map for %s", (_name, body) => {
    expect(normalizeStepFieldRules(body)).toStrictEqual({ stepId: "", fields: {} });
  });

  it("gives a field the step does not mention the default state", () => {
    const rules = normalizeStepFieldRules({ fields: { a: { editable: false } } });
    expect(fieldStateOf(rules, "a").editable).toBe(false);
    expect(fieldStateOf(rules, "b")).toStrictEqual({
      visible: true,
      editable: true,
      required: false,
      availableToRules: true,
    });
    expect(fieldStateOf(rules, "constructor").visible).toBe(true);
    expect(fieldStateOf(null, "a").visible).toBe(true);
  });
});

describe("normalizeAutofillRule", () => {
  it("reads a complete rule", () => {
    const rule = {
      id: "r1",
      trigger: "initial",
      sourceFieldId: " cep ",
      source: {
        kind: "datasource",
        dataSourceId: " ds1 ",
        params: { " cep ": " campo_cep ", vazio: "  ", n: 4 },
      },
      targets: [{ fieldId: " rua ", from: " logradouro ", overwrite: "always" }],
    };
    expect(normalizeAutofillRule(rule, 3)).toStrictEqual({
      id: "r1",
      trigger: "initial",
      sourceFieldId: "cep",
      source: { kind: "datasource", dataSourceId: "ds1", params: { cep: "campo_cep" } },
      targets: [{ fieldId: "rua", from: "logradouro", overwrite: "always" }],
    });
  });

  it("fills in the defaults of an empty rule at its position", () => {
    expect(normalizeAutofillRule({}, 0)).toStrictEqual({
      id: "regra_1",
      trigger: "onChange",
      source: { kind: "constant" },
      targets: [],
    });
    expect(normalizeAutofillRule({ id: "" }, 4).id).toBe("regra_5");
  });

  it.each([
    ["trigger", { trigger: "onSubmit" }, "trigger", "onChange"],
    ["source kind", { source: { kind: "sql" } }, "source", { kind: "constant" }],
    [
      "overwrite",
      { targets: [{ fieldId: "a", overwrite: "sometimes" }] },
      "targets",
      [{ fieldId: "a", overwrite: "ifEmpty" }],
    ],
    ["blank sourceFieldId", { sourceFieldId: "  " }, "sourceFieldId", undefined],
    [
      "blank target path",
      { targets: [{ fieldId: 1, from: " " }] },
      "targets",
      [{ fieldId: "", overwrite: "ifEmpty" }],
    ],
  ])("falls back on an unknown %s", (_name, rule, key, expected) => {
    expect((normalizeAutofillRule(rule) as unknown as Record<string, unknown>)[key]).toStrictEqual(expected);
  });

  it.each([
    ["whose entries are all dropped", { a: "", "": "x", b: 3 }],
    ["that is a list", [["a", "b"]]],
  ])("leaves out params %s", (_name, params) => {
    expect(normalizeAutofillRule({ source: { kind: "datasource", params } }).source).toStrictEqual({
      kind: "datasource",
    });
  });

  it.each([
    ["a constant null", { kind: "constant", value: null }],
    ["a constant object", { kind: "constant", value: { a: [1, "x"] } }],
    ["an expression", { kind: "expr", expr: { "+": [{ var: "a" }, 1] } }],
    ["a false value", { kind: "constant", value: false }],
  ])("carries %s as sent", (_name, source) => {
    expect(normalizeAutofillRule({ source }).source).toStrictEqual(source);
  });
});

describe("normalizeAutofillConfig", () => {
  it("numbers rules without id by their position", () => {
    const config = normalizeAutofillConfig({ rules: [{ id: "x" }, {}, "lixo"], updatedAt: "hoje" });
    expect(config.rules.map((rule) => rule.id)).toStrictEqual(["x", "regra_2", "regra_3"]);
    expect(config.updatedAt).toBe("hoje");
  });

  it("gives no rules for a body without a list", () => {
    expect(normalizeAutofillConfig({ rules: {}, updatedAt: "" })).toStrictEqual({ rules: [] });
  });
});

describe("normalizeAutofillResult", () => {
  it.each([
    [
      "a patch and skips",
      { patch: { a: 1, b: null }, skipped: [{ fieldId: "c", reason: "manual_value_kept" }, { fieldId: 2 }] },
      {
        patch: { a: 1, b: null },
        skipped: [
          { fieldId: "c", reason: "manual_value_kept" },
          { fieldId: "", reason: "" },
        ],
      },
    ],
    ["a patch that is a list", { patch: [1], skipped: "x" }, { patch: {}, skipped: [] }],
    ["no body", undefined, { patch: {}, skipped: [] }],
  ])("reads %s", (_name, body, expected) => {
    expect(normalizeAutofillResult(body)).toStrictEqual(expected);
  });
});

describe("normalizeFormValidationResult", () => {
  it.each([
    [true, true],
    [1, true],
    ["sim", true],
    [false, false],
    [0, false],
    ["", false],
    [[], false],
    [{}, false],
    [null, false],
  ])("reads valid %j as %j", (valid, expected) => {
    expect(normalizeFormValidationResult({ valid }).valid).toBe(expected);
  });

  it("keeps only non-empty cell ids of errors and finite totals", () => {
    expect(
      normalizeFormValidationResult({
        valid: false,
        errors: [
          { fieldId: "itens", rowId: "r1", columnId: "c1", code: "required", message: "Campo obrigatório." },
          { fieldId: "nome", rowId: "", columnId: 3, code: 4 },
        ],
        totals: { total: 10.5, ruim: "3", infinito: Number.POSITIVE_INFINITY },
      }),
    ).toStrictEqual({
      valid: false,
      errors: [
        { fieldId: "itens", rowId: "r1", columnId: "c1", code: "required", message: "Campo obrigatório." },
        { fieldId: "nome", code: "", message: "" },
      ],
      totals: { total: 10.5 },
    });
  });
});

describe("maps keyed by the server", () => {
  // JSON.parse makes "__proto__" an ordinary key; it must stay one instead of replacing the map's prototype.
  const body = (json: string) => JSON.parse(json) as unknown;

  it.each([
    [
      "step states",
      () => normalizeStepFieldRules(body('{"fields": {"__proto__": {"visible": false}}}')).fields,
      { visible: false, editable: true, required: false, availableToRules: true },
    ],
    ["totals", () => normalizeFormValidationResult(body('{"totals": {"__proto__": 5}}')).totals, 5],
    [
      "fill-rule params",
      () => normalizeAutofillRule(body('{"source": {"params": {"__proto__": "campo"}}}')).source.params,
      "campo",
    ],
    ["a fill patch", () => normalizeAutofillResult(body('{"patch": {"__proto__": 1}}')).patch, 1],
  ])("keep a __proto__ key of %s as an entry", (_name, read, expected) => {
    const map = read() as Record<string, unknown>;
    expect(Object.getPrototypeOf(map)).toBe(Object.prototype);
    expect(Object.getOwnPropertyDescriptor(map, "__proto__")?.value).toStrictEqual(expected);
  });
});
