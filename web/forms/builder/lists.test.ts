import { describe, expect, it } from "vitest";
import type { FormField, FormGroup } from "../model";
import {
  changeFieldGroup,
  dropFieldOnField,
  moveFieldWithinGroup,
  moveGroup,
  newField,
  removeGroup,
  type BuilderLists,
} from "./lists";

function field(id: string, order: number, groupId?: string): FormField {
  const made: FormField = { id, type: "text", label: id, order, props: {}, validations: {} };
  if (groupId !== undefined) made.groupId = groupId;
  return made;
}

const groups: FormGroup[] = [
  { id: "g1", label: "Dados", order: 1 },
  { id: "g2", label: "Itens", order: 2 },
];

/** Given out of list order on purpose: every edit sorts by `order` first. */
const lists: BuilderLists = {
  groups,
  fields: [
    field("c", 3, "g1"),
    field("a", 1, "g1"),
    field("b", 2),
    field("d", 4, "gone"),
    field("e", 5, "g1"),
  ],
};

const ids = (fields: readonly FormField[]) =>
  fields.map((item) => `${item.id}${item.groupId ?? ""}:${String(item.order)}`);

describe("moving a field within its group", () => {
  it.each([
    ["a", "down", ["cg1:1", "b:2", "ag1:3", "dgone:4", "eg1:5"]],
    ["e", "up", ["ag1:1", "b:2", "eg1:3", "dgone:4", "cg1:5"]],
    // "gone" names no group, so d moves among the ungrouped fields.
    ["d", "up", ["ag1:1", "dgone:2", "cg1:3", "b:4", "eg1:5"]],
    ["a", "up", ["ag1:1", "b:2", "cg1:3", "dgone:4", "eg1:5"]],
    ["e", "down", ["ag1:1", "b:2", "cg1:3", "dgone:4", "eg1:5"]],
  ] as const)("%s %s", (id, direction, expected) => {
    expect(ids(moveFieldWithinGroup(lists, id, direction))).toEqual(expected);
  });
});

describe("dropping a field on another", () => {
  it.each([
    // From above: after the target, taking the target's group.
    ["a", "d", ["b:1", "cg1:2", "dgone:3", "agone:4", "eg1:5"]],
    // From below: before the target; the target has no group, so the dragged field loses its own.
    ["e", "b", ["ag1:1", "e:2", "b:3", "cg1:4", "dgone:5"]],
    ["a", "a", ["ag1:1", "b:2", "cg1:3", "dgone:4", "eg1:5"]],
  ] as const)("%s onto %s", (dragged, target, expected) => {
    expect(ids(dropFieldOnField(lists, dragged, target))).toEqual(expected);
  });
});

describe("groups", () => {
  it("sets a trimmed group id and removes it when blank", () => {
    expect(ids(changeFieldGroup(lists.fields, "b", "  g2 "))).toContain("bg2:2");
    expect(ids(changeFieldGroup(lists.fields, "a", "   "))).toContain("a:1");
  });

  it("swaps a group with its neighbour and does nothing past an end", () => {
    expect(moveGroup(groups, "g2", "up").map((group) => `${group.id}:${String(group.order)}`)).toEqual([
      "g2:1",
      "g1:2",
    ]);
    expect(moveGroup(groups, "g2", "down").map((group) => group.id)).toEqual(["g1", "g2"]);
  });

  it("takes a removed group off its fields and renumbers the rest", () => {
    const after = removeGroup(lists, "g1");
    expect(after.groups).toEqual([{ id: "g2", label: "Itens", order: 1 }]);
    expect(after.fields.filter((item) => item.groupId === "g1")).toEqual([]);
    expect(ids(after.fields)).toEqual(["a:1", "b:2", "c:3", "dgone:4", "e:5"]);
  });
});

describe("a new field", () => {
  it("starts from its type's defaults with an id no other field has", () => {
    const taken = { fields: [field("campo_select_1_aaaa", 1)], groups: [] };
    const made = newField("select", taken, () => 0, " g1 ");
    expect(made).toMatchObject({
      type: "select",
      label: "Seleção",
      order: 2,
      groupId: "g1",
      validations: {},
    });
    expect(made.id).toBe("campo_select_2_0000");
    expect(made.props["options"]).toHaveLength(2);
  });
});
