// The form renderer without its markup: layout, field states, seeding, the data after a change, the merge
// of a fill answer, the error summary and the small readings and writings of each control.

import { isRecord } from "../../core";
import { controlClass } from "../../kit/logic";
import {
  computeFormTotals,
  computeTableTotals,
  formatMoneyInput,
  formatMoneyValue,
  isEmptyValue,
  parseMoneyInput,
  parseNumeric,
} from "../logic";
import { ownValue } from "../logic/values";

export { ownValue };
import {
  TABLE_TOTAL_LABELS,
  dataSourceIdOf,
  isLookupField,
  normalizeTableProps,
  randomBase36,
  type AutofillOverwrite,
  type AutofillResult,
  type AutofillRule,
  type FieldError,
  type FieldState,
  type FileReference,
  type FormDefinition,
  type FormField,
  type FormGroup,
  type FormValues,
  type RandomSource,
  type TableColumn,
  type TableProps,
  type TableRow,
} from "../model";

/** What a host's replacement control for file fields is given. */
export interface FileControlContext {
  readonly field: FormField;
  readonly controlId: string;
  readonly value: unknown;
  readonly readonly: boolean;
  readonly required: boolean;
  readonly error: string | undefined;
  /** A change made by the person: the field is touched and the fill runs. */
  readonly setValue: (value: unknown) => void;
}

/** Field id → the step's state for it. */
export type StepStates = Readonly<Record<string, FieldState>>;

export const RUNTIME_FIELD_PREFIX = "runtime-field";

export function fieldControlId(fieldId: string): string {
  return `${RUNTIME_FIELD_PREFIX}-${fieldId}`;
}

export function cellControlId(tableId: string, rowId: string, columnId: string): string {
  return `${RUNTIME_FIELD_PREFIX}-${tableId}-${rowId}-${columnId}`;
}

/** A copy of `data` with one entry set; ids such as "__proto__" stay ordinary entries. */
export function withEntry<T extends Record<string, unknown>>(data: T, key: string, value: unknown): T {
  const next = { ...data };
  Object.defineProperty(next, key, { value, enumerable: true, writable: true, configurable: true });
  return next;
}

function stateOf(stepRules: StepStates | null | undefined, fieldId: string): FieldState | undefined {
  return stepRules !== null && stepRules !== undefined && Object.hasOwn(stepRules, fieldId)
    ? stepRules[fieldId]
    : undefined;
}

export interface EffectiveState {
  visible: boolean;
  readonly: boolean;
  required: boolean;
}

export function effectiveState(
  field: Pick<FormField, "id" | "validations">,
  stepRules: StepStates | null | undefined,
  formReadonly: boolean,
): EffectiveState {
  const state = stateOf(stepRules, field.id);
  return {
    visible: state?.visible !== false,
    readonly: formReadonly || state?.editable === false,
    required:
      (state !== undefined && state.visible && state.editable && state.required) ||
      field.validations.required === true,
  };
}

/** Stable: items with the same order keep their stored order. */
export function sortByOrder<T extends { readonly order: number }>(items: readonly T[]): T[] {
  return items
    .map((item, index) => ({ item, index }))
    .sort((a, b) => a.item.order - b.item.order || a.index - b.index)
    .map(({ item }) => item);
}

export interface LayoutSection {
  group: FormGroup;
  fields: FormField[];
}

export interface FormLayout {
  /** Groups in order that hold at least one visible field. */
  sections: LayoutSection[];
  /** Visible fields without a group, or whose group does not exist, in order. */
  ungrouped: FormField[];
  /** Every field drawn, in drawing order. */
  drawn: FormField[];
}

export function formLayout(schema: FormDefinition, stepRules: StepStates | null | undefined): FormLayout {
  const fields = sortByOrder(schema.fields).filter(
    (field) => stateOf(stepRules, field.id)?.visible !== false,
  );
  const groups: FormGroup[] = [];
  for (const group of sortByOrder(schema.groups)) {
    if (!groups.some((known) => known.id === group.id)) groups.push(group);
  }
  const groupIds = new Set(groups.map((group) => group.id));
  const sections = groups
    .map((group) => ({ group, fields: fields.filter((field) => field.groupId === group.id) }))
    .filter((section) => section.fields.length > 0);
  const ungrouped = fields.filter((field) => field.groupId === undefined || !groupIds.has(field.groupId));
  return { sections, ungrouped, drawn: [...sections.flatMap((section) => section.fields), ...ungrouped] };
}

