import { describe, expect, it } from "vitest";
import {
  MISMATCH_MESSAGE,
  REQUIRED_MESSAGE,
  TOO_SHORT_MESSAGE,
  checkPasswords,
  liveMismatch,
} from "./passwords";

describe("checkPasswords", () => {
  it.each([
    ["two equal passwords of eight", "abcdefgh", "abcdefgh", null],
    [
      "seven characters",
      "abcdefg",
      "abcdefg",
      { password: TOO_SHORT_MESSAGE, confirmation: TOO_SHORT_MESSAGE },
    ],
    ["eight accented characters", "ççççççç1", "ççççççç1", null],
    ["an empty confirmation", "abcdefgh", "", { password: null, confirmation: REQUIRED_MESSAGE }],
    ["two different passwords", "abcdefgh", "abcdefgH", { password: MISMATCH_MESSAGE, confirmation: null }],
  ])("%s", (_case, password, confirmation, expected) => {
    expect(checkPasswords(password, confirmation)).toEqual(expected);
  });
});

describe("liveMismatch", () => {
  it.each([
    ["abc", "abd", MISMATCH_MESSAGE],
    ["abc", "abc", null],
    ["abc", "", null],
    ["", "abc", null],
  ])("%j and %j → %j", (password, confirmation, expected) => {
    expect(liveMismatch(password, confirmation)).toBe(expected);
  });
});
