import { describe, expect, it } from "vitest";
import { newFieldProps, type FormField } from "../model";
import {
  addColumn,
  moveColumn,
  removeColumn,
  saveTableDraft,
  tableDraftOf,
  totalTargets,
  type TableDraft,
} from "./tableEditor";

const table: FormField = {
  id: "itens",
  type: "table",
  label: "Itens",
  order: 1,
  props: { ...newFieldProps("table"), layout: "cards" },
  validations: {},
};

function draftWith(change: (draft: TableDraft) => void): TableDraft {
  const draft = tableDraftOf(table);
  change(draft);
  return draft;
}

function errorsOf(draft: TableDraft): Record<string, string> {
  const result = saveTableDraft(draft);
  return result.ok ? {} : result.errors;
}

describe("table editor checks", () => {
  it.each<[string, (draft: TableDraft) => void, Record<string, string>]>([
    [
      "negative rows",
      (d) => Object.assign(d, { minRows: "-1", maxRows: "-3" }),
      {
        minRows: "O mínimo de linhas não pode ser negativo.",
        maxRows: "O máximo de linhas não pode ser negativo.",
      },
    ],
    [
      "minimum above a positive maximum",
      (d) => Object.assign(d, { minRows: "4", maxRows: "2" }),
      { minRows: "O mínimo de linhas não pode ser maior que o máximo." },
    ],
    ["minimum with no maximum", (d) => Object.assign(d, { minRows: "4", maxRows: "0" }), {}],
    ["no column", (d) => (d.columns = []), { columns: "Adicione pelo menos uma coluna na tabela." }],
    [
      "column without label",
      (d) => d.columns[0] && (d.columns[0].label = " "),
      { "columns.0.label": "Informe o rótulo da coluna." },
    ],
    [
      "column minimum above maximum",
      (d) => d.columns[1] && Object.assign(d.columns[1], { min: "5", max: "1,5" }),
      { "columns.1.min": "Mínimo maior que o máximo." },
    ],
    [
      "totals without target, without column, on a missing column",
      (d) =>
        (d.totals = [
          { columnId: "col_valor", operation: "sum", targetFieldId: "" },
          { columnId: "", operation: "avg", targetFieldId: "total" },
          { columnId: "", operation: "count", targetFieldId: "total" },
          { columnId: "col_x", operation: "max", targetFieldId: "total" },
        ]),
      {
        "totals.0.targetFieldId": "Selecione o campo de destino.",
        "totals.1.columnId": "Selecione a coluna.",
        "totals.3.columnId": "Coluna inexistente.",
      },
    ],
  ])("%s", (_name, change, expected) => {
    expect(errorsOf(draftWith(change))).toEqual(expected);
  });
});

describe("editing columns", () => {
  it("blanks the column of the totals that used a removed column, then asks for one", () => {
    let draft = draftWith(
      (d) => (d.totals = [{ columnId: "col_valor", operation: "sum", targetFieldId: "total" }]),
    );
    draft = removeColumn(draft, "col_valor");
    expect(draft.totals[0]?.columnId).toBe("");
    expect(errorsOf(draft)).toEqual({ "totals.0.columnId": "Selecione a coluna." });
  });

  it("adds a numbered column with a new id, reorders, and writes choices and the table's other props", () => {
    let draft = addColumn(tableDraftOf(table), () => 0);
    expect(draft.columns.map((column) => [column.id, column.label])).toEqual([
      ["col_descricao", "Descrição"],
      ["col_valor", "Valor"],
      ["col_3_0000", "Coluna 3"],
    ]);
    draft = moveColumn(draft, "col_3_0000", "up");
    const added = draft.columns[1];
    if (added)
      Object.assign(added, { type: "select", options: " Opção A, , Opção B ", required: true, max: "9" });
    Object.assign(draft, { minRows: "1,9", maxRows: "" });
    const result = saveTableDraft(draft);
    if (!result.ok) throw new Error(JSON.stringify(result.errors));
    expect(result.field.props["layout"]).toBe("cards");
    expect(result.field.props).toMatchObject({ minRows: 1, maxRows: 0, totals: [] });
    expect((result.field.props["columns"] as unknown[])[1]).toEqual({
      id: "col_3_0000",
      type: "select",
      label: "Coluna 3",
      props: {
        options: [
          { value: "Opção A", label: "Opção A" },
          { value: "Opção B", label: "Opção B" },
        ],
      },
      validations: { required: true, max: 9 },
    });
  });

  it("offers as total targets only the other ordinary fields", () => {
    const fields: FormField[] = [
      table,
      { ...table, id: "outra", order: 2 },
      { id: "aviso", type: "info", label: "", order: 3, props: {}, validations: {} },
      { id: "total", type: "money", label: "Total", order: 4, props: {}, validations: {} },
    ];
    expect(totalTargets(fields, "itens").map((field) => field.id)).toEqual(["total"]);
  });
});
