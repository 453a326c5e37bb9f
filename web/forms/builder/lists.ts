// The builder's structural edits over the field and group lists. Each takes the lists as they stand and
// returns new ones, sorted by `order` and renumbered 1, 2, 3…; nothing is changed in place.

import { newFieldLabel, newFieldProps, newFieldId, newGroupId, type RandomSource } from "../model";
import type { FieldType, FormField, FormGroup } from "../model";

export interface BuilderLists {
  readonly fields: readonly FormField[];
  readonly groups: readonly FormGroup[];
}

export type MoveDirection = "up" | "down";

// Array.prototype.sort is stable, so equal orders keep their list order.
function sorted<T extends { order: number }>(items: readonly T[]): T[] {
  return [...items].sort((left, right) => left.order - right.order);
}

/** The items in the given sequence, each with its position + 1 as `order` (unchanged items are kept). */
export function renumbered<T extends { order: number }>(items: readonly T[]): T[] {
  return items.map((item, position) =>
    item.order === position + 1 ? item : { ...item, order: position + 1 },
  );
}

function withoutGroup(field: FormField): FormField {
  const copy = { ...field };
  delete copy.groupId;
  return copy;
}

/** The group a field is shown in: "" for none or for a group that does not exist. */
export function effectiveGroup(field: FormField, groups: readonly FormGroup[]): string {
  const id = field.groupId ?? "";
  return id !== "" && groups.some((group) => group.id === id) ? id : "";
}

/** A field of the type with its catalogue defaults and a new id, placed last, optionally in a group. */
export function newField(
  type: FieldType,
  lists: BuilderLists,
  random: RandomSource = Math.random,
  groupId?: string,
): FormField {
  const field: FormField = {
    id: newFieldId(type, lists.fields, random),
    type,
    label: newFieldLabel(type),
    order: lists.fields.length + 1,
    props: newFieldProps(type),
    validations: {},
  };
  const group = groupId?.trim() ?? "";
  if (group !== "") field.groupId = group;
  return field;
}

/** Appends the field at the end. */
export function appendField(fields: readonly FormField[], field: FormField): FormField[] {
  return renumbered([...sorted(fields), field]);
}

/** Replaces the field with the same id, keeping its place. */
export function replaceField(fields: readonly FormField[], field: FormField): FormField[] {
  return renumbered(
    sorted(fields).map((item) => (item.id === field.id ? { ...field, order: item.order } : item)),
  );
}

/** Swaps the field with the previous or next field shown in the same group; nothing at either end. */
export function moveFieldWithinGroup(
  lists: BuilderLists,
  fieldId: string,
  direction: MoveDirection,
): FormField[] {
  const list = sorted(lists.fields);
  const index = list.findIndex((field) => field.id === fieldId);
  const moving = list[index];
  if (moving === undefined) return renumbered(list);
  const group = effectiveGroup(moving, lists.groups);
  const step = direction === "up" ? -1 : 1;
  for (let other = index + step; other >= 0 && other < list.length; other += step) {
    const neighbour = list[other];
    if (neighbour !== undefined && effectiveGroup(neighbour, lists.groups) === group) {
      list[other] = moving;
      list[index] = neighbour;
      break;
    }
  }
  return renumbered(list);
}

/**
 * The dragged field joins the target's group (or leaves its own when the target has none) and lands after
 * the target when it came from above, before it otherwise.
 */
export function dropFieldOnField(lists: BuilderLists, draggedId: string, targetId: string): FormField[] {
  const list = sorted(lists.fields);
  const from = list.findIndex((field) => field.id === draggedId);
  const target = list.findIndex((field) => field.id === targetId);
  const dragged = list[from];
  const onto = list[target];
  if (dragged === undefined || onto === undefined || from === target) return renumbered(list);
  const ontoGroup = onto.groupId ?? "";
  const moved = ontoGroup === "" ? withoutGroup(dragged) : { ...dragged, groupId: ontoGroup };
  list.splice(from, 1);
  const at = list.findIndex((field) => field.id === targetId);
  list.splice(from < target ? at + 1 : at, 0, moved);
  return renumbered(list);
}

/** Sets the trimmed group id, or removes the group when blank. */
export function changeFieldGroup(
  fields: readonly FormField[],
  fieldId: string,
  groupId: string,
): FormField[] {
  const group = groupId.trim();
  return renumbered(
    sorted(fields).map((field) => {
      if (field.id !== fieldId) return field;
      return group === "" ? withoutGroup(field) : { ...field, groupId: group };
    }),
  );
}

export function removeField(fields: readonly FormField[], fieldId: string): FormField[] {
  return renumbered(sorted(fields).filter((field) => field.id !== fieldId));
}

export const GROUP_NAME_REQUIRED = "Informe o nome do grupo.";

/** The message for a group name, or null when it can be used. */
export function checkGroupName(name: string): string | null {
  return name.trim() === "" ? GROUP_NAME_REQUIRED : null;
}

/** A new group with a generated id, placed last. */
export function newGroup(
  groups: readonly FormGroup[],
  name: string,
  random: RandomSource = Math.random,
): FormGroup {
  return { id: newGroupId(groups, random), label: name.trim(), order: groups.length + 1 };
}

export function appendGroup(groups: readonly FormGroup[], group: FormGroup): FormGroup[] {
  return renumbered([...sorted(groups), group]);
}

export function renameGroup(groups: readonly FormGroup[], groupId: string, name: string): FormGroup[] {
  const label = name.trim();
  return renumbered(sorted(groups).map((group) => (group.id === groupId ? { ...group, label } : group)));
}

export function moveGroup(
  groups: readonly FormGroup[],
  groupId: string,
  direction: MoveDirection,
): FormGroup[] {
  const list = sorted(groups);
  const index = list.findIndex((group) => group.id === groupId);
  const other = index + (direction === "up" ? -1 : 1);
  const moving = list[index];
  const neighbour = list[other];
  if (moving !== undefined && neighbour !== undefined) {
    list[other] = moving;
    list[index] = neighbour;
  }
  return renumbered(list);
}

/** Removes the group and takes it off its fields. */
export function removeGroup(lists: BuilderLists, groupId: string): BuilderLists {
  return {
    groups: renumbered(sorted(lists.groups).filter((group) => group.id !== groupId)),
    fields: renumbered(
      sorted(lists.fields).map((field) => (field.groupId === groupId ? withoutGroup(field) : field)),
    ),
  };
}
