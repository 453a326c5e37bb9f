import { describe, expect, it } from "vitest";
import { fieldTypeLabel, newFieldLabel } from "./catalogue";
import {
  DEFAULT_ACCEPT,
  dataSourceIdOf,
  isLookupField,
  newFieldProps,
  normalizeFieldOptions,
  normalizeFieldValidations,
  normalizeFileLimits,
  normalizeFormDefinition,
  normalizeFormField,
  normalizeFormGroup,
  normalizeRevision,
  normalizeTableProps,
} from "./form";

describe("normalizeFormDefinition", () => {
  it("takes the version id from the call, never from the body", () => {
    const definition = normalizeFormDefinition({ versionId: "outra", fields: [], groups: [] }, "v-1");
    expect(definition.versionId).toBe("v-1");
  });

  it.each([
    [7, 7],
    [7.9, 7],
    ["12", 12],
    [-1, 0],
    [-0.5, 0],
    [Number.POSITIVE_INFINITY, 0],
    ["abc", 0],
    ["", 0],
    [null, 0],
    [true, 0],
    [undefined, 0],
  ])("reads revision %j as %j", (revision, expected) => {
    expect(normalizeRevision(revision)).toBe(expected);
    expect(normalizeFormDefinition({ revision }).revision).toBe(expected);
  });

  it.each([
    ["a missing body", undefined],
    ["a list", []],
    ["ill-typed lists", { fields: "x", groups: { a: 1 } }],
  ])("gives an empty form for %s", (_name, body) => {
    expect(normalizeFormDefinition(body, "v")).toStrictEqual({
      versionId: "v",
      revision: 0,
      fields: [],
      groups: [],
    });
  });

  it.each([
    ["2026-01-02T03:04:05Z", "2026-01-02T03:04:05Z"],
    ["", undefined],
    [12, undefined],
  ])("keeps updatedAt %j only when a non-empty text", (updatedAt, expected) => {
    expect(normalizeFormDefinition({ updatedAt }).updatedAt).toBe(expected);
  });

  it("normalises each field with its position in the list", () => {
    const definition = normalizeFormDefinition({
      fields: [{ id: "a" }, { id: "b", order: 0 }, { id: "c", order: 9 }],
    });
    expect(definition.fields.map((field) => [field.id, field.order])).toStrictEqual([
      ["a", 1],
      ["b", 2],
      ["c", 9],
    ]);
  });
});

describe("normalizeFormField", () => {
  it.each([
    ["checkbox", "text"],
    ["TEXT", "text"],
    [3, "text"],
    ["money", "money"],
    ["table", "table"],
    ["info", "info"],
  ])("reads type %j as %j", (type, expected) => {
    expect(normalizeFormField({ type }).type).toBe(expected);
  });

  it.each([
    [0, 3, 4],
    [-2, 0, 1],
    [0.5, 1, 2],
    [2.7, 5, 2],
    ["4", 5, 6],
    [Number.NaN, 1, 2],
    [undefined, 0, 1],
  ])("reads order %j at position %j as %j", (order, position, expected) => {
    expect(normalizeFormField({ order }, position).order).toBe(expected);
  });

  it.each([
    [[1, 2], {}],
    [null, {}],
    ["texto", {}],
    [
      { help: "Ajuda", extra: { nested: true } },
      { help: "Ajuda", extra: { nested: true } },
    ],
  ])("reads props %j as %j", (props, expected) => {
    expect(normalizeFormField({ props }).props).toStrictEqual(expected);
  });

  it("copies props so that editing the field leaves the answer alone", () => {
    const props = { help: "a" };
    const field = normalizeFormField({ props });
    field.props["help"] = "b";
    expect(props.help).toBe("a");
  });

  it.each([
    ["  g1  ", "g1"],
    ["   ", undefined],
    [5, undefined],
  ])("reads groupId %j as %j", (groupId, expected) => {
    const field = normalizeFormField({ groupId });
    expect(field.groupId).toBe(expected);
    expect(Object.hasOwn(field, "groupId")).toBe(expected !== undefined);
  });

  it("turns ill-typed id and label into empty texts", () => {
    expect(normalizeFormField({ id: 4, label: null })).toMatchObject({ id: "", label: "" });
  });
});

