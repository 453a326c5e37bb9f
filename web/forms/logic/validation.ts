// Validation of one field, one table and a whole form, with the codes and messages the user reads.
import { ApiError, isRecord } from "../../core";
import {
  normalizeFieldOptions,
  normalizeTableProps,
  type ConditionalValidation,
  type FieldChecks,
  type FieldError,
  type FieldProps,
  type FieldState,
  type FieldValidations,
  type FormDefinition,
  type FormValidationResult,
  type TableProps,
} from "../model";
import { checkFormat, isValidDate, isValidTime } from "./formats";
import { parseNumeric } from "./numbers";
import { patternCompiles, patternMatches } from "./patterns";
import { tryEvaluateRule } from "./rules";
import { isEmptyValue, isTruthy, ownValue } from "./values";

/** What validation needs of a field; a table column is validated as one of these under the table's id. */
export interface ValidatedField {
  id: string;
  type: string;
  props: FieldProps;
  validations: FieldValidations;
}

/** Where a value sits when it is a table cell. */
export interface CellPosition {
  rowId?: string;
  columnId?: string;
}

export interface FieldValidationOptions extends CellPosition {
  /** Whether the value is required here; defaults to the field's own `validations.required`. */
  required?: boolean;
}

const CHECK_KEYS = ["required", "format", "min", "max", "minLength", "maxLength", "regex"] as const;

/** Numbers in messages: plain decimals with a point, never exponent notation. */
export function formatMessageNumber(value: number): string {
  const text = String(value);
  return /e/i.test(text)
    ? value.toLocaleString("en-US", { useGrouping: false, maximumFractionDigits: 20 })
    : text;
}

function fieldError(fieldId: string, cell: CellPosition, code: string, message: string): FieldError {
  const error: FieldError = { fieldId, code, message };
  if (cell.rowId !== undefined && cell.rowId !== "") error.rowId = cell.rowId;
  if (cell.columnId !== undefined && cell.columnId !== "") error.columnId = cell.columnId;
  return error;
}

/** Characters as the user counts them: a surrogate pair is one, a lone surrogate is one too. */
function codePointLength(text: string): number {
  let length = 0;
  for (let index = 0; index < text.length; index += 1) {
    const unit = text.charCodeAt(index);
    if (unit >= 0xd800 && unit <= 0xdbff && index + 1 < text.length) {
      const next = text.charCodeAt(index + 1);
      if (next >= 0xdc00 && next <= 0xdfff) index += 1;
    }
    length += 1;
  }
  return length;
}

function hasDataSource(props: FieldProps): boolean {
  const id = props["dataSourceId"];
  return typeof id === "string" && id.trim() !== "";
}

function isFileReference(value: unknown): boolean {
  if (typeof value === "string") return value.trim() !== "";
  if (!isRecord(value)) return false;
  return [value["id"], value["fileId"]].some((id) => typeof id === "string" && id.trim() !== "");
}

