import { describe, expect, it } from "vitest";
import {
  normalizeFormDefinition,
  normalizeAutofillRule,
  normalizeFieldState,
  type AutofillResult,
  type FormDefinition,
  type TableRow,
} from "../model";
import {
  canAddRow,
  canRemoveRow,
  changedData,
  controlKind,
  effectiveState,
  errorSummary,
  errorSummaryHeading,
  fileReferences,
  formLayout,
  initialFillKey,
  maskMoneyInput,
  mergeAutofillPatch,
  moneyControlText,
  newRowId,
  numberInputValue,
  overwritePolicyFor,
  sameFileReferences,
  seedValues,
  summaryTargetId,
  tableLimitsNote,
  toggleValue,
  totalCards,
} from "./logic";
import { normalizeTableProps } from "../model";

const items = {
  id: "itens",
  type: "table",
  label: "Itens",
  props: {
    columns: [
      { id: "desc", type: "text", label: "Descrição" },
      { id: "valor", type: "money", label: "Valor" },
    ],
    totals: [
      { columnId: "valor", operation: "sum", targetFieldId: "total" },
      { columnId: "", operation: "count", targetFieldId: "quantidade" },
    ],
  },
};

const schema: FormDefinition = normalizeFormDefinition(
  {
    fields: [
      { id: "obs", type: "text", label: "Observação", order: 5 },
      { id: "nome", type: "text", label: "Nome", order: 1, groupId: "g1", props: { defaultValue: "Ana" } },
      { id: "cidade", type: "text", label: "Cidade", order: 2, groupId: "g2" },
      { id: "orfao", type: "text", label: "Órfão", order: 3, groupId: "nao-existe" },
      { id: "aviso", type: "info", label: "Aviso", order: 4, props: { defaultValue: "x" } },
      { ...items, order: 6 },
      { id: "total", type: "money", label: "Total", order: 7 },
      { id: "quantidade", type: "number", label: "Quantidade", order: 8 },
    ],
    groups: [
      { id: "g2", label: "Endereço", order: 2 },
      { id: "g1", label: "Pessoa", order: 1 },
      { id: "g3", label: "Vazio", order: 3 },
    ],
  },
  "v1",
);

const field = (id: string) => schema.fields.find((candidate) => candidate.id === id) ?? expect.fail(id);
const hidden = { cidade: normalizeFieldState({ visible: false }) };

describe("formLayout", () => {
  it("draws groups in order with their visible fields, then the fields without an existing group", () => {
    const layout = formLayout(schema, {});
    expect(layout.sections.map((section) => [section.group.id, section.fields.map((f) => f.id)])).toEqual([
      ["g1", ["nome"]],
      ["g2", ["cidade"]],
    ]);
    expect(layout.ungrouped.map((f) => f.id)).toEqual([
      "orfao",
      "aviso",
      "obs",
      "itens",
      "total",
      "quantidade",
    ]);
  });

  it("leaves out a group whose only field the step hides, and the hidden field itself", () => {
    const layout = formLayout(schema, hidden);
    expect(layout.sections.map((section) => section.group.id)).toEqual(["g1"]);
    expect(layout.drawn.map((f) => f.id)).not.toContain("cidade");
  });
});

describe("effectiveState", () => {
  it.each([
    [undefined, false, { visible: true, readonly: false, required: false }],
    [{ required: true }, false, { visible: true, readonly: false, required: true }],
    [{ required: true, editable: false }, false, { visible: true, readonly: true, required: false }],
    [{ required: true, visible: false }, false, { visible: false, readonly: false, required: false }],
    [{}, true, { visible: true, readonly: true, required: false }],
  ])("a step state %o on a form read-only %s gives %o", (state, readonly, expected) => {
    const rules = state === undefined ? undefined : { nome: normalizeFieldState(state) };
    expect(effectiveState(field("nome"), rules, readonly)).toEqual(expected);
  });

  it("keeps a field required by its own validations whatever the step says", () => {
    const own = { id: "x", validations: { required: true as const } };
    expect(effectiveState(own, { x: normalizeFieldState({ editable: false }) }, false).required).toBe(true);
  });
});

describe("seedValues", () => {
  it("makes tables lists and fills absent fields with their defaults, never info fields", () => {
    expect(seedValues(schema, { itens: "quebrado" })).toEqual({ itens: [], nome: "Ana" });
  });

  it("keeps a present value, even an empty one, and answers null when nothing was added", () => {
    expect(seedValues(schema, { nome: "", itens: [] })).toBeNull();
  });
});

describe("controlKind", () => {
  it.each([
    [{ type: "info", props: { dataSourceId: "ds" } }, "info"],
    [{ type: "text", props: { dataSourceId: "ds", lookup: true } }, "lookup"],
    [{ type: "select", props: { dataSourceId: "ds", inputMode: "lookup" } }, "lookup"],
    [{ type: "select", props: { dataSourceId: " ds " } }, "remoteSelect"],
    [{ type: "select", props: { dataSourceId: "  " } }, "select"],
    [{ type: "text", props: { dataSourceId: "ds" } }, "text"],
    [{ type: "money", props: {} }, "money"],
  ] as const)("%o is drawn as %s", (candidate, kind) => {
    expect(controlKind(candidate)).toBe(kind);
  });
});