describe("normalizeFormGroup", () => {
  it.each([
    [{ id: "g", label: "Dados", order: 3 }, 0, { id: "g", label: "Dados", order: 3 }],
    [{ id: 1, label: false, order: 0 }, 2, { id: "", label: "", order: 3 }],
    ["x", 0, { id: "", label: "", order: 1 }],
  ])("reads %j at position %j as %j", (group, position, expected) => {
    expect(normalizeFormGroup(group, position)).toStrictEqual(expected);
  });
});

describe("normalizeFieldValidations", () => {
  it.each([
    [
      "ill-typed checks keep only the valid ones",
      { required: "true", min: "3", maxLength: 4.9 },
      { maxLength: 4 },
    ],
    ["required only when exactly true", { required: 1 }, {}],
    [
      "all valid checks",
      { required: true, min: -1.5, max: 10, minLength: 2, regex: "^a" },
      {
        required: true,
        min: -1.5,
        max: 10,
        minLength: 2,
        regex: "^a",
      },
    ],
    ["a known format", { format: "cpf" }, { format: "cpf" }],
    ["an unknown format", { format: "phone" }, {}],
    ["an empty pattern", { regex: "" }, {}],
    ["infinite bounds", { min: Number.NEGATIVE_INFINITY, max: Number.NaN }, {}],
    ["negative lengths truncate towards zero", { minLength: -0.5 }, { minLength: 0 }],
    ["an empty conditional list", { conditional: [] }, {}],
    ["a conditional that is not a list", { conditional: { condition: true } }, {}],
    ["unknown keys", { custom: 1 }, {}],
    ["not an object", "required", {}],
  ])("%s", (_name, validations, expected) => {
    expect(normalizeFieldValidations(validations)).toStrictEqual(expected);
  });

  it("keeps a conditional entry without condition as a null condition", () => {
    expect(normalizeFieldValidations({ conditional: [{ message: "Falta" }] })).toStrictEqual({
      conditional: [{ condition: null, message: "Falta" }],
    });
  });

  it("reads the checks of a conditional entry with the same tests and keeps its condition as sent", () => {
    const condition = { "==": [{ var: "tipo" }, "pj"] };
    expect(
      normalizeFieldValidations({
        conditional: [{ condition, message: "", required: true, format: "cnpj", maxLength: "9", extra: 1 }],
      }),
    ).toStrictEqual({ conditional: [{ condition, required: true, format: "cnpj" }] });
  });
});

describe("normalizeFieldOptions", () => {
  it("reads bare texts and objects and drops everything else", () => {
    expect(
      normalizeFieldOptions([
        "sim",
        { value: "n", label: "Não" },
        { value: "x" },
        { label: "Sem valor" },
        3,
        null,
        ["a"],
      ]),
    ).toStrictEqual([
      { value: "sim", label: "sim" },
      { value: "n", label: "Não" },
      { value: "x", label: "x" },
      { value: "", label: "Sem valor" },
    ]);
  });

  it("gives no options for a value that is not a list", () => {
    expect(normalizeFieldOptions({ value: "a" })).toStrictEqual([]);
  });
});

describe("normalizeFileLimits", () => {
  it.each([
    ["no props", undefined, { maxSize: 10 * 1024 * 1024, maxFiles: 100, accept: [...DEFAULT_ACCEPT] }],
    [
      "valid limits",
      { maxSize: 2048, maxFiles: 3.8, accept: [".pdf", "", 4, ".zip"] },
      {
        maxSize: 2048,
        maxFiles: 3,
        accept: [".pdf", ".zip"],
      },
    ],
    [
      "limits that are zero or negative",
      { maxSize: 0, maxFiles: -1, accept: [] },
      {
        maxSize: 10 * 1024 * 1024,
        maxFiles: 100,
        accept: [...DEFAULT_ACCEPT],
      },
    ],
    [
      "limits given as texts",
      { maxSize: "2048", maxFiles: "3", accept: ".pdf" },
      {
        maxSize: 10 * 1024 * 1024,
        maxFiles: 100,
        accept: [...DEFAULT_ACCEPT],
      },
    ],
  ])("reads %s", (_name, props, expected) => {
    expect(normalizeFileLimits(props)).toStrictEqual(expected);
  });

  it("lists the fallback extensions", () => {
    expect(DEFAULT_ACCEPT).toStrictEqual([
      ".pdf",
      ".png",
      ".jpg",
      ".jpeg",
      ".gif",
      ".txt",
      ".csv",
      ".docx",
      ".xlsx",
    ]);
  });
});