/**
 * The data with tables made lists and defaults put into absent fields, or null when nothing was added. A value
 * present in the data, even an empty one, is never replaced by a default.
 */
export function seedValues(schema: FormDefinition, values: FormValues): FormValues | null {
  let next: FormValues | null = null;
  for (const field of schema.fields) {
    if (field.type === "info") continue;
    const current: FormValues = next ?? values;
    if (field.type === "table") {
      if (!Array.isArray(ownValue(current, field.id))) next = withEntry(current, field.id, []);
    } else if (!Object.hasOwn(current, field.id) && field.props["defaultValue"] !== undefined) {
      next = withEntry(current, field.id, field.props["defaultValue"]);
    }
  }
  return next;
}

export type ControlKind =
  | "info"
  | "lookup"
  | "remoteSelect"
  | "text"
  | "number"
  | "money"
  | "date"
  | "time"
  | "select"
  | "multiselect"
  | "file"
  | "table";

export function controlKind(field: Pick<FormField, "type" | "props">): ControlKind {
  if (field.type === "info") return "info";
  if (isLookupField(field.props)) return "lookup";
  if (dataSourceIdOf(field.props) !== undefined && field.type === "select") return "remoteSelect";
  return field.type;
}

/** A table column drawn and validated as a field under the table's id. */
export function columnField(table: Pick<FormField, "id">, column: TableColumn): FormField {
  return {
    id: table.id,
    type: column.type,
    label: column.label,
    order: 0,
    props: column.props,
    validations: column.validations,
  };
}

/** Writes every table total into its target field, unless the target is missing or locked in the step. */
export function writeTotals(
  schema: FormDefinition,
  data: FormValues,
  stepRules: StepStates | null | undefined,
): FormValues {
  let next = data;
  for (const [targetId, total] of Object.entries(computeFormTotals(schema, data))) {
    if (!schema.fields.some((field) => field.id === targetId)) continue;
    if (stateOf(stepRules, targetId)?.editable === false) continue;
    next = withEntry(next, targetId, total);
  }
  return next;
}

/** The data after one field got a new value; a table's totals follow at once. */
export function changedData(
  schema: FormDefinition,
  data: FormValues,
  fieldId: string,
  value: unknown,
  stepRules: StepStates | null | undefined,
): FormValues {
  const next = withEntry(data, fieldId, value);
  const field = schema.fields.find((candidate) => candidate.id === fieldId);
  return field?.type === "table" ? writeTotals(schema, next, stepRules) : next;
}

export interface AutofillRulesInput {
  readonly rules?: readonly AutofillRule[];
  /** Field id → policy, ahead of the rules' targets. */
  readonly overwritePolicies?: Readonly<Record<string, AutofillOverwrite>>;
}

export function overwritePolicyFor(
  fieldId: string,
  input: AutofillRulesInput | null | undefined,
): AutofillOverwrite {
  const policies = input?.overwritePolicies;
  if (policies !== undefined && Object.hasOwn(policies, fieldId)) {
    const policy = policies[fieldId];
    if (policy !== undefined) return policy;
  }
  for (const rule of input?.rules ?? []) {
    const target = rule.targets.find((candidate) => candidate.fieldId === fieldId);
    if (target !== undefined) return target.overwrite;
  }
  return "ifEmpty";
}

export interface MergeInput {
  readonly data: FormValues;
  readonly result: AutofillResult;
  readonly stepRules: StepStates | null | undefined;
  /** Fields the person changed. */
  readonly touched: ReadonlySet<string>;
  readonly rules: AutofillRulesInput | null | undefined;
}

export interface MergeOutcome {
  /** The new data, or null when no value was applied. */
  readonly data: FormValues | null;
  readonly applied: string[];
  /** Fields the server left alone because the person had typed in them. */
  readonly kept: string[];
}

/** The server's fill answer merged into the data without overwriting what the person typed. */
export function mergeAutofillPatch(input: MergeInput): MergeOutcome {
  const kept = input.result.skipped
    .filter((skip) => skip.reason === "manual_value_kept")
    .map((skip) => skip.fieldId);
  const applied: string[] = [];
  let next: FormValues | null = null;
  for (const [fieldId, value] of Object.entries(input.result.patch)) {
    const state = stateOf(input.stepRules, fieldId);
    if (state !== undefined && (!state.visible || !state.editable)) continue;
    const policy = overwritePolicyFor(fieldId, input.rules);
    if (policy === "never") continue;
    const current: FormValues = next ?? input.data;
    if (policy === "ifEmpty" && (input.touched.has(fieldId) || !isEmptyValue(ownValue(current, fieldId)))) {
      continue;
    }
    next = withEntry(current, fieldId, value);
    applied.push(fieldId);
  }
  return { data: next, applied, kept };
}