/** The checks of a field's type on a non-empty value, with the given checks as bounds. */
export function checkFieldValue(
  field: ValidatedField,
  value: unknown,
  checks: FieldChecks = field.validations,
  cell: CellPosition = {},
): FieldError[] {
  const errors: FieldError[] = [];
  const fail = (code: string, message: string): FieldError[] => {
    errors.push(fieldError(field.id, cell, code, message));
    return errors;
  };
  switch (field.type) {
    case "text": {
      if (typeof value !== "string") return fail("invalid_type", "O valor deve ser texto.");
      const length =
        checks.minLength !== undefined || checks.maxLength !== undefined ? codePointLength(value) : 0;
      if (checks.minLength !== undefined && length < checks.minLength) {
        fail("min_length", `Informe ao menos ${formatMessageNumber(checks.minLength)} caracteres.`);
      }
      if (checks.maxLength !== undefined && length > checks.maxLength) {
        fail("max_length", `Informe no máximo ${formatMessageNumber(checks.maxLength)} caracteres.`);
      }
      if (checks.format !== undefined && !checkFormat(checks.format, value)) {
        fail("format", `Formato ${checks.format} inválido.`);
      }
      if (checks.regex !== undefined && !patternMatches(checks.regex, value)) {
        fail("regex", "O valor não atende ao padrão exigido.");
      }
      return errors;
    }
    case "number":
    case "money": {
      const number = parseNumeric(value, field.type);
      if (number === null) return fail("invalid_type", "O valor deve ser numérico.");
      if (checks.min !== undefined && number < checks.min) {
        fail("min", `O valor deve ser maior ou igual a ${formatMessageNumber(checks.min)}.`);
      }
      if (checks.max !== undefined && number > checks.max) {
        fail("max", `O valor deve ser menor ou igual a ${formatMessageNumber(checks.max)}.`);
      }
      return errors;
    }
    case "date":
      if (typeof value !== "string")
        return fail("invalid_type", "A data deve ser texto no formato AAAA-MM-DD.");
      if (!isValidDate(value)) return fail("format", "Data inválida; use AAAA-MM-DD.");
      if (checks.regex !== undefined && !patternMatches(checks.regex, value)) {
        fail("regex", "A data não atende ao padrão exigido.");
      }
      return errors;
    case "time":
      if (typeof value !== "string")
        return fail("invalid_type", "O horário deve ser texto no formato HH:MM.");
      if (!isValidTime(value)) fail("format", "Horário inválido; use HH:MM ou HH:MM:SS.");
      return errors;
    case "select": {
      if (typeof value !== "string") return fail("invalid_type", "A opção selecionada deve ser texto.");
      const options = hasDataSource(field.props) ? [] : normalizeFieldOptions(field.props["options"]);
      if (options.length > 0 && !options.some((option) => option.value === value)) {
        fail("invalid_option", "Opção selecionada inválida.");
      }
      return errors;
    }
    case "multiselect": {
      if (!Array.isArray(value) || !value.every((item) => typeof item === "string")) {
        return fail("invalid_type", "O campo de seleção múltipla deve ser uma lista de opções.");
      }
      const selected = value;
      const options = hasDataSource(field.props) ? [] : normalizeFieldOptions(field.props["options"]);
      const unknown =
        options.length > 0 ? selected.find((item) => !options.some((o) => o.value === item)) : undefined;
      if (unknown !== undefined) fail("invalid_option", `Opção inválida: ${unknown}.`);
      if (checks.minLength !== undefined && selected.length < checks.minLength) {
        fail("min_length", `Selecione ao menos ${formatMessageNumber(checks.minLength)} opções.`);
      }
      if (checks.maxLength !== undefined && selected.length > checks.maxLength) {
        fail("max_length", `Selecione no máximo ${formatMessageNumber(checks.maxLength)} opções.`);
      }
      return errors;
    }
    case "file":
      if (!isFileReference(value) && !(Array.isArray(value) && value.every(isFileReference))) {
        fail("invalid_file", "Referência de arquivo inválida.");
      }
      return errors;
    default:
      return errors;
  }
}

function hasNoCheck(entry: ConditionalValidation): boolean {
  return CHECK_KEYS.every((key) => entry[key] === undefined);
}

function entryChecks(entry: ConditionalValidation): FieldChecks {
  const checks: FieldChecks = {};
  if (entry.required !== undefined) checks.required = entry.required;
  if (entry.format !== undefined) checks.format = entry.format;
  if (entry.min !== undefined) checks.min = entry.min;
  if (entry.max !== undefined) checks.max = entry.max;
  if (entry.minLength !== undefined) checks.minLength = entry.minLength;
  if (entry.maxLength !== undefined) checks.maxLength = entry.maxLength;
  if (entry.regex !== undefined) checks.regex = entry.regex;
  return checks;
}

function conditionHolds(condition: unknown, data: unknown): boolean | "failed" {
  try {
    const outcome = tryEvaluateRule(condition, data);
    return outcome.ok ? isTruthy(outcome.value) : "failed";
  } catch {
    return "failed";
  }
}