describe("normalizeTableProps", () => {
  it("reads columns with their position, types limited to the column types", () => {
    const props = normalizeTableProps({
      columns: [
        { id: "desc", type: "text", label: "Descrição", validations: { required: true } },
        { type: "info", label: 3, props: [1] },
        { id: "", type: "table" },
        { id: "q", type: "number", props: { min: 0 }, validations: "x" },
      ],
    });
    expect(props.columns).toStrictEqual([
      { id: "desc", type: "text", label: "Descrição", props: {}, validations: { required: true } },
      { id: "col_2", type: "text", label: "", props: {}, validations: {} },
      { id: "col_3", type: "text", label: "", props: {}, validations: {} },
      { id: "q", type: "number", label: "", props: { min: 0 }, validations: {} },
    ]);
  });

  it.each([
    [3, 3],
    [2.9, 2],
    [0, 0],
    [-4, 0],
    [0.5, 0],
    ["3", 0],
    [null, 0],
  ])("reads row bound %j as %j", (bound, expected) => {
    expect(normalizeTableProps({ minRows: bound, maxRows: bound })).toMatchObject({
      minRows: expected,
      maxRows: expected,
    });
  });

  it.each([
    [
      { columnId: "v", operation: "avg", targetFieldId: "media" },
      { columnId: "v", operation: "avg", targetFieldId: "media" },
    ],
    [{ operation: "median" }, { columnId: "", operation: "sum", targetFieldId: "" }],
    [
      { columnId: 1, operation: "count", targetFieldId: null },
      { columnId: "", operation: "count", targetFieldId: "" },
    ],
  ])("reads total %j as %j", (total, expected) => {
    expect(normalizeTableProps({ totals: [total] }).totals).toStrictEqual([expected]);
  });

  it("gives an empty table for props that are not an object", () => {
    expect(normalizeTableProps("x")).toStrictEqual({ columns: [], minRows: 0, maxRows: 0, totals: [] });
  });
});

describe("catalogue texts", () => {
  it.each([
    ["table", "Tabela de itens", "Itens"],
    ["multiselect", "Seleção múltipla", "Opções"],
    ["checkbox", "checkbox", "Novo campo"],
    ["toString", "toString", "Novo campo"],
  ])("gives type %j the label %j and the new-field label %j", (type, label, fieldLabel) => {
    expect(fieldTypeLabel(type)).toBe(label);
    expect(newFieldLabel(type)).toBe(fieldLabel);
  });
});

describe("data-source props", () => {
  it.each([
    [{ dataSourceId: " ds1 ", lookup: true }, "ds1", true],
    [{ dataSourceId: "ds1", inputMode: "lookup" }, "ds1", true],
    [{ dataSourceId: "ds1", lookup: "true" }, "ds1", false],
    [{ dataSourceId: "  ", lookup: true }, undefined, false],
    [{ lookup: true }, undefined, false],
  ])("reads %j as source %j, look-up %j", (props, source, lookup) => {
    expect(dataSourceIdOf(props)).toBe(source);
    expect(isLookupField(props)).toBe(lookup);
  });
});

describe("new-field props", () => {
  it("start a table with a required description and a money value, unbounded and without totals", () => {
    expect(normalizeTableProps(newFieldProps("table"))).toStrictEqual({
      columns: [
        { id: "col_descricao", type: "text", label: "Descrição", props: {}, validations: { required: true } },
        { id: "col_valor", type: "money", label: "Valor", props: {}, validations: {} },
      ],
      minRows: 0,
      maxRows: 0,
      totals: [],
    });
  });

  it.each([
    [
      "select",
      {
        options: [
          { value: "opcao_1", label: "Opção 1" },
          { value: "opcao_2", label: "Opção 2" },
        ],
      },
    ],
    [
      "multiselect",
      {
        options: [
          { value: "opcao_1", label: "Opção 1" },
          { value: "opcao_2", label: "Opção 2" },
        ],
      },
    ],
    ["info", { content: "Texto informativo para orientar o preenchimento." }],
    ["file", { maxFiles: 5, maxSize: 10485760, accept: [".pdf", ".png", ".jpg"] }],
    ["text", {}],
    ["date", {}],
  ])("give a new %s field %j", (type, expected) => {
    expect(newFieldProps(type)).toStrictEqual(expected);
  });

  it("are a fresh object for every new field", () => {
    const first = newFieldProps("select");
    (first["options"] as unknown[]).pop();
    expect(newFieldProps("select")["options"]).toHaveLength(2);
  });
});
