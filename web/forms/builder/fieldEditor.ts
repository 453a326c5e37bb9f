// The field editor's working copy: what the inputs hold as text, the checks run on save, and the field
// written back from it.

import { checkRegexText, parseConditionText } from "../logic";
import {
  dataSourceIdOf,
  isLookupField,
  normalizeFieldOptions,
  type ConditionalValidation,
  type FieldChecks,
  type FieldFormat,
  type FieldOption,
  type FormField,
} from "../model";
import { NUMBER_UNREADABLE, maxFileSizeText, readMaxFileSize, readNumberInput } from "./numbers";

export type FieldEditorTab = "general" | "validations" | "options";

export interface ChecksDraft {
  required: boolean;
  format: FieldFormat | "";
  min: string;
  max: string;
  minLength: string;
  maxLength: string;
  regex: string;
}

export interface ConditionalDraft extends ChecksDraft {
  /** The condition as JSON text. */
  condition: string;
  message: string;
}

export interface FieldDraft {
  /** The field being edited, kept for its id, type, order and the props the editor does not show. */
  readonly field: FormField;
  label: string;
  groupId: string;
  help: string;
  placeholder: string;
  defaultValue: string;
  dataSourceId: string;
  lookup: boolean;
  content: string;
  maxSizeMb: string;
  maxFiles: string;
  accept: string;
  options: FieldOption[];
  checks: ChecksDraft;
  conditional: ConditionalDraft[];
}

export const FIELD_MESSAGES = {
  label: "Informe o rótulo do campo.",
  content: "Informe o conteúdo informativo.",
  minAboveMax: "O valor mínimo não pode ser maior que o máximo.",
  minLengthNegative: "O comprimento mínimo não pode ser negativo.",
  maxLengthNegative: "O comprimento máximo não pode ser negativo.",
  minLengthAboveMax: "O comprimento mínimo não pode ser maior que o máximo.",
  noOptions: "Adicione pelo menos uma opção.",
  optionBlank: "Todas as opções devem ter valor e rótulo.",
  summary: "Confira os campos destacados.",
} as const;

export function duplicateOptionMessage(value: string): string {
  return `Valor de opção duplicado: ${value}.`;
}

function textProp(field: FormField, key: string): string {
  const value = field.props[key];
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
}

function numberText(value: number | undefined): string {
  return value === undefined ? "" : String(value);
}

function checksDraft(checks: FieldChecks): ChecksDraft {
  return {
    required: checks.required === true,
    format: checks.format ?? "",
    min: numberText(checks.min),
    max: numberText(checks.max),
    minLength: numberText(checks.minLength),
    maxLength: numberText(checks.maxLength),
    regex: checks.regex ?? "",
  };
}

export function emptyConditionalDraft(): ConditionalDraft {
  return { ...checksDraft({}), condition: "", message: "" };
}

/** The inputs as they open for a field. */
export function fieldDraftOf(field: FormField): FieldDraft {
  const accept = field.props["accept"];
  const maxFiles = field.props["maxFiles"];
  return {
    field,
    label: field.label,
    groupId: field.groupId ?? "",
    help: textProp(field, "help"),
    placeholder: textProp(field, "placeholder"),
    defaultValue: textProp(field, "defaultValue"),
    dataSourceId: dataSourceIdOf(field.props) ?? "",
    lookup: isLookupField(field.props),
    content: textProp(field, "content"),
    maxSizeMb: maxFileSizeText(field.props["maxSize"]),
    maxFiles: typeof maxFiles === "number" && Number.isFinite(maxFiles) ? String(maxFiles) : "5",
    accept: Array.isArray(accept)
      ? accept.filter((item): item is string => typeof item === "string").join(", ")
      : ".pdf, .png, .jpg",
    options: normalizeFieldOptions(field.props["options"]),
    checks: checksDraft(field.validations),
    conditional: (field.validations.conditional ?? []).map((entry) => ({
      ...checksDraft(entry),
      condition: entry.condition === null ? "" : JSON.stringify(entry.condition),
      message: entry.message ?? "",
    })),
  };
}

type Errors = Record<string, string>;

/** Reads the checks, writing into `errors` under `prefix`; the checks that could be read are returned. */
function readChecks(draft: ChecksDraft, prefix: string, errors: Errors): FieldChecks {
  const written: FieldChecks = {};
  const numberAt = (key: "min" | "max" | "minLength" | "maxLength"): number | undefined => {
    const read = readNumberInput(draft[key]);
    if (read.kind === "invalid") {
      errors[prefix + key] = NUMBER_UNREADABLE;
      return undefined;
    }
    if (read.kind === "blank") return undefined;
    return key === "minLength" || key === "maxLength" ? Math.trunc(read.value) : read.value;
  };
  if (draft.required) written.required = true;
  if (draft.format !== "") written.format = draft.format;
  const min = numberAt("min");
  const max = numberAt("max");
  const minLength = numberAt("minLength");
  const maxLength = numberAt("maxLength");
  if (min !== undefined) written.min = min;
  if (max !== undefined) written.max = max;
  if (minLength !== undefined) written.minLength = minLength;
  if (maxLength !== undefined) written.maxLength = maxLength;
  if (min !== undefined && max !== undefined && min > max)
    errors[prefix + "min"] = FIELD_MESSAGES.minAboveMax;
  if (minLength !== undefined && minLength < 0)
    errors[prefix + "minLength"] = FIELD_MESSAGES.minLengthNegative;
  if (maxLength !== undefined && maxLength < 0)
    errors[prefix + "maxLength"] = FIELD_MESSAGES.maxLengthNegative;
  if (
    minLength !== undefined &&
    maxLength !== undefined &&
    minLength >= 0 &&
    maxLength >= 0 &&
    minLength > maxLength
  ) {
    errors[prefix + "minLength"] = FIELD_MESSAGES.minLengthAboveMax;
  }
  const regex = draft.regex.trim();
  if (regex !== "") {
    const problem = checkRegexText(regex);
    if (problem === null) written.regex = regex;
    else errors[prefix + "regex"] = problem;
  }
  return written;
}