describe("changedData", () => {
  const rows = [
    { rowId: "r1", desc: "a", valor: 10.5 },
    { rowId: "r2", desc: "b", valor: "2,25" },
  ];

  it("writes a table's totals into their targets at once", () => {
    expect(changedData(schema, { total: 0 }, "itens", rows, undefined)).toEqual({
      total: 12.75,
      quantidade: 2,
      itens: rows,
    });
  });

  it("leaves a target alone when the step does not let it be edited", () => {
    const locked = { total: normalizeFieldState({ editable: false }) };
    expect(changedData(schema, { total: 1 }, "itens", rows, locked)).toEqual({
      total: 1,
      quantidade: 2,
      itens: rows,
    });
  });

  it("changes only the field for anything but a table, and keeps odd ids as plain entries", () => {
    const data = changedData(schema, { nome: "x" }, "__proto__", "y", undefined);
    expect(Object.keys(data)).toEqual(["nome", "__proto__"]);
    expect(Object.getPrototypeOf(data)).toBe(Object.prototype);
  });
});

describe("overwritePolicyFor", () => {
  const rules = [
    normalizeAutofillRule({ targets: [{ fieldId: "a", overwrite: "never" }] }),
    normalizeAutofillRule({
      targets: [
        { fieldId: "a", overwrite: "always" },
        { fieldId: "b", overwrite: "always" },
      ],
    }),
  ];
  it.each([
    ["a", { rules, overwritePolicies: { a: "always" as const } }, "always"],
    ["a", { rules }, "never"],
    ["b", { rules }, "always"],
    ["c", { rules }, "ifEmpty"],
    ["a", undefined, "ifEmpty"],
  ])("%s under %o is %s", (fieldId, input, policy) => {
    expect(overwritePolicyFor(fieldId, input)).toBe(policy);
  });
});

describe("mergeAutofillPatch", () => {
  const result = (
    patch: Record<string, unknown>,
    skipped: AutofillResult["skipped"] = [],
  ): AutofillResult => ({
    patch,
    skipped,
  });

  it.each([
    ["ifEmpty on an empty field", "ifEmpty", { cidade: "" }, [], true],
    ["ifEmpty on a field with a value", "ifEmpty", { cidade: "Recife" }, [], false],
    ["ifEmpty on a field the person touched, then cleared", "ifEmpty", { cidade: "" }, ["cidade"], false],
    ["always over a typed value", "always", { cidade: "Recife" }, ["cidade"], true],
    ["never on an empty field", "never", {}, [], false],
  ] as const)("%s: applied %s", (_case, overwrite, data, touched, applied) => {
    const outcome = mergeAutofillPatch({
      data,
      result: result({ cidade: "Olinda" }),
      stepRules: undefined,
      touched: new Set(touched),
      rules: { overwritePolicies: { cidade: overwrite } },
    });
    expect(outcome.data).toEqual(applied ? { ...data, cidade: "Olinda" } : null);
  });

  it("ignores fields hidden or locked in the step, and records the ones the server kept", () => {
    const outcome = mergeAutofillPatch({
      data: {},
      result: result({ cidade: "x", nome: "y", obs: "z" }, [
        { fieldId: "obs", reason: "manual_value_kept" },
        { fieldId: "nome", reason: "other" },
      ]),
      stepRules: { ...hidden, nome: normalizeFieldState({ editable: false }) },
      touched: new Set(),
      rules: undefined,
    });
    expect(outcome).toEqual({ data: { obs: "z" }, applied: ["obs"], kept: ["obs"] });
  });
});

describe("initialFillKey", () => {
  it("joins version, step, switch and read-only state", () => {
    expect(initialFillKey({ versionId: "v1", stepId: "s", enableAutofill: true, readonly: false })).toBe(
      "v1|s|true|false",
    );
  });
});

describe("error summary", () => {
  it.each([
    [1, "Existe 1 pendência para corrigir no formulário"],
    [3, "Existem 3 pendências para corrigir no formulário"],
  ])("heading for %d errors", (count, heading) => {
    expect(errorSummaryHeading(count)).toBe(heading);
  });

  it("names fields and cells by label, and a field not drawn or a column not found by its id", () => {
    const drawn = formLayout(schema, hidden).drawn;
    const entries = errorSummary(drawn, [
      { fieldId: "nome", code: "required", message: "Campo obrigatório." },
      { fieldId: "cidade", code: "required", message: "Campo obrigatório." },
      { fieldId: "itens", rowId: "r1", columnId: "valor", code: "min", message: "Baixo." },
      { fieldId: "itens", rowId: "r1", columnId: "sumiu", code: "x", message: "Erro." },
      { fieldId: "itens", rowId: "r2", code: "duplicate_row_id", message: "Duplicado." },
    ]);
    expect(entries.map((entry) => entry.text)).toEqual([
      "Nome: Campo obrigatório.",
      "cidade: Campo obrigatório.",
      "Itens · Valor: Baixo.",
      "Itens · sumiu: Erro.",
      "Itens: Duplicado.",
    ]);
    expect(entries.map(summaryTargetId)).toEqual([
      "runtime-field-nome",
      "runtime-field-cidade",
      "runtime-field-itens-r1-valor",
      "runtime-field-itens-r1-sumiu",
      "runtime-field-itens",
    ]);
  });
});

