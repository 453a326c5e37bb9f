import { describe, expect, it } from "vitest";
import { validateName } from "./validation";

describe("validateName", () => {
  it.each([
    { name: "", max: 80, expected: "Informe o nome." },
    { name: "   \t ", max: 80, expected: "Informe o nome." },
    { name: "Compras\u0000", max: 80, expected: "O nome não pode conter caracteres de controle." },
    { name: "Com\tpras", max: 80, expected: "O nome não pode conter caracteres de controle." },
    { name: "Com\npras", max: 80, expected: "O nome não pode conter caracteres de controle." },
    { name: "Compras\u001f", max: 80, expected: "O nome não pode conter caracteres de controle." },
    { name: "Compras\u007f", max: 80, expected: "O nome não pode conter caracteres de controle." },
    { name: "abcdef", max: 5, expected: "O nome deve ter no máximo 5 caracteres." },
    { name: "🙂🙂🙂a", max: 3, expected: "O nome deve ter no máximo 3 caracteres." },
    { name: "---", max: 80, expected: "O nome deve conter letras ou números." },
    { name: "´`^~", max: 80, expected: "O nome deve conter letras ou números." },
    { name: "🙂🙂", max: 80, expected: "O nome deve conter letras ou números." },
    { name: "Compras", max: 80, expected: null },
    { name: "  Compras  ", max: 7, expected: null },
    { name: "Ação", max: 4, expected: null },
    { name: "ÉÇÃ", max: 80, expected: null },
    { name: "#1", max: 80, expected: null },
    { name: "🙂🙂a", max: 3, expected: null },
    { name: "Compras\u0080", max: 80, expected: null },
    { name: "abcde", max: 5, expected: null },
  ])("$name (max $max) → $expected", ({ name, max, expected }) => {
    expect(validateName(name, max)).toBe(expected);
  });

  it("counts a decomposed accent as its own code point", () => {
    // "e" followed by U+0301 is two code points, though it shows as one letter.
    expect(validateName("e\u0301e\u0301", 3)).toBe("O nome deve ter no máximo 3 caracteres.");
    expect(validateName("e\u0301e\u0301", 4)).toBeNull();
  });

  it("checks control characters before the length", () => {
    expect(validateName("abcdef\u0007", 3)).toBe("O nome não pode conter caracteres de controle.");
  });
});
