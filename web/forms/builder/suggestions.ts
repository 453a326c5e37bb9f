// Suggested fields: read from the server's answer, opened in the field editor as fields of this form, and
// sent back as accepted entries with the edits made to them.

import {
  FIELD_TYPES,
  normalizeFieldValidations,
  newFieldProps,
  type FieldType,
  type FieldValidations,
  type FormField,
  type FormGroup,
} from "../model";
import { listOf, nonEmptyText, oneOf, recordOf, textOf } from "../model/read";
import type { BuilderLists } from "./lists";

export interface FieldSuggestion {
  tempId: string;
  type: FieldType;
  label: string;
  groupLabel: string;
  validations: FieldValidations;
}

export interface SuggestionSet {
  suggestionId: string;
  fields: FieldSuggestion[];
}

export interface SuggestionEdits {
  label: string;
  type: FieldType;
  groupLabel: string;
  validations: FieldValidations;
}

export interface AcceptedSuggestion {
  tempId: string;
  edits?: SuggestionEdits;
}

export function normalizeFieldSuggestion(value: unknown, position = 0): FieldSuggestion {
  const source = recordOf(value);
  return {
    tempId: nonEmptyText(source["tempId"]) ?? `sugestao_${String(position + 1)}`,
    type: oneOf(FIELD_TYPES, source["type"], "text"),
    label: textOf(source["label"]),
    groupLabel: textOf(source["groupLabel"]),
    validations: normalizeFieldValidations(source["validations"]),
  };
}

export function normalizeSuggestionSet(value: unknown): SuggestionSet {
  const source = recordOf(value);
  return {
    suggestionId: textOf(source["suggestionId"]),
    fields: listOf(source["fields"]).map((item, position) => normalizeFieldSuggestion(item, position)),
  };
}

/**
 * The field the editor opens for a suggestion: its id is the suggestion's, it comes after the existing
 * fields, and it joins the group whose label matches without case, else a new group made for it.
 */
export function fieldFromSuggestion(
  suggestion: FieldSuggestion,
  lists: BuilderLists,
): { field: FormField; newGroup?: FormGroup } {
  const field: FormField = {
    id: suggestion.tempId,
    type: suggestion.type,
    label: suggestion.label,
    order: lists.fields.reduce((highest, item) => Math.max(highest, item.order), 0) + 1,
    props: newFieldProps(suggestion.type),
    validations: suggestion.validations,
  };
  const wanted = suggestion.groupLabel.trim().toLocaleLowerCase("pt-BR");
  if (wanted === "") return { field };
  const existing = lists.groups.find((group) => group.label.trim().toLocaleLowerCase("pt-BR") === wanted);
  if (existing !== undefined) return { field: { ...field, groupId: existing.id } };
  const taken = new Set(lists.groups.map((group) => group.id));
  let counter = lists.groups.length + 1;
  while (taken.has(`ai-suggestion-group-${String(counter)}`)) counter += 1;
  const group: FormGroup = {
    id: `ai-suggestion-group-${String(counter)}`,
    label: suggestion.groupLabel.trim(),
    order: lists.groups.length + 1,
  };
  return { field: { ...field, groupId: group.id }, newGroup: group };
}

/** The edits to send for a suggestion whose field was saved in the editor. */
export function suggestionEdits(field: FormField, groups: readonly FormGroup[]): SuggestionEdits {
  const group = groups.find((item) => item.id === field.groupId);
  return {
    label: field.label,
    type: field.type,
    groupLabel: group?.label ?? "",
    validations: field.validations,
  };
}

/** The entries of an apply call: the selected suggestions, with their edits when they have any. */
export function acceptedSuggestions(
  selected: readonly string[],
  edits: Readonly<Record<string, SuggestionEdits>>,
): AcceptedSuggestion[] {
  return selected.map((tempId) => {
    const edit = Object.hasOwn(edits, tempId) ? edits[tempId] : undefined;
    return edit === undefined ? { tempId } : { tempId, edits: edit };
  });
}
