import { describe, expect, it } from "vitest";
import {
  RECOVERY_CODE_MESSAGE,
  SIX_DIGIT_MESSAGE,
  groupKey,
  normalizeRecoveryCode,
  recoveryCodeError,
  sixDigitError,
  typedSixDigits,
} from "./codes";

describe("six-digit code", () => {
  it.each([
    ["123456", "123456"],
    ["1 2 3 4 5 6", "123456"],
    ["12-34-56", "123456"],
    ["1234567", "123456"],
    ["abc", ""],
    ["١٢٣", ""],
  ])("typing %j keeps %j", (typed, kept) => {
    expect(typedSixDigits(typed)).toBe(kept);
  });

  it.each([
    ["123456", null],
    ["123 456", null],
    [" 1 2 3 4 5 6 ", null],
    ["12345", SIX_DIGIT_MESSAGE],
    ["1234567", SIX_DIGIT_MESSAGE],
    ["12345a", SIX_DIGIT_MESSAGE],
    ["", SIX_DIGIT_MESSAGE],
  ])("%j → %j", (code, expected) => {
    expect(sixDigitError(code)).toBe(expected);
  });
});

describe("recovery code", () => {
  it.each([
    ["ABCDE-12345", "abcde12345"],
    [" abcde 12345 ", "abcde12345"],
    ["Ab-Cd-E1-23-45", "abcde12345"],
  ])("%j is sent as %j", (typed, sent) => {
    expect(normalizeRecoveryCode(typed)).toBe(sent);
    expect(recoveryCodeError(typed)).toBeNull();
  });

  it.each([["ABCD"], ["abcde1234"], ["abcde123456"], ["abcde_1234"], ["abcdé12345"], [""]])(
    "%j is refused",
    (typed) => {
      expect(recoveryCodeError(typed)).toBe(RECOVERY_CODE_MESSAGE);
    },
  );
});

describe("groupKey", () => {
  it.each([
    ["JBSWY3DPEHPK3PXP", "JBSW Y3DP EHPK 3PXP"],
    ["JBSWY3DPEH", "JBSW Y3DP EH"],
    ["JBSW Y3DP EH", "JBSW Y3DP EH"],
    ["ABC", "ABC"],
    ["", ""],
  ])("%j → %j", (secret, grouped) => {
    expect(groupKey(secret)).toBe(grouped);
  });
});