export interface AutofillContext {
  readonly versionId: string;
  readonly stepId: string;
  readonly enableAutofill: boolean;
  readonly readonly: boolean;
}

export function canAutofill(context: AutofillContext): boolean {
  return context.versionId !== "" && context.enableAutofill && !context.readonly;
}

export function initialFillKey(context: AutofillContext): string {
  return `${context.versionId}|${context.stepId}|${String(context.enableAutofill)}|${String(context.readonly)}`;
}

export const AUTOFILL_FAILED = "Não foi possível executar o preenchimento automático.";

export function errorSummaryHeading(count: number): string {
  return count === 1
    ? "Existe 1 pendência para corrigir no formulário"
    : `Existem ${String(count)} pendências para corrigir no formulário`;
}

export interface SummaryEntry {
  readonly text: string;
  readonly fieldId: string;
  readonly rowId?: string;
  readonly columnId?: string;
}

/** One line per error; a field that is not drawn, or a column not found, shows its id. */
export function errorSummary(drawn: readonly FormField[], errors: readonly FieldError[]): SummaryEntry[] {
  return errors.map((error) => {
    const field = drawn.find((candidate) => candidate.id === error.fieldId);
    const label = field !== undefined && field.label !== "" ? field.label : error.fieldId;
    const entry: { -readonly [K in keyof SummaryEntry]: SummaryEntry[K] } = {
      text: `${label}: ${error.message}`,
      fieldId: error.fieldId,
    };
    if (error.rowId !== undefined) entry.rowId = error.rowId;
    if (error.columnId !== undefined) {
      entry.columnId = error.columnId;
      const column =
        field?.type === "table"
          ? normalizeTableProps(field.props).columns.find((candidate) => candidate.id === error.columnId)
          : undefined;
      const columnLabel = column !== undefined && column.label !== "" ? column.label : error.columnId;
      entry.text = `${label} · ${columnLabel}: ${error.message}`;
    }
    return entry;
  });
}

/** The element id an error summary link leads to. */
export function summaryTargetId(entry: SummaryEntry): string {
  return entry.rowId !== undefined && entry.columnId !== undefined
    ? cellControlId(entry.fieldId, entry.rowId, entry.columnId)
    : fieldControlId(entry.fieldId);
}

/** The rows of a table value: its object elements. */
export function tableRows(value: unknown): TableRow[] {
  return Array.isArray(value) ? value.filter((row): row is TableRow => isRecord(row)) : [];
}

const ROW_NUMBER = /^row_(\d+)(?:_|$)/;

/**
 * `row_{n}_{four random base-36 characters}`, with n past both the row count and the highest number already
 * used: after a removal the count alone would give a number that a remaining row still carries.
 */
export function newRowId(rows: readonly TableRow[], random: RandomSource = Math.random): string {
  const taken = new Set<string>();
  let highest = rows.length;
  for (const row of rows) {
    const rowId = typeof row.rowId === "string" ? row.rowId : "";
    taken.add(rowId);
    const number = Number(ROW_NUMBER.exec(rowId)?.[1] ?? 0);
    if (Number.isSafeInteger(number)) highest = Math.max(highest, number);
  }
  for (let counter = highest + 1; ; counter += 1) {
    const rowId = `row_${String(counter)}_${randomBase36(4, random)}`;
    if (!taken.has(rowId)) return rowId;
  }
}

export function tableLimitsNote(props: Pick<TableProps, "minRows" | "maxRows">): string {
  const parts: string[] = [];
  if (props.minRows > 0) parts.push(`Mín. ${String(props.minRows)}`);
  if (props.maxRows > 0) parts.push(`Máx. ${String(props.maxRows)}`);
  return parts.join(" · ");
}

export function canAddRow(rowCount: number, props: Pick<TableProps, "maxRows">): boolean {
  return props.maxRows === 0 || rowCount < props.maxRows;
}

export function canRemoveRow(rowCount: number, props: Pick<TableProps, "minRows">): boolean {
  return rowCount > props.minRows;
}