function conditionalErrors(
  field: ValidatedField,
  value: unknown,
  data: unknown,
  cell: CellPosition,
): FieldError[] {
  const errors: FieldError[] = [];
  const empty = isEmptyValue(value);
  for (const entry of field.validations.conditional ?? []) {
    if (entry.condition === null || entry.condition === undefined) continue;
    const holds = conditionHolds(entry.condition, data);
    if (holds === "failed") {
      errors.push(fieldError(field.id, cell, "condition_error", "Falha ao avaliar condição."));
      continue;
    }
    if (!holds) continue;
    if (hasNoCheck(entry)) {
      errors.push(
        fieldError(field.id, cell, "conditional", entry.message ?? "Regra condicional não atendida."),
      );
    } else if (entry.required === true && empty) {
      errors.push(fieldError(field.id, cell, "required", entry.message ?? "Campo obrigatório."));
    } else if (!empty) {
      const produced = checkFieldValue(field, value, entryChecks(entry), cell);
      const message = entry.message;
      errors.push(...(message === undefined ? produced : produced.map((error) => ({ ...error, message }))));
    }
  }
  return errors;
}

/** One field's errors: required, the checks of its type, then each conditional entry whose condition holds. */
export function validateField(
  field: ValidatedField,
  value: unknown,
  data: unknown,
  options: FieldValidationOptions = {},
): FieldError[] {
  if (field.type === "info") return [];
  const cell: CellPosition = {};
  if (options.rowId !== undefined) cell.rowId = options.rowId;
  if (options.columnId !== undefined) cell.columnId = options.columnId;
  const required = options.required ?? field.validations.required === true;
  const errors: FieldError[] = [];
  if (isEmptyValue(value)) {
    if (required) errors.push(fieldError(field.id, cell, "required", "Campo obrigatório."));
  } else {
    errors.push(...checkFieldValue(field, value, field.validations, cell));
  }
  errors.push(...conditionalErrors(field, value, data, cell));
  return errors;
}

/** A table field's errors: its list and row bounds, its own conditional entries, then every cell. */
export function validateTable(
  field: ValidatedField,
  value: unknown,
  data: unknown,
  required: boolean = field.validations.required === true,
): FieldError[] {
  return tableErrors(field, value, data, required, undefined);
}

function hasCondition(validations: FieldValidations): boolean {
  const conditional = validations.conditional;
  if (conditional === undefined) return false;
  for (const entry of conditional) {
    if (entry.condition !== null && entry.condition !== undefined) return true;
  }
  return false;
}

function tableErrors(
  field: ValidatedField,
  value: unknown,
  data: unknown,
  required: boolean,
  knownProps: TableProps | undefined,
): FieldError[] {
  if (value !== null && value !== undefined && !Array.isArray(value)) {
    return [fieldError(field.id, {}, "invalid_type", "O campo de tabela deve ser uma lista de linhas.")];
  }
  const errors: FieldError[] = [];
  const rows = ((value ?? []) as unknown[]).filter(isRecord);
  const props = knownProps ?? normalizeTableProps(field.props);
  if (required && rows.length === 0) {
    errors.push(fieldError(field.id, {}, "required", "Informe ao menos uma linha na tabela."));
  }
  if (props.minRows > 0 && rows.length < props.minRows) {
    errors.push(
      fieldError(field.id, {}, "min_rows", `Informe no mínimo ${formatMessageNumber(props.minRows)} linhas.`),
    );
  }
  if (props.maxRows > 0 && rows.length > props.maxRows) {
    errors.push(
      fieldError(field.id, {}, "max_rows", `Informe no máximo ${formatMessageNumber(props.maxRows)} linhas.`),
    );
  }
  errors.push(...conditionalErrors(field, value, data, {}));
  const formData = isRecord(data) ? data : {};
  const seen = new Set<string>();
  const columnFields: ValidatedField[] = props.columns.map((column) => ({
    id: field.id,
    type: column.type,
    props: column.props,
    validations: column.validations,
  }));
  // A cell's data is read only by conditions; without any, the per-row copy of the form is skipped.
  const rowDataNeeded = props.columns.some((column) => hasCondition(column.validations));
  for (const row of rows) {
    const rawId = ownValue(row, "rowId");
    const rowId = typeof rawId === "string" ? rawId.trim() : "";
    if (rowId === "") {
      errors.push(
        fieldError(field.id, {}, "missing_row_id", "Cada linha da tabela deve possuir um rowId válido."),
      );
    } else if (seen.has(rowId)) {
      errors.push(
        fieldError(field.id, { rowId }, "duplicate_row_id", "Identificador de linha duplicado na tabela."),
      );
    } else {
      seen.add(rowId);
    }
    const cellData = rowDataNeeded ? { ...formData, ...row, _row: row, _form: formData } : formData;
    for (let position = 0; position < props.columns.length; position += 1) {
      const column = props.columns[position];
      const columnField = columnFields[position];
      if (column === undefined || columnField === undefined) continue;
      const options: FieldValidationOptions = { columnId: column.id };
      if (rowId !== "") options.rowId = rowId;
      errors.push(...validateField(columnField, ownValue(row, column.id), cellData, options));
    }
  }
  return errors;
}

