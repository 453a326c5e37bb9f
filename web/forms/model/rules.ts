// Step field states, fill rules and the server's validation answer.

import {
  finiteNumber,
  listOf,
  nonEmptyText,
  oneOf,
  recordOf,
  shallowCopy,
  textOf,
  trimmedOrAbsent,
  truthy,
} from "./read";
import {
  AUTOFILL_OVERWRITES,
  AUTOFILL_SOURCE_KINDS,
  AUTOFILL_TRIGGERS,
  type AutofillConfig,
  type AutofillResult,
  type AutofillRule,
  type AutofillSkip,
  type AutofillSource,
  type AutofillTarget,
  type FieldError,
  type FieldState,
  type FormValidationResult,
  type StepFieldRules,
} from "./types";

export const DEFAULT_FIELD_STATE: Readonly<FieldState> = {
  visible: true,
  editable: true,
  required: false,
  availableToRules: true,
};

/** Only an explicit `false` hides or locks a field, and only an explicit `true` requires it. */
export function normalizeFieldState(value: unknown): FieldState {
  const source = recordOf(value);
  return {
    visible: source["visible"] !== false,
    editable: source["editable"] !== false,
    required: source["required"] === true,
    availableToRules: source["availableToRules"] !== false,
  };
}

export function normalizeFieldStates(value: unknown): Record<string, FieldState> {
  // Built from entries, so that a key such as "__proto__" stays an ordinary entry of the map.
  return Object.fromEntries(
    Object.entries(recordOf(value)).map(([fieldId, state]) => [fieldId, normalizeFieldState(state)]),
  );
}

export function normalizeStepFieldRules(value: unknown): StepFieldRules {
  const source = recordOf(value);
  const rules: StepFieldRules = {
    stepId: textOf(source["stepId"]),
    fields: normalizeFieldStates(source["fields"]),
  };
  const updatedAt = nonEmptyText(source["updatedAt"]);
  if (updatedAt !== undefined) {
    rules.updatedAt = updatedAt;
  }
  return rules;
}

/** The state a field has in a step; a field the step does not mention has the default state. */
export function fieldStateOf(
  rules: Pick<StepFieldRules, "fields"> | null | undefined,
  fieldId: string,
): FieldState {
  const state =
    rules !== null && rules !== undefined && Object.hasOwn(rules.fields, fieldId)
      ? rules.fields[fieldId]
      : undefined;
  return state ?? { ...DEFAULT_FIELD_STATE };
}

function normalizeParams(value: unknown): Record<string, string> | undefined {
  const entries: [string, string][] = [];
  for (const [key, fieldId] of Object.entries(recordOf(value))) {
    const name = key.trim();
    const target = trimmedOrAbsent(fieldId);
    if (name !== "" && target !== undefined) {
      entries.push([name, target]);
    }
  }
  return entries.length > 0 ? Object.fromEntries(entries) : undefined;
}

export function normalizeAutofillSource(value: unknown): AutofillSource {
  const source = recordOf(value);
  const read: AutofillSource = { kind: oneOf(AUTOFILL_SOURCE_KINDS, source["kind"], "constant") };
  // The value and the expression are the server's to interpret: carried as sent.
  if (source["value"] !== undefined) {
    read.value = source["value"];
  }
  if (source["expr"] !== undefined) {
    read.expr = source["expr"];
  }
  const dataSourceId = trimmedOrAbsent(source["dataSourceId"]);
  if (dataSourceId !== undefined) {
    read.dataSourceId = dataSourceId;
  }
  const params = normalizeParams(source["params"]);
  if (params !== undefined) {
    read.params = params;
  }
  return read;
}

export function normalizeAutofillTarget(value: unknown): AutofillTarget {
  const source = recordOf(value);
  const target: AutofillTarget = {
    fieldId: textOf(source["fieldId"]).trim(),
    overwrite: oneOf(AUTOFILL_OVERWRITES, source["overwrite"], "ifEmpty"),
  };
  const from = trimmedOrAbsent(source["from"]);
  if (from !== undefined) {
    target.from = from;
  }
  return target;
}

export function normalizeAutofillRule(value: unknown, position = 0): AutofillRule {
  const source = recordOf(value);
  const rule: AutofillRule = {
    id: nonEmptyText(source["id"]) ?? `regra_${String(position + 1)}`,
    trigger: oneOf(AUTOFILL_TRIGGERS, source["trigger"], "onChange"),
    source: normalizeAutofillSource(source["source"]),
    targets: listOf(source["targets"]).map(normalizeAutofillTarget),
  };
  const sourceFieldId = trimmedOrAbsent(source["sourceFieldId"]);
  if (sourceFieldId !== undefined) {
    rule.sourceFieldId = sourceFieldId;
  }
  return rule;
}

export function normalizeAutofillConfig(value: unknown): AutofillConfig {
  const source = recordOf(value);
  const config: AutofillConfig = {
    rules: listOf(source["rules"]).map((rule, position) => normalizeAutofillRule(rule, position)),
  };
  const updatedAt = nonEmptyText(source["updatedAt"]);
  if (updatedAt !== undefined) {
    config.updatedAt = updatedAt;
  }
  return config;
}

function normalizeSkip(value: unknown): AutofillSkip {
  const source = recordOf(value);
  return { fieldId: textOf(source["fieldId"]), reason: textOf(source["reason"]) };
}

export function normalizeAutofillResult(value: unknown): AutofillResult {
  const source = recordOf(value);
  return { patch: shallowCopy(source["patch"]), skipped: listOf(source["skipped"]).map(normalizeSkip) };
}

export function normalizeFieldError(value: unknown): FieldError {
  const source = recordOf(value);
  const error: FieldError = {
    fieldId: textOf(source["fieldId"]),
    code: textOf(source["code"]),
    message: textOf(source["message"]),
  };
  const rowId = nonEmptyText(source["rowId"]);
  if (rowId !== undefined) {
    error.rowId = rowId;
  }
  const columnId = nonEmptyText(source["columnId"]);
  if (columnId !== undefined) {
    error.columnId = columnId;
  }
  return error;
}

export function normalizeFormValidationResult(value: unknown): FormValidationResult {
  const source = recordOf(value);
  const totals: [string, number][] = [];
  for (const [fieldId, total] of Object.entries(recordOf(source["totals"]))) {
    const number = finiteNumber(total);
    if (number !== undefined) {
      totals.push([fieldId, number]);
    }
  }
  return {
    valid: truthy(source["valid"]),
    errors: listOf(source["errors"]).map(normalizeFieldError),
    totals: Object.fromEntries(totals),
  };
}
