import { describe, expect, it } from "vitest";
import type { FormField } from "../model";
import {
  acceptedSuggestions,
  fieldFromSuggestion,
  normalizeSuggestionSet,
  suggestionEdits,
} from "./suggestions";

const lists = {
  fields: [{ id: "a", type: "text", label: "A", order: 7, props: {}, validations: {} }] as FormField[],
  groups: [
    { id: "g1", label: "Dados do Solicitante", order: 1 },
    { id: "ai-suggestion-group-3", label: "Anterior", order: 2 },
  ],
};

describe("suggested fields", () => {
  it("reads the answer with the usual fallbacks", () => {
    expect(
      normalizeSuggestionSet({
        suggestionId: "s1",
        fields: [
          { tempId: "t1", type: "checkbox", label: 3, validations: { required: "sim", maxLength: 9.8 } },
          null,
        ],
      }),
    ).toEqual({
      suggestionId: "s1",
      fields: [
        { tempId: "t1", type: "text", label: "", groupLabel: "", validations: { maxLength: 9 } },
        { tempId: "sugestao_2", type: "text", label: "", groupLabel: "", validations: {} },
      ],
    });
  });

  it.each([
    ["  dados do SOLICITANTE ", "g1", undefined],
    ["Itens", "ai-suggestion-group-4", { id: "ai-suggestion-group-4", label: "Itens", order: 3 }],
    ["", undefined, undefined],
  ])("puts a suggestion for group %j in %s", (groupLabel, groupId, newGroup) => {
    const made = fieldFromSuggestion(
      { tempId: "t1", type: "number", label: "Qtd", groupLabel, validations: { min: 0 } },
      lists,
    );
    expect(made.field).toMatchObject({ id: "t1", order: 8, validations: { min: 0 } });
    expect(made.field.groupId).toBe(groupId);
    expect(made.newGroup).toEqual(newGroup);
  });

  it("sends edits only for the suggestions that were edited", () => {
    const field: FormField = {
      id: "t2",
      type: "date",
      label: "Prazo",
      order: 1,
      groupId: "g1",
      props: {},
      validations: { required: true },
    };
    const edits = { t2: suggestionEdits(field, lists.groups) };
    expect(acceptedSuggestions(["t1", "t2"], edits)).toEqual([
      { tempId: "t1" },
      {
        tempId: "t2",
        edits: {
          label: "Prazo",
          type: "date",
          groupLabel: "Dados do Solicitante",
          validations: { required: true },
        },
      },
    ]);
  });
});