describe("table rows", () => {
  const fixed = (): number => 0;

  it("keeps new row ids unique after a removal", () => {
    let rows: TableRow[] = [];
    rows = [...rows, { rowId: newRowId(rows, fixed) }];
    rows = [...rows, { rowId: newRowId(rows, fixed) }];
    rows = rows.slice(1);
    rows = [...rows, { rowId: newRowId(rows, fixed) }];
    expect(rows.map((row) => row.rowId)).toEqual(["row_2_0000", "row_3_0000"]);
  });

  it("starts past the row count and skips an id already taken", () => {
    expect(newRowId([{ rowId: "a" }, { rowId: "b" }], fixed)).toBe("row_3_0000");
    expect(newRowId([{ rowId: "row_1_0000" }], fixed)).toBe("row_2_0000");
  });

  it.each([
    [{ minRows: 0, maxRows: 0 }, 1, "", true, true],
    [{ minRows: 1, maxRows: 3 }, 1, "Mín. 1 · Máx. 3", true, false],
    [{ minRows: 0, maxRows: 3 }, 3, "Máx. 3", false, true],
    [{ minRows: 2, maxRows: 0 }, 0, "Mín. 2", true, false],
  ])("limits %o with %d rows: note %j, add %s, remove %s", (limits, count, note, add, remove) => {
    expect(tableLimitsNote(limits)).toBe(note);
    expect(canAddRow(count, limits)).toBe(add);
    expect(canRemoveRow(count, limits)).toBe(remove);
  });

  it("shows each total with its target and operation, in reais for money and rounded for counts", () => {
    const props = normalizeTableProps({
      ...items.props,
      totals: [...items.props.totals, { columnId: "desc", operation: "avg", targetFieldId: "ausente" }],
    });
    const rows = [
      { rowId: "r1", desc: "3", valor: 1234.5 },
      { rowId: "r2", desc: "4" },
    ];
    expect(totalCards(schema, props, rows)).toEqual([
      { label: "Total (Soma)", text: "R$\u00a01.234,50" },
      { label: "Quantidade (Contagem)", text: "2" },
      { label: "ausente (Média)", text: "3,5" },
    ]);
  });
});

describe("money control", () => {
  it.each([
    ["", "", ""],
    ["12a3", "1,23", 1.23],
    ["123456", "1.234,56", 1234.56],
    ["-", "-", ""],
    ["-1", "-0,01", -0.01],
    ["-1.234,56", "-1.234,56", -1234.56],
    ["1.234,56-", "-1.234,56", -1234.56],
    ["-0", "-0,00", 0],
  ])("typing %j shows %j and stores %j", (typed, text, value) => {
    expect(maskMoneyInput(typed)).toEqual({ text, value });
  });

  it.each([
    [1234.5, "1.234,50"],
    [-1234.5, "-1.234,50"],
    [-0.004, "0,00"],
    ["", ""],
    ["-5.5", "-5,50"],
    [null, ""],
  ])("a stored %j is shown as %j", (value, text) => {
    expect(moneyControlText(value)).toBe(text);
  });

  it("reads back what it shows for a negative amount", () => {
    expect(maskMoneyInput(moneyControlText(-98.76)).value).toBe(-98.76);
  });
});

describe("number and multiple choice controls", () => {
  it.each([
    ["", ""],
    ["  ", ""],
    ["12,5", 12.5],
    [" 7 ", 7],
    ["1e3", 1000],
    ["abc ", "abc"],
  ])("a number input of %j stores %j", (text, value) => {
    expect(numberInputValue(text)).toBe(value);
  });

  it("compares a file value with the files listed by id and name, in order", () => {
    const listed = fileReferences([{ id: "f1", name: "a.pdf", size: 3 } as { id: string; name: string }]);
    expect(listed).toEqual([{ id: "f1", name: "a.pdf" }]);
    expect(sameFileReferences([{ id: "f1", name: "a.pdf" }], listed)).toBe(true);
    expect(sameFileReferences([{ id: "f1", name: "b.pdf" }], listed)).toBe(false);
    expect(sameFileReferences(undefined, [])).toBe(false);
  });

  it("adds a toggled option at the end and removes it on the next click", () => {
    expect(toggleValue(["b"], "a")).toEqual(["b", "a"]);
    expect(toggleValue(["b", "a"], "b")).toEqual(["a"]);
    expect(toggleValue(undefined, "a")).toEqual(["a"]);
  });
});