const GENERAL_KEYS = new Set(["label", "content", "maxSize", "maxFiles"]);

function tabFor(errors: Errors): FieldEditorTab {
  const keys = Object.keys(errors);
  if (keys.some((key) => GENERAL_KEYS.has(key))) return "general";
  if (keys.includes("options")) return "options";
  return "validations";
}

export type FieldSaveResult =
  { ok: true; field: FormField } | { ok: false; errors: Errors; tab: FieldEditorTab; message: string };

function setTrimmed(props: Record<string, unknown>, key: string, text: string): void {
  const value = text.trim();
  if (value === "") Reflect.deleteProperty(props, key);
  else props[key] = value;
}

/** Runs every check, collecting all messages; without errors, the field as it will be stored. */
export function saveFieldDraft(draft: FieldDraft): FieldSaveResult {
  const { field } = draft;
  const errors: Errors = {};
  const props: Record<string, unknown> = { ...field.props };

  if (draft.label.trim() === "") errors["label"] = FIELD_MESSAGES.label;
  setTrimmed(props, "help", draft.help);
  setTrimmed(props, "placeholder", draft.placeholder);
  setTrimmed(props, "defaultValue", draft.defaultValue);

  const dataSourceId = draft.dataSourceId.trim();
  delete props["lookup"];
  if (props["inputMode"] === "lookup") delete props["inputMode"];
  if (dataSourceId === "") {
    delete props["dataSourceId"];
  } else {
    props["dataSourceId"] = dataSourceId;
    if (draft.lookup && (field.type === "text" || field.type === "select")) props["lookup"] = true;
  }

  if (field.type === "info") {
    const content = draft.content.trim();
    if (content === "") errors["content"] = FIELD_MESSAGES.content;
    props["content"] = content;
  }

  if (field.type === "file") {
    const size = readMaxFileSize(draft.maxSizeMb);
    if (size.error !== undefined) errors["maxSize"] = size.error;
    else if (size.bytes !== undefined) props["maxSize"] = size.bytes;
    const count = readNumberInput(draft.maxFiles);
    if (count.kind === "invalid") errors["maxFiles"] = NUMBER_UNREADABLE;
    else if (count.kind === "number") props["maxFiles"] = Math.max(1, Math.trunc(count.value));
    props["accept"] = draft.accept
      .split(",")
      .map((item) => item.trim())
      .filter((item) => item !== "");
  }

  if (field.type === "select" || field.type === "multiselect") {
    const options = draft.options.map((option) => ({
      value: option.value.trim(),
      label: option.label.trim(),
    }));
    props["options"] = options;
    if (dataSourceId === "") {
      const seen = new Set<string>();
      const repeated = options.find((option) => {
        if (option.value === "") return false;
        if (seen.has(option.value)) return true;
        seen.add(option.value);
        return false;
      });
      if (options.length === 0) errors["options"] = FIELD_MESSAGES.noOptions;
      else if (options.some((option) => option.value === "" || option.label === ""))
        errors["options"] = FIELD_MESSAGES.optionBlank;
      else if (repeated !== undefined) errors["options"] = duplicateOptionMessage(repeated.value);
    }
  }

  let validations: FormField["validations"] = {};
  if (field.type !== "info") {
    validations = readChecks(draft.checks, "", errors);
    const conditional: ConditionalValidation[] = [];
    draft.conditional.forEach((entry, index) => {
      const prefix = `conditional.${String(index)}.`;
      const parsed = parseConditionText(entry.condition);
      if (!parsed.ok) errors[prefix + "condition"] = parsed.message;
      const checks = readChecks(entry, prefix, errors);
      const written: ConditionalValidation = { condition: parsed.ok ? parsed.value : null, ...checks };
      const message = entry.message.trim();
      if (message !== "") written.message = message;
      conditional.push(written);
    });
    if (conditional.length > 0) validations.conditional = conditional;
  }

  if (Object.keys(errors).length > 0) {
    return { ok: false, errors, tab: tabFor(errors), message: FIELD_MESSAGES.summary };
  }
  const saved: FormField = { ...field, label: draft.label.trim(), props, validations };
  const group = draft.groupId.trim();
  if (group === "") delete saved.groupId;
  else saved.groupId = group;
  return { ok: true, field: saved };
}
