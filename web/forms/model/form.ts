// The form definition and its parts, read from the server's answers.

import {
  finiteNumber,
  isRecord,
  listOf,
  nonEmptyText,
  oneOf,
  positiveInteger,
  recordOf,
  shallowCopy,
  textOf,
  trimmedOrAbsent,
  truncate,
} from "./read";
import {
  COLUMN_TYPES,
  FIELD_FORMATS,
  FIELD_TYPES,
  TABLE_TOTAL_OPERATIONS,
  type ConditionalValidation,
  type FieldChecks,
  type FieldFormat,
  type FieldOption,
  type FieldProps,
  type FieldValidations,
  type FileLimits,
  type FormDefinition,
  type FormField,
  type FormGroup,
  type TableColumn,
  type TableProps,
  type TableTotal,
} from "./types";

/** A revision may come as a number or a numeric text; whatever is not a whole count from 0 reads as 0. */
export function normalizeRevision(value: unknown): number {
  let number = Number.NaN;
  if (typeof value === "number") {
    number = value;
  } else if (typeof value === "string" && value.trim() !== "") {
    number = Number(value);
  }
  return Number.isFinite(number) && number >= 0 ? truncate(number) : 0;
}

function orderAt(value: unknown, position: number): number {
  return positiveInteger(value) ?? position + 1;
}

/** Writes only the checks that pass their test, so an absent key always means "no such check". */
function readChecks(source: Record<string, unknown>, target: FieldChecks): void {
  if (source["required"] === true) {
    target.required = true;
  }
  const format = source["format"];
  if (typeof format === "string" && (FIELD_FORMATS as readonly string[]).includes(format)) {
    target.format = format as FieldFormat;
  }
  const min = finiteNumber(source["min"]);
  if (min !== undefined) {
    target.min = min;
  }
  const max = finiteNumber(source["max"]);
  if (max !== undefined) {
    target.max = max;
  }
  const minLength = finiteNumber(source["minLength"]);
  if (minLength !== undefined) {
    target.minLength = truncate(minLength);
  }
  const maxLength = finiteNumber(source["maxLength"]);
  if (maxLength !== undefined) {
    target.maxLength = truncate(maxLength);
  }
  const regex = nonEmptyText(source["regex"]);
  if (regex !== undefined) {
    target.regex = regex;
  }
}

export function normalizeConditionalValidation(value: unknown): ConditionalValidation {
  const source = recordOf(value);
  const condition = source["condition"];
  const entry: ConditionalValidation = { condition: condition === undefined ? null : condition };
  const message = nonEmptyText(source["message"]);
  if (message !== undefined) {
    entry.message = message;
  }
  readChecks(source, entry);
  return entry;
}

export function normalizeFieldValidations(value: unknown): FieldValidations {
  const source = recordOf(value);
  const validations: FieldValidations = {};
  readChecks(source, validations);
  const conditional = listOf(source["conditional"]);
  if (conditional.length > 0) {
    validations.conditional = conditional.map(normalizeConditionalValidation);
  }
  return validations;
}

export function normalizeFormField(value: unknown, position = 0): FormField {
  const source = recordOf(value);
  const field: FormField = {
    id: textOf(source["id"]),
    type: oneOf(FIELD_TYPES, source["type"], "text"),
    label: textOf(source["label"]),
    order: orderAt(source["order"], position),
    props: shallowCopy(source["props"]),
    validations: normalizeFieldValidations(source["validations"]),
  };
  const groupId = trimmedOrAbsent(source["groupId"]);
  if (groupId !== undefined) {
    field.groupId = groupId;
  }
  return field;
}

export function normalizeFormGroup(value: unknown, position = 0): FormGroup {
  const source = recordOf(value);
  return {
    id: textOf(source["id"]),
    label: textOf(source["label"]),
    order: orderAt(source["order"], position),
  };
}

/** The version id comes from the call: the answer's body is not trusted to name its own version. */
export function normalizeFormDefinition(value: unknown, versionId = ""): FormDefinition {
  const source = recordOf(value);
  const definition: FormDefinition = {
    versionId,
    revision: normalizeRevision(source["revision"]),
    fields: listOf(source["fields"]).map((field, position) => normalizeFormField(field, position)),
    groups: listOf(source["groups"]).map((group, position) => normalizeFormGroup(group, position)),
  };
  const updatedAt = nonEmptyText(source["updatedAt"]);
  if (updatedAt !== undefined) {
    definition.updatedAt = updatedAt;
  }
  return definition;
}