export interface TotalCard {
  readonly label: string;
  readonly text: string;
}

const reais = new Intl.NumberFormat("pt-BR", { style: "currency", currency: "BRL" });
const decimals = new Intl.NumberFormat("pt-BR", { maximumFractionDigits: 2 });

/** One card per total, each computed on its own so that two totals with one target both show theirs. */
export function totalCards(
  schema: FormDefinition,
  props: TableProps,
  rows: readonly TableRow[],
): TotalCard[] {
  return props.totals.map((total) => {
    const target = schema.fields.find((field) => field.id === total.targetFieldId);
    const column = props.columns.find((candidate) => candidate.id === total.columnId);
    const value = computeTableTotals({ ...props, totals: [total] }, rows)[total.targetFieldId] ?? 0;
    const label = target !== undefined && target.label !== "" ? target.label : total.targetFieldId;
    let text: string;
    if (total.operation === "count") text = String(Math.round(value));
    else if (column?.type === "money" || target?.type === "money") text = reais.format(value);
    else text = decimals.format(value);
    return { label: `${label} (${TABLE_TOTAL_LABELS[total.operation]})`, text };
  });
}

export interface MaskedMoney {
  /** What the control shows. */
  readonly text: string;
  /** What the data stores: the amount in reais, or "" while blank. */
  readonly value: number | "";
}

/**
 * Re-masks typed money text. A minus typed anywhere keeps the amount negative and is shown in front, so a
 * refund or discount is never stored as a positive amount.
 */
export function maskMoneyInput(raw: string): MaskedMoney {
  const negative = raw.includes("-");
  const masked = formatMoneyInput(raw);
  if (masked === "") return { text: negative ? "-" : "", value: "" };
  const amount = parseMoneyInput(masked);
  return { text: negative ? `-${masked}` : masked, value: negative && amount !== 0 ? -amount : amount };
}

/** A stored amount as the money control shows it: rounded to cents, with its sign. */
export function moneyControlText(value: unknown): string {
  const amount = parseNumeric(value, "money");
  if (amount === null) return "";
  const negative = Math.round(amount * 100) < 0;
  return `${negative ? "-" : ""}${formatMoneyValue(amount)}`;
}

/** What a number control stores for its text: "" when blank, the number when it reads as one, else the text. */
export function numberInputValue(text: string): number | string {
  const trimmed = text.trim();
  if (trimmed === "") return "";
  return parseNumeric(trimmed, "number") ?? trimmed;
}

export function numberControlText(value: unknown): string {
  if (typeof value === "number") return Number.isFinite(value) ? String(value) : "";
  return typeof value === "string" ? value : "";
}

/** The selected values of a multiple choice. */
export function selectedValues(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

/** A click on an option's toggle: added at the end, or removed. */
export function toggleValue(value: unknown, option: string): string[] {
  const selected = selectedValues(value);
  return selected.includes(option) ? selected.filter((item) => item !== option) : [...selected, option];
}

/** The value of a file field for the files listed. */
export function fileReferences(
  files: readonly { readonly id: string; readonly name: string }[],
): FileReference[] {
  return files.map((file) => ({ id: file.id, name: file.name }));
}

export function sameFileReferences(value: unknown, references: readonly FileReference[]): boolean {
  if (!Array.isArray(value) || value.length !== references.length) return false;
  return references.every((reference, index) => {
    const item: unknown = value[index];
    return isRecord(item) && item["id"] === reference.id && item["name"] === reference.name;
  });
}

/** Who owns a file cell's attachments: one owner per row. */
export function cellOwnerId(ownerId: string, rowId: string): string {
  return ownerId === "" ? "" : `${ownerId}-${rowId}`;
}

export function textValue(value: unknown): string {
  if (typeof value === "string") return value;
  return typeof value === "number" && Number.isFinite(value) ? String(value) : "";
}

const controlClasses = new Map<string, string>();

/**
 * The kit's control classes and the control's own as one text, joined once per look: a form draws hundreds of
 * controls with a handful of looks, and a class list is merged again on every draw.
 */
export function controlClassText(invalid: boolean, readOnly: boolean, extra: string): string {
  const key = `${String(invalid)}|${String(readOnly)}|${extra}`;
  let text = controlClasses.get(key);
  if (text === undefined) {
    text = [...controlClass(invalid, { readOnly }), extra].join(" ");
    controlClasses.set(key, text);
  }
  return text;
}
