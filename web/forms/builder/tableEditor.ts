// The table editor's working copy: rows limits, columns and totals as the inputs hold them.

import {
  generateFieldId,
  normalizeTableProps,
  type ColumnType,
  type FormField,
  type TableColumn,
  type TableTotal,
  type TableTotalOperation,
} from "../model";
import type { RandomSource } from "../model";
import { NUMBER_UNREADABLE, readNumberInput } from "./numbers";

const CHOICE_COLUMNS: ReadonlySet<ColumnType> = new Set(["select", "multiselect"]);

export interface ColumnDraft {
  id: string;
  type: ColumnType;
  label: string;
  required: boolean;
  min: string;
  max: string;
  /** "Opção A, Opção B" for choice columns. */
  options: string;
  /** The column's other props and validations, kept through the edit. */
  readonly base: TableColumn;
}

export interface TotalDraft {
  columnId: string;
  operation: TableTotalOperation;
  targetFieldId: string;
}

export interface TableDraft {
  readonly field: FormField;
  minRows: string;
  maxRows: string;
  columns: ColumnDraft[];
  totals: TotalDraft[];
}

export const TABLE_MESSAGES = {
  minRowsNegative: "O mínimo de linhas não pode ser negativo.",
  maxRowsNegative: "O máximo de linhas não pode ser negativo.",
  minRowsAboveMax: "O mínimo de linhas não pode ser maior que o máximo.",
  noColumns: "Adicione pelo menos uma coluna na tabela.",
  columnLabel: "Informe o rótulo da coluna.",
  columnMinAboveMax: "Mínimo maior que o máximo.",
  totalTarget: "Selecione o campo de destino.",
  totalColumn: "Selecione a coluna.",
  totalColumnMissing: "Coluna inexistente.",
  summary: "Confira os campos destacados.",
} as const;

function optionsText(column: TableColumn): string {
  const options = column.props["options"];
  if (!Array.isArray(options)) return "";
  return options
    .map((option: unknown) =>
      typeof option === "string"
        ? option
        : option !== null &&
            typeof option === "object" &&
            "label" in option &&
            typeof option.label === "string"
          ? option.label
          : "",
    )
    .filter((text) => text !== "")
    .join(", ");
}

function columnDraftOf(column: TableColumn): ColumnDraft {
  const { min, max } = column.validations;
  return {
    id: column.id,
    type: column.type,
    label: column.label,
    required: column.validations.required === true,
    min: min === undefined ? "" : String(min),
    max: max === undefined ? "" : String(max),
    options: optionsText(column),
    base: column,
  };
}

export function tableDraftOf(field: FormField): TableDraft {
  const table = normalizeTableProps(field.props);
  return {
    field,
    minRows: String(table.minRows),
    maxRows: String(table.maxRows),
    columns: table.columns.map(columnDraftOf),
    totals: table.totals.map((total) => ({ ...total })),
  };
}

/** A new text column "Coluna {n}" with an id from the base `col`, appended. */
export function addColumn(draft: TableDraft, random: RandomSource = Math.random): TableDraft {
  const label = `Coluna ${String(draft.columns.length + 1)}`;
  const base: TableColumn = {
    id: generateFieldId("col", draft.columns, random),
    type: "text",
    label,
    props: {},
    validations: {},
  };
  return { ...draft, columns: [...draft.columns, columnDraftOf(base)] };
}

/** Removes the column and blanks the column of every total that used it. */
export function removeColumn(draft: TableDraft, columnId: string): TableDraft {
  return {
    ...draft,
    columns: draft.columns.filter((column) => column.id !== columnId),
    totals: draft.totals.map((total) => (total.columnId === columnId ? { ...total, columnId: "" } : total)),
  };
}

export function moveColumn(draft: TableDraft, columnId: string, direction: "up" | "down"): TableDraft {
  const columns = [...draft.columns];
  const index = columns.findIndex((column) => column.id === columnId);
  const other = index + (direction === "up" ? -1 : 1);
  const moving = columns[index];
  const neighbour = columns[other];
  if (moving === undefined || neighbour === undefined) return draft;
  columns[index] = neighbour;
  columns[other] = moving;
  return { ...draft, columns };
}

