// What the request start reads from the server: the versions a request may run on and the start form of one.

import { idOf, isRecord, listOf, positiveInteger, recordOf, textOf } from "../../core";
import {
  type FieldState,
  type FormDefinition,
  type FormValues,
  normalizeFieldStates,
  normalizeFormDefinition,
  normalizeTableProps,
} from "../../forms";

export type VersionSelection = "explicit" | "default";

export interface VersionOption {
  readonly id: string;
  /** Whole and at least 1. */
  readonly number: number;
  readonly isDefault: boolean;
}

export interface VersionChoice {
  readonly selection: VersionSelection;
  readonly versions: readonly VersionOption[];
}

export function normalizeVersionOption(value: unknown): VersionOption {
  const source = recordOf(value);
  return {
    id: idOf(source["id"]),
    number: positiveInteger(source["number"]) ?? 1,
    isDefault: source["isDefault"] === true,
  };
}

export function normalizeVersionChoice(value: unknown): VersionChoice {
  const source = recordOf(value);
  return {
    selection: source["selection"] === "explicit" ? "explicit" : "default",
    versions: listOf(source["versions"]).map(normalizeVersionOption),
  };
}

/** The person picks the version only when the application asks for it and there is something to pick. */
export function choiceNeeded(choice: VersionChoice): boolean {
  return choice.selection === "explicit" && choice.versions.length > 1;
}

/** The version used when nobody picks one: the default, else the first. */
export function defaultVersion(choice: VersionChoice): VersionOption | undefined {
  return choice.versions.find((version) => version.isDefault) ?? choice.versions[0];
}

export interface StartForm {
  readonly versionId: string;
  readonly stepId: string;
  readonly definition: FormDefinition;
  /** Field id → state in the start step; a field it does not name has the default state. */
  readonly rules: Readonly<Record<string, FieldState>>;
}

/** The answer names its version; a blank one means the version that was asked for. */
export function normalizeStartForm(value: unknown, askedVersionId: string): StartForm {
  const source = recordOf(value);
  const versionId = textOf(source["versionId"]).trim() || askedVersionId;
  return {
    versionId,
    stepId: textOf(source["stepId"]),
    definition: normalizeFormDefinition(source["definition"], versionId),
    rules: normalizeFieldStates(source["rules"]),
  };
}

/** Whether a file can be attached anywhere in the form, in a field or in a table column. */
export function hasFileInput(definition: FormDefinition): boolean {
  return definition.fields.some(
    (field) =>
      field.type === "file" ||
      (field.type === "table" &&
        normalizeTableProps(field.props).columns.some((column) => column.type === "file")),
  );
}

/** The data the server gets: a field the start step hides or locks is never sent, whatever filled it. */
export function sendableData(data: FormValues, rules: Readonly<Record<string, FieldState>>): FormValues {
  return Object.fromEntries(
    Object.entries(data).filter(([fieldId]) => {
      const state = Object.hasOwn(rules, fieldId) ? rules[fieldId] : undefined;
      return state === undefined || (state.visible && state.editable);
    }),
  );
}

function meaningful(value: unknown): boolean {
  if (typeof value === "string") {
    return value.trim() !== "";
  }
  if (typeof value === "number") {
    return Number.isFinite(value);
  }
  if (typeof value === "boolean") {
    return true;
  }
  if (Array.isArray(value)) {
    return value.length > 0;
  }
  return isRecord(value) && Object.keys(value).length > 0;
}

/** Whether leaving would lose something the person typed or picked. */
export function hasFilledValue(data: FormValues): boolean {
  return Object.values(data).some(meaningful);
}
