import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { formatMoneyInput, formatMoneyValue, parseMoneyInput, parseNumeric } from "./numbers";

describe("money mask", () => {
  it("reads back the amount it shows", () => {
    fc.assert(
      fc.property(fc.stringMatching(/^\d{1,15}$/), (digits) => {
        expect(parseMoneyInput(formatMoneyInput(digits))).toBe(Number(digits) / 100);
      }),
    );
  });

  it("shows a stored amount as the text the control would parse to the same cents", () => {
    fc.assert(
      fc.property(fc.integer({ min: 0, max: 10 ** 13 }), (cents) => {
        expect(Math.round(parseMoneyInput(formatMoneyValue(cents / 100)) * 100)).toBe(cents);
      }),
    );
  });

  it("reads a masked amount as money the same way the control does", () => {
    fc.assert(
      fc.property(fc.integer({ min: 1, max: 10 ** 13 }), (cents) => {
        const shown = formatMoneyValue(cents / 100);
        expect(parseNumeric(shown, "money")).toBe(parseMoneyInput(shown));
      }),
    );
  });
});