/** The fields a total may write into: the form's other fields that are neither tables nor informative. */
export function totalTargets(fields: readonly FormField[], tableId: string): FormField[] {
  return fields.filter((field) => field.id !== tableId && field.type !== "table" && field.type !== "info");
}

export type TableSaveResult =
  { ok: true; field: FormField } | { ok: false; errors: Record<string, string>; message: string };

function rowsBound(text: string, key: string, negative: string, errors: Record<string, string>): number {
  const read = readNumberInput(text);
  if (read.kind === "invalid") {
    errors[key] = NUMBER_UNREADABLE;
    return 0;
  }
  const value = read.kind === "number" ? Math.trunc(read.value) : 0;
  if (value < 0) errors[key] = negative;
  return value;
}

export function saveTableDraft(draft: TableDraft): TableSaveResult {
  const errors: Record<string, string> = {};
  const minRows = rowsBound(draft.minRows, "minRows", TABLE_MESSAGES.minRowsNegative, errors);
  const maxRows = rowsBound(draft.maxRows, "maxRows", TABLE_MESSAGES.maxRowsNegative, errors);
  if (errors["minRows"] === undefined && maxRows > 0 && minRows > maxRows) {
    errors["minRows"] = TABLE_MESSAGES.minRowsAboveMax;
  }
  if (draft.columns.length === 0) errors["columns"] = TABLE_MESSAGES.noColumns;

  const columns: TableColumn[] = draft.columns.map((column, index) => {
    const prefix = `columns.${String(index)}.`;
    const label = column.label.trim();
    if (label === "") errors[prefix + "label"] = TABLE_MESSAGES.columnLabel;
    const validations = { ...column.base.validations };
    delete validations.required;
    delete validations.min;
    delete validations.max;
    if (column.required) validations.required = true;
    const bounds: { min?: number; max?: number } = {};
    for (const key of ["min", "max"] as const) {
      const read = readNumberInput(column[key]);
      if (read.kind === "invalid") errors[prefix + key] = NUMBER_UNREADABLE;
      else if (read.kind === "number") bounds[key] = read.value;
    }
    if (bounds.min !== undefined) validations.min = bounds.min;
    if (bounds.max !== undefined) validations.max = bounds.max;
    if (bounds.min !== undefined && bounds.max !== undefined && bounds.min > bounds.max) {
      errors[prefix + "min"] = TABLE_MESSAGES.columnMinAboveMax;
    }
    const props = { ...column.base.props };
    if (CHOICE_COLUMNS.has(column.type)) {
      props["options"] = column.options
        .split(",")
        .map((item) => item.trim())
        .filter((item) => item !== "")
        .map((item) => ({ value: item, label: item }));
    } else {
      delete props["options"];
    }
    return { ...column.base, id: column.id, type: column.type, label, props, validations };
  });

  const columnIds = new Set(columns.map((column) => column.id));
  const totals: TableTotal[] = draft.totals.map((total, index) => {
    const prefix = `totals.${String(index)}.`;
    if (total.targetFieldId.trim() === "") errors[prefix + "targetFieldId"] = TABLE_MESSAGES.totalTarget;
    if (total.columnId === "") {
      if (total.operation !== "count") errors[prefix + "columnId"] = TABLE_MESSAGES.totalColumn;
    } else if (!columnIds.has(total.columnId)) {
      errors[prefix + "columnId"] = TABLE_MESSAGES.totalColumnMissing;
    }
    return {
      columnId: total.columnId,
      operation: total.operation,
      targetFieldId: total.targetFieldId.trim(),
    };
  });

  if (Object.keys(errors).length > 0) return { ok: false, errors, message: TABLE_MESSAGES.summary };
  return {
    ok: true,
    field: { ...draft.field, props: { ...draft.field.props, columns, minRows, maxRows, totals } },
  };
}