/** Bare texts are both value and label; elements of any other kind are dropped. */
export function normalizeFieldOptions(value: unknown): FieldOption[] {
  const options: FieldOption[] = [];
  for (const item of listOf(value)) {
    if (typeof item === "string") {
      options.push({ value: item, label: item });
    } else if (isRecord(item)) {
      const optionValue = textOf(item["value"]);
      const label = item["label"];
      options.push({ value: optionValue, label: typeof label === "string" ? label : optionValue });
    }
  }
  return options;
}

export const DEFAULT_MAX_FILE_SIZE = 10 * 1024 * 1024;
export const DEFAULT_MAX_FILES = 100;
export const DEFAULT_ACCEPT: readonly string[] = [
  ".pdf",
  ".png",
  ".jpg",
  ".jpeg",
  ".gif",
  ".txt",
  ".csv",
  ".docx",
  ".xlsx",
];

/** The limits a file field is rendered with: each missing or unusable one takes its fallback. */
export function normalizeFileLimits(props: unknown): FileLimits {
  const source = recordOf(props);
  const maxSize = finiteNumber(source["maxSize"]);
  const accept = listOf(source["accept"]).filter(
    (item): item is string => typeof item === "string" && item !== "",
  );
  return {
    maxSize: maxSize !== undefined && maxSize > 0 ? maxSize : DEFAULT_MAX_FILE_SIZE,
    maxFiles: positiveInteger(source["maxFiles"]) ?? DEFAULT_MAX_FILES,
    accept: accept.length > 0 ? accept : [...DEFAULT_ACCEPT],
  };
}

export function normalizeTableColumn(value: unknown, position = 0): TableColumn {
  const source = recordOf(value);
  return {
    id: nonEmptyText(source["id"]) ?? `col_${String(position + 1)}`,
    type: oneOf(COLUMN_TYPES, source["type"], "text"),
    label: textOf(source["label"]),
    props: shallowCopy(source["props"]),
    validations: normalizeFieldValidations(source["validations"]),
  };
}

export function normalizeTableTotal(value: unknown): TableTotal {
  const source = recordOf(value);
  return {
    columnId: textOf(source["columnId"]),
    operation: oneOf(TABLE_TOTAL_OPERATIONS, source["operation"], "sum"),
    targetFieldId: textOf(source["targetFieldId"]),
  };
}

/** Read from a table field's props; 0 rows means no bound. */
export function normalizeTableProps(props: unknown): TableProps {
  const source = recordOf(props);
  return {
    columns: listOf(source["columns"]).map((column, position) => normalizeTableColumn(column, position)),
    minRows: positiveInteger(source["minRows"]) ?? 0,
    maxRows: positiveInteger(source["maxRows"]) ?? 0,
    totals: listOf(source["totals"]).map(normalizeTableTotal),
  };
}

/** The data source a `text` or `select` field consults, or undefined. */
export function dataSourceIdOf(props: FieldProps): string | undefined {
  return trimmedOrAbsent(props["dataSourceId"]);
}

/** A field with a data source that the user consults by typing an identifier. */
export function isLookupField(props: FieldProps): boolean {
  return dataSourceIdOf(props) !== undefined && (props["lookup"] === true || props["inputMode"] === "lookup");
}

/** The props a field of a type starts with when the builder adds it. */
export function newFieldProps(type: string): FieldProps {
  switch (type) {
    case "select":
    case "multiselect":
      return {
        options: [
          { value: "opcao_1", label: "Opção 1" },
          { value: "opcao_2", label: "Opção 2" },
        ],
      };
    case "info":
      return { content: "Texto informativo para orientar o preenchimento." };
    case "file":
      return { maxFiles: 5, maxSize: 10 * 1024 * 1024, accept: [".pdf", ".png", ".jpg"] };
    case "table":
      return {
        columns: [
          {
            id: "col_descricao",
            type: "text",
            label: "Descrição",
            props: {},
            validations: { required: true },
          },
          { id: "col_valor", type: "money", label: "Valor", props: {}, validations: {} },
        ],
        minRows: 0,
        maxRows: 0,
        totals: [],
      };
    default:
      return {};
  }
}