// Field ids come from the definition: a plain assignment of "__proto__" would be swallowed.
function setTotal(totals: Record<string, number>, fieldId: string, value: number): void {
  Object.defineProperty(totals, fieldId, { value, enumerable: true, writable: true, configurable: true });
}

/** Totals of one table's rows, by target field id. */
export function computeTableTotals(tableProps: TableProps, rows: unknown): Record<string, number> {
  const records = Array.isArray(rows) ? rows.filter(isRecord) : [];
  const totals: Record<string, number> = {};
  for (const total of tableProps.totals) {
    if (total.targetFieldId.trim() === "") continue;
    const columnId = total.columnId;
    if (total.operation === "count") {
      setTotal(
        totals,
        total.targetFieldId,
        columnId.trim() === ""
          ? records.length
          : records.filter((row) => !isEmptyValue(ownValue(row, columnId))).length,
      );
      continue;
    }
    const type = tableProps.columns.find((column) => column.id === columnId)?.type ?? "number";
    const values: number[] = [];
    for (const row of records) {
      const number = parseNumeric(ownValue(row, columnId), type);
      if (number !== null) values.push(number);
    }
    setTotal(totals, total.targetFieldId, aggregate(total.operation, values));
  }
  return totals;
}

function aggregate(operation: string, values: number[]): number {
  if (values.length === 0) return 0;
  const sum = values.reduce((a, b) => a + b, 0);
  switch (operation) {
    case "sum":
      return sum;
    case "avg":
      return sum / values.length;
    case "min":
      return values.reduce((a, b) => Math.min(a, b));
    case "max":
      return values.reduce((a, b) => Math.max(a, b));
    default:
      return 0;
  }
}

/** Every table's totals, in field order; a later total for the same target wins. */
export function computeFormTotals(definition: FormDefinition, data: unknown): Record<string, number> {
  return formTotals(definition, data, undefined);
}

function formTotals(
  definition: FormDefinition,
  data: unknown,
  tableProps: Map<object, TableProps> | undefined,
): Record<string, number> {
  const formData = isRecord(data) ? data : {};
  const totals: Record<string, number> = {};
  for (const field of definition.fields) {
    if (field.type !== "table") continue;
    const props = normalizeTableProps(field.props);
    tableProps?.set(field, props);
    if (props.totals.length === 0) continue;
    const value = ownValue(formData, field.id);
    for (const [target, total] of Object.entries(computeTableTotals(props, value))) {
      setTotal(totals, target, total);
    }
  }
  return totals;
}

/** The whole form under a step's field states (null: no step), with the totals merged over the data. */
export function validateForm(
  definition: FormDefinition,
  data: unknown,
  stepStates: Readonly<Record<string, FieldState>> | null | undefined,
): FormValidationResult {
  const tableProps = new Map<object, TableProps>();
  const totals = formTotals(definition, data, tableProps);
  const merged: Record<string, unknown> = { ...(isRecord(data) ? data : {}), ...totals };
  const errors: FieldError[] = [];
  for (const field of definition.fields) {
    if (field.type === "info") continue;
    const state =
      stepStates !== null && stepStates !== undefined && Object.hasOwn(stepStates, field.id)
        ? stepStates[field.id]
        : undefined;
    if (state?.visible === false) continue;
    const required =
      field.validations.required === true || (state !== undefined && state.editable && state.required);
    const value = ownValue(merged, field.id);
    errors.push(
      ...(field.type === "table"
        ? tableErrors(field, value, merged, required, tableProps.get(field))
        : validateField(field, value, merged, { required })),
    );
  }
  return { valid: errors.length === 0, errors, totals };
}

