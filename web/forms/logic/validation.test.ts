import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { ApiError } from "../../core";
import { normalizeFieldStates, normalizeFormDefinition, type FieldError } from "../model";
import {
  checkRegexText,
  errorsFromServer,
  formatMessageNumber,
  indexErrors,
  parseConditionText,
  validateField,
  validateForm,
  type ValidatedField,
} from "./validation";

function apiError(init: Partial<ConstructorParameters<typeof ApiError>[0]>): ApiError {
  return new ApiError({
    status: 422,
    code: "validation",
    message: "Dados inválidos.",
    rawPayload: null,
    ...init,
  });
}

describe("errorsFromServer on an ApiError", () => {
  const list = [
    { fieldId: "nome", code: "required", message: "Campo obrigatório." },
    { fieldId: "x", rowId: "", message: "" },
  ];

  it("prefers the raw field list over the field map", () => {
    expect(errorsFromServer(apiError({ rawFields: list, fields: { ignored: "x" } }))).toStrictEqual([
      { fieldId: "nome", code: "required", message: "Campo obrigatório." },
      { fieldId: "x", code: "validation", message: "Campo inválido." },
    ]);
  });

  it("turns an ApiError's field map into one error per entry with the error's code", () => {
    const error = apiError({
      code: "invalid_data",
      fields: { nome: "Nome curto.", email: "E-mail inválido." },
    });
    expect(errorsFromServer(error)).toStrictEqual([
      { fieldId: "nome", code: "invalid_data", message: "Nome curto." },
      { fieldId: "email", code: "invalid_data", message: "E-mail inválido." },
    ]);
  });

  it("uses validation as the code of an ApiError without one", () => {
    expect(errorsFromServer(apiError({ code: "", fields: { a: "m" } }))).toStrictEqual([
      { fieldId: "a", code: "validation", message: "m" },
    ]);
  });

  it.each([[apiError({})], [new Error("boom")], [undefined]])("finds no errors in %j", (input) => {
    expect(errorsFromServer(input)).toStrictEqual([]);
  });
});

describe("indexErrors", () => {
  const errors: FieldError[] = [
    { fieldId: "a", code: "required", message: "primeira" },
    { fieldId: "a", code: "regex", message: "segunda" },
    { fieldId: "t", rowId: "r1", columnId: "c", code: "min", message: "célula" },
    { fieldId: "t", rowId: "r1", columnId: "c", code: "max", message: "outra" },
    { fieldId: "t", columnId: "c", code: "required", message: "sem linha" },
    { fieldId: "t", code: "min_rows", message: "tabela" },
  ];

  it("keeps the first message of each field and of each cell apart", () => {
    const index = indexErrors(errors);
    expect(Object.fromEntries(index.byField)).toStrictEqual({ a: "primeira", t: "tabela" });
    expect(Object.fromEntries(index.byCell)).toStrictEqual({ "t:r1:c": "célula", "t::c": "sem linha" });
    expect(index.all).toStrictEqual(errors);
  });

  it("is not confused by field ids that name object members", () => {
    const index = indexErrors([{ fieldId: "__proto__", code: "x", message: "m" }]);
    expect(index.byField.get("__proto__")).toBe("m");
    expect(index.byField.get("constructor")).toBeUndefined();
  });
});

describe("editor checks", () => {
  it.each([
    ["", null],
    ["^[0-9]{3}$", null],
    ["a".repeat(256), null],
    ["a".repeat(257), "Expressão regular excede 256 caracteres."],
    ["😀".repeat(256), null],
    ["(", "Expressão regular inválida."],
    ["[z-a]", "Expressão regular inválida."],
    // The server's dialect, RE2, not the browser's.
    ["(?i)^\\p{L}+$", null],
    ["(?P<ano>\\d{4})", null],
    ["(?<ano>\\d{4})", "Expressão regular inválida."],
    ["a(?=b)", "Expressão regular inválida."],
    ["(a)\\1", "Expressão regular inválida."],
    ["[(?<]a", null],
    ["\\(?<a", null],
  ])("checkRegexText(%j) gives %j", (text, expected) => {
    expect(checkRegexText(text)).toBe(expected);
  });

  const shapeMessage = 'A condição deve ser um objeto JSONLogic (ex.: {"==": [{"var": "x"}, "sim"]}).';
  it.each([
    ["", { ok: false, message: "Informe a condição JSONLogic." }],
    ["  \n ", { ok: false, message: "Informe a condição JSONLogic." }],
    ["{", { ok: false, message: "JSON inválido na condição." }],
    ["null", { ok: false, message: shapeMessage }],
    ["5", { ok: false, message: shapeMessage }],
    ['"x"', { ok: false, message: shapeMessage }],
    ["[1]", { ok: false, message: shapeMessage }],
    ["true", { ok: true, value: true }],
    ['{"==": [{"var": "x"}, "sim"]}', { ok: true, value: { "==": [{ var: "x" }, "sim"] } }],
  ])("parseConditionText(%j)", (text, expected) => {
    expect(parseConditionText(text)).toStrictEqual(expected);
  });
});

