import { describe, expect, it } from "vitest";
import {
  generateFieldId,
  idBase,
  newAutofillRuleId,
  newFieldId,
  newGroupId,
  newGroupLabel,
  randomBase36,
} from "./ids";

/** Draws the base-36 digits of the given text, in order. */
function drawing(text: string): () => number {
  let index = 0;
  return () => {
    const digit = parseInt(text.charAt(index % text.length), 36);
    index += 1;
    return digit / 36;
  };
}

const ids = (...values: string[]) => values.map((id) => ({ id }));

describe("generateFieldId", () => {
  it.each([
    ["a form of four fields starts at 5", "campo_text", ids("a", "b", "c", "d"), "campo_text_5_ab12"],
    ["an empty form starts at 1", "grupo", [], "grupo_1_ab12"],
    ["a taken counter is skipped", "campo_text", ids("campo_text_2", "campo_text_3"), "campo_text_4_ab12"],
    ["a taken full id raises the counter again", "x", ids("x_2_ab12"), "x_3_ab12"],
    ["blanks and symbols become underscores", "Valor R$ total", [], "valor_r__total_1_ab12"],
    ["an empty base becomes item", "", [], "item_1_ab12"],
    ["accented letters are not kept", "Ação", [], "a__o_1_ab12"],
  ])("%s", (_name, base, existing, expected) => {
    expect(generateFieldId(base, existing, drawing("ab12"))).toBe(expected);
  });

  it("draws four base-36 characters by default", () => {
    expect(newFieldId("text", ids("a", "b", "c", "d"))).toMatch(/^campo_text_5_[0-9a-z]{4}$/u);
    expect(newGroupId([])).toMatch(/^grupo_1_[0-9a-z]{4}$/u);
  });
});

describe("id helpers", () => {
  it.each([
    ["Texto", "texto"],
    ["a-b c", "a_b_c"],
    ["snake_case_9", "snake_case_9"],
    ["", "item"],
  ])("turns base %j into %j", (text, expected) => {
    expect(idBase(text)).toBe(expected);
  });

  it("keeps random draws inside base 36 even at the edge of the range", () => {
    expect(randomBase36(3, () => 0.999999999)).toBe("zzz");
    expect(randomBase36(2, () => 0)).toBe("00");
  });

  it("names a new fill rule after the rule count", () => {
    expect(newAutofillRuleId(2, drawing("k9z"))).toBe("regra_3_k9z");
  });

  it.each([
    ["  Dados  ", "Dados"],
    ["   ", "Novo grupo"],
  ])("labels a new group %j as %j", (text, expected) => {
    expect(newGroupLabel(text)).toBe(expected);
  });
});
