// What a save sends, and the snapshot that tells whether the form changed since it was loaded or saved.

import type { FieldValidations, FormDefinition, FormField, FormGroup } from "./types";

export interface SerializedField {
  id: string;
  type: FormField["type"];
  label: string;
  order: number;
  groupId?: string;
  props?: Record<string, unknown>;
  validations?: FieldValidations;
}

export interface SerializedForm {
  revision: number;
  fields: SerializedField[];
  groups: FormGroup[];
}

const CHECK_KEYS = ["required", "format", "min", "max", "minLength", "maxLength", "regex"] as const;

// Array.prototype.sort is stable, so equal orders keep their list order.
function byOrder<T extends { order: number }>(items: readonly T[]): T[] {
  return [...items].sort((a, b) => a.order - b.order);
}

/** The validations worth writing, or undefined when there is no check at all. */
function writtenValidations(validations: FieldValidations): FieldValidations | undefined {
  const written: FieldValidations = {};
  for (const key of CHECK_KEYS) {
    if (validations[key] !== undefined) {
      Object.assign(written, { [key]: validations[key] });
    }
  }
  if (validations.conditional !== undefined && validations.conditional.length > 0) {
    written.conditional = validations.conditional;
  }
  return Object.keys(written).length > 0 ? written : undefined;
}

function serializeField(field: FormField, position: number): SerializedField {
  const written: SerializedField = {
    id: field.id,
    type: field.type,
    label: field.label.trim(),
    order: position + 1,
  };
  if (field.groupId !== undefined && field.groupId !== "") {
    written.groupId = field.groupId;
  }
  if (Object.keys(field.props).length > 0) {
    written.props = field.props;
  }
  const validations = writtenValidations(field.validations);
  if (validations !== undefined) {
    written.validations = validations;
  }
  return written;
}

export function serializeFields(fields: readonly FormField[]): SerializedField[] {
  return byOrder(fields).map(serializeField);
}

export function serializeGroups(groups: readonly FormGroup[]): FormGroup[] {
  return byOrder(groups).map((group, position) => ({
    id: group.id,
    label: group.label.trim(),
    order: position + 1,
  }));
}

/** The body of a save: fields and groups in their order, renumbered, with the revision that was loaded. */
export function serializeForm(definition: FormDefinition): SerializedForm {
  return {
    revision: definition.revision,
    fields: serializeFields(definition.fields),
    groups: serializeGroups(definition.groups),
  };
}

/** Taken when the form is loaded or saved; a later snapshot that differs means unsaved changes. */
export function formSnapshot(definition: Pick<FormDefinition, "fields" | "groups">): string {
  return JSON.stringify({
    fields: serializeFields(definition.fields),
    groups: serializeGroups(definition.groups),
  });
}

export function isFormChanged(
  definition: Pick<FormDefinition, "fields" | "groups">,
  snapshot: string,
): boolean {
  return formSnapshot(definition) !== snapshot;
}