describe("validateField on a table cell", () => {
  const column: ValidatedField = {
    id: "itens",
    type: "number",
    props: {},
    validations: {
      required: true,
      max: 5,
      conditional: [{ condition: { var: "_row.bloqueada" }, message: "Bloqueada." }],
    },
  };

  it("reports the cell's row and column on every error", () => {
    expect(
      validateField(column, 9, { _row: { bloqueada: true } }, { rowId: "r1", columnId: "qtd" }),
    ).toStrictEqual([
      {
        fieldId: "itens",
        rowId: "r1",
        columnId: "qtd",
        code: "max",
        message: "O valor deve ser menor ou igual a 5.",
      },
      { fieldId: "itens", rowId: "r1", columnId: "qtd", code: "conditional", message: "Bloqueada." },
    ]);
  });

  it("lets the caller waive the field's own requirement", () => {
    expect(validateField(column, "", {}, { required: false })).toStrictEqual([]);
    expect(validateField(column, "", {})).toStrictEqual([
      { fieldId: "itens", code: "required", message: "Campo obrigatório." },
    ]);
  });
});

describe("formatMessageNumber", () => {
  it.each([
    [10, "10"],
    [10.5, "10.5"],
    [-3, "-3"],
    [1e21, "1000000000000000000000"],
    [1e-7, "0.0000001"],
  ])("writes %d as %s", (value, expected) => {
    expect(formatMessageNumber(value)).toBe(expected);
  });
});

describe("validateForm on any input", () => {
  const fieldType = fc.constantFrom(
    "text",
    "number",
    "money",
    "date",
    "time",
    "select",
    "multiselect",
    "file",
    "info",
    "table",
  );
  const ids = fc.constantFrom("a", "b", "t", "__proto__", "constructor");
  const field = fc.record({
    id: ids,
    type: fieldType,
    props: fc.oneof(
      fc.jsonValue({ maxDepth: 2 }),
      fc.record({
        columns: fc.array(
          fc.record({
            id: fc.constantFrom("a", "b"),
            type: fieldType,
            validations: fc.jsonValue({ maxDepth: 2 }),
          }),
        ),
        totals: fc.array(
          fc.record({
            columnId: fc.constantFrom("a", "b", ""),
            operation: fc.string(),
            targetFieldId: fc.constantFrom("a", "b", ""),
          }),
        ),
        minRows: fc.jsonValue({ maxDepth: 0 }),
        options: fc.jsonValue({ maxDepth: 2 }),
      }),
    ),
    validations: fc.jsonValue({ maxDepth: 3 }),
  });

  it("never throws and is valid exactly when it has no errors", () => {
    fc.assert(
      fc.property(
        fc.array(field, { maxLength: 4 }),
        fc.oneof(fc.jsonValue(), fc.dictionary(ids, fc.jsonValue({ maxDepth: 3 }))),
        fc.dictionary(ids, fc.jsonValue({ maxDepth: 1 })),
        (fields, data, states) => {
          const definition = normalizeFormDefinition({ fields });
          const result = validateForm(definition, data, normalizeFieldStates(states));
          expect(result.valid).toBe(result.errors.length === 0);
        },
      ),
      { numRuns: 300 },
    );
  });
});

describe("totals", () => {
  it("keeps a total whose target id names an object member", () => {
    const definition = normalizeFormDefinition({
      fields: [
        {
          id: "t",
          type: "table",
          props: {
            columns: [{ id: "v", type: "number" }],
            totals: [{ columnId: "v", operation: "sum", targetFieldId: "__proto__" }],
          },
        },
      ],
    });
    const { totals } = validateForm(definition, { t: [{ rowId: "r1", v: 2 }] }, null);
    expect(Object.entries(totals)).toStrictEqual([["__proto__", 2]]);
  });
});

describe("ids that name object members", () => {
  it("reads only a row's own cells", () => {
    const definition = normalizeFormDefinition({
      fields: [
        {
          id: "t",
          type: "table",
          props: {
            columns: [{ id: "constructor", type: "text", validations: { maxLength: 1 } }],
            totals: [{ columnId: "toString", operation: "count", targetFieldId: "n" }],
          },
        },
      ],
    });
    expect(validateForm(definition, { t: [{ rowId: "r1" }] }, null)).toStrictEqual({
      valid: true,
      errors: [],
      totals: { n: 0 },
    });
  });
});
