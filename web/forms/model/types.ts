// Records of a version's form as the page holds them. Every one of them is built by a normaliser in this
// folder; nothing here is trusted straight from the server.

export const FIELD_TYPES = [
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
] as const;
export type FieldType = (typeof FIELD_TYPES)[number];

/** The types a table column may take: tables do not nest and a column is never informative text. */
export const COLUMN_TYPES = [
  "text",
  "number",
  "money",
  "date",
  "select",
  "time",
  "multiselect",
  "file",
] as const;
export type ColumnType = (typeof COLUMN_TYPES)[number];

export const FIELD_FORMATS = ["email", "url", "cpf", "cnpj"] as const;
export type FieldFormat = (typeof FIELD_FORMATS)[number];

/** Props are an open object: keys the page does not read are carried through load and save untouched. */
export type FieldProps = Record<string, unknown>;

/** The checks a field or a conditional entry may carry; a key is present only when it passed its test. */
export interface FieldChecks {
  required?: true;
  format?: FieldFormat;
  min?: number;
  max?: number;
  minLength?: number;
  maxLength?: number;
  regex?: string;
}

export interface ConditionalValidation extends FieldChecks {
  /** A JSONLogic rule; null never fires. */
  condition: unknown;
  message?: string;
}

export interface FieldValidations extends FieldChecks {
  /** Present only when not empty. */
  conditional?: ConditionalValidation[];
}

export interface FormField {
  id: string;
  type: FieldType;
  label: string;
  /** Positive integer. */
  order: number;
  groupId?: string;
  props: FieldProps;
  validations: FieldValidations;
}

export interface FormGroup {
  id: string;
  label: string;
  order: number;
}

export interface FormDefinition {
  /** Taken from the call, never from the answer's body. */
  versionId: string;
  /** Integer ≥ 0, sent back unchanged on save. */
  revision: number;
  fields: FormField[];
  groups: FormGroup[];
  updatedAt?: string;
}

export interface FieldOption {
  value: string;
  label: string;
}

/** The limits a file field is rendered with, after fallbacks. */
export interface FileLimits {
  /** Bytes per file. */
  maxSize: number;
  maxFiles: number;
  /** Extensions with their dot. */
  accept: string[];
}

export interface TableColumn {
  id: string;
  type: ColumnType;
  label: string;
  props: FieldProps;
  validations: FieldValidations;
}

export const TABLE_TOTAL_OPERATIONS = ["sum", "avg", "count", "min", "max"] as const;
export type TableTotalOperation = (typeof TABLE_TOTAL_OPERATIONS)[number];

export interface TableTotal {
  columnId: string;
  operation: TableTotalOperation;
  /** Id of an ordinary field of the same form that receives the total. */
  targetFieldId: string;
}

export interface TableProps {
  columns: TableColumn[];
  /** 0 means no minimum. */
  minRows: number;
  /** 0 means no maximum. */
  maxRows: number;
  totals: TableTotal[];
}

export interface FieldState {
  visible: boolean;
  editable: boolean;
  required: boolean;
  availableToRules: boolean;
}

export interface StepFieldRules {
  stepId: string;
  /** Field id → state; a field absent from the map has the default state. */
  fields: Record<string, FieldState>;
  updatedAt?: string;
}

export const AUTOFILL_TRIGGERS = ["initial", "onChange", "rule", "integration"] as const;
export type AutofillTrigger = (typeof AUTOFILL_TRIGGERS)[number];

export const AUTOFILL_SOURCE_KINDS = ["constant", "expr", "datasource"] as const;
export type AutofillSourceKind = (typeof AUTOFILL_SOURCE_KINDS)[number];

export const AUTOFILL_OVERWRITES = ["ifEmpty", "always", "never"] as const;
export type AutofillOverwrite = (typeof AUTOFILL_OVERWRITES)[number];

export interface AutofillSource {
  kind: AutofillSourceKind;
  /** Any JSON value, kept as sent. */
  value?: unknown;
  /** A JSONLogic rule, kept as sent. */
  expr?: unknown;
  dataSourceId?: string;
  /** Parameter name → field id; present only with at least one entry. */
  params?: Record<string, string>;
}

export interface AutofillTarget {
  fieldId: string;
  /** Path into the source's result. */
  from?: string;
  overwrite: AutofillOverwrite;
}

export interface AutofillRule {
  id: string;
  trigger: AutofillTrigger;
  sourceFieldId?: string;
  source: AutofillSource;
  targets: AutofillTarget[];
}

export interface AutofillConfig {
  rules: AutofillRule[];
  updatedAt?: string;
}

export interface AutofillSkip {
  fieldId: string;
  /** "manual_value_kept" when the server left a value the user typed. */
  reason: string;
}

export interface AutofillResult {
  /** Field id → new value. */
  patch: Record<string, unknown>;
  skipped: AutofillSkip[];
}

export interface FieldError {
  /** For a table cell, the table field's id. */
  fieldId: string;
  rowId?: string;
  columnId?: string;
  code: string;
  message: string;
}

export interface FormValidationResult {
  valid: boolean;
  errors: FieldError[];
  /** Field id → computed total. */
  totals: Record<string, number>;
}

export const VERSION_STATUSES = ["draft", "published", "unpublished", "retired"] as const;
export type VersionStatus = (typeof VERSION_STATUSES)[number];

export type StatusTone = "ontime" | "warn" | "late" | "neutral";

export interface VersionAuthor {
  id: string;
  name: string;
}

export interface AppVersion {
  id: string;
  applicationId: string;
  /** `number` and `version` always hold the same value. */
  number: number;
  version: number;
  status: VersionStatus;
  changeDescription: string;
  basedOnVersionId?: string;
  basedOnNumber?: number;
  createdBy: VersionAuthor;
  createdAt: string;
}

export interface NewVersionInput {
  changeDescription: string;
  basedOnVersionId?: string;
}

/** Form data: field id → stored value (see `FieldValue` for the shape of each type). */
export type FormValues = Record<string, unknown>;

/** A stored file, as the request screens keep it. */
export interface FileReference {
  id: string;
  name: string;
}

/** A file sent from a public form. */
export interface PublicFileReference {
  fileId: string;
  version: number;
}

/** One row of a table field: a non-empty, unique `rowId` and one entry per column id. */
export interface TableRow {
  rowId: string;
  [columnId: string]: unknown;
}

/** What each type stores; `number` and `money` hold "" while empty and `number` the trimmed text while typing. */
export interface FieldValueByType {
  text: string;
  number: number | string;
  money: number | "";
  date: string;
  time: string;
  select: string;
  multiselect: string[];
  file: (FileReference | PublicFileReference)[];
  info: never;
  table: TableRow[];
}
export type FieldValue<T extends FieldType = FieldType> = FieldValueByType[T];
