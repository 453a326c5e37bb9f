import { describe, expect, it } from "vitest";
import { draftCopyNotice, initialDraftDescription, newDraftInput } from "./newDraft";

describe("new draft", () => {
  it("starts from the base version's number", () => {
    expect(initialDraftDescription({ id: "v1", number: 3 })).toBe("Baseada na versão 3");
    expect(initialDraftDescription(null)).toBe("Rascunho inicial");
    expect(draftCopyNotice({ id: "v1", number: 3 })).toBe(
      "Os campos e grupos da Versão 3 serão copiados preservando todos os identificadores.",
    );
    expect(draftCopyNotice(null)).toBeNull();
  });

  it.each([
    ["  Ajuste  ", { id: "v1", number: 1 }, { changeDescription: "Ajuste", basedOnVersionId: "v1" }],
    ["   ", { id: "v1", number: 1 }, { changeDescription: "Nova versão rascunho", basedOnVersionId: "v1" }],
    ["Sem base", null, { changeDescription: "Sem base" }],
  ])("%j sends %j", (description, base, expected) => {
    expect(newDraftInput(description, base)).toEqual(expected);
  });
});