function nonEmptyString(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

function errorsFromList(list: unknown[]): FieldError[] {
  const errors: FieldError[] = [];
  for (const item of list) {
    if (!isRecord(item)) continue;
    const fieldId = nonEmptyString(item["fieldId"]);
    if (fieldId === undefined) continue;
    const error: FieldError = {
      fieldId,
      code: typeof item["code"] === "string" ? item["code"] : "validation",
      message: nonEmptyString(item["message"]) ?? "Campo inválido.",
    };
    const rowId = nonEmptyString(item["rowId"]);
    const columnId = nonEmptyString(item["columnId"]);
    if (rowId !== undefined) error.rowId = rowId;
    if (columnId !== undefined) error.columnId = columnId;
    errors.push(error);
  }
  return errors;
}

/** Field errors from a refused request: an ApiError, a list of errors, or a payload carrying one. */
export function errorsFromServer(errorOrPayload: unknown): FieldError[] {
  if (Array.isArray(errorOrPayload)) return errorsFromList(errorOrPayload);
  if (errorOrPayload instanceof ApiError) {
    if (errorOrPayload.rawFields !== undefined) return errorsFromList(errorOrPayload.rawFields);
    const fields = errorOrPayload.fields ?? {};
    const code = errorOrPayload.code === "" ? "validation" : errorOrPayload.code;
    return Object.entries(fields).map(([fieldId, message]) => ({ fieldId, code, message }));
  }
  if (isRecord(errorOrPayload)) {
    const { errors, fields } = errorOrPayload;
    if (Array.isArray(errors)) return errorsFromList(errors);
    if (Array.isArray(fields)) return errorsFromList(fields);
  }
  return [];
}

export interface IndexedErrors {
  /** Field id → first message of the errors that are not about a cell. */
  byField: Map<string, string>;
  /** `fieldId:rowId:columnId` → first message of that cell. */
  byCell: Map<string, string>;
  all: FieldError[];
}

export function cellKey(fieldId: string, rowId: string, columnId: string): string {
  return `${fieldId}:${rowId}:${columnId}`;
}

export function indexErrors(errors: readonly FieldError[]): IndexedErrors {
  const byField = new Map<string, string>();
  const byCell = new Map<string, string>();
  for (const error of errors) {
    if (error.rowId === undefined && error.columnId === undefined) {
      if (!byField.has(error.fieldId)) byField.set(error.fieldId, error.message);
    } else {
      const key = cellKey(error.fieldId, error.rowId ?? "", error.columnId ?? "");
      if (!byCell.has(key)) byCell.set(key, error.message);
    }
  }
  return { byField, byCell, all: [...errors] };
}

export const MAX_REGEX_LENGTH = 256;

/** The editor's check of a pattern: null when it can be saved, else the message to show. */
export function checkRegexText(text: string): string | null {
  if (text === "") return null;
  if (Array.from(text).length > MAX_REGEX_LENGTH) return "Expressão regular excede 256 caracteres.";
  return patternCompiles(text) ? null : "Expressão regular inválida.";
}

export type ParsedCondition = { ok: true; value: unknown } | { ok: false; message: string };

/** The editor's reading of a condition typed as JSON. */
export function parseConditionText(text: string): ParsedCondition {
  if (text.trim() === "") return { ok: false, message: "Informe a condição JSONLogic." };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, message: "JSON inválido na condição." };
  }
  if (typeof value !== "boolean" && !isRecord(value)) {
    return {
      ok: false,
      message: 'A condição deve ser um objeto JSONLogic (ex.: {"==": [{"var": "x"}, "sim"]}).',
    };
  }
  return { ok: true, value };
}
