import { describe, expect, it } from "vitest";
import {
  MISMATCH_MESSAGE,
  REQUIRED_MESSAGE,
  TOO_SHORT_MESSAGE,
  checkPasswords,
  liveMismatch,
  shownMessages,
  type PasswordCheck,
  type SubmittedPasswords,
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

describe("shownMessages", () => {
  const submitted = (
    password: string,
    confirmation: string,
    messages: PasswordCheck,
  ): SubmittedPasswords => ({
    password,
    confirmation,
    messages,
  });
  const tooShort = submitted("abc", "abc", { password: TOO_SHORT_MESSAGE, confirmation: TOO_SHORT_MESSAGE });
  const noConfirmation = submitted("abcdefgh", "", { password: null, confirmation: REQUIRED_MESSAGE });
  const mismatch = submitted("abcdefgh", "abcdefgX", { password: MISMATCH_MESSAGE, confirmation: null });
  const refused = submitted("abcdefgh", "abcdefgh", { password: "Use um número.", confirmation: null });

  it.each([
    ["no submit: the live rule alone", null, "abcdefgh", "abcdefgX", null, MISMATCH_MESSAGE],
    ["no submit, one field empty", null, "abcdefgh", "", null, null],
    ["too short, both retyped differently", tooShort, "abcdefgh1", "abcdefgh2", null, MISMATCH_MESSAGE],
    ["too short, nothing changed", tooShort, "abc", "abc", TOO_SHORT_MESSAGE, TOO_SHORT_MESSAGE],
    ["too short, only the password retyped", tooShort, "abcdefgh", "abc", null, MISMATCH_MESSAGE],
    ["missing confirmation, now a different one", noConfirmation, "abcdefgh", "x", null, MISMATCH_MESSAGE],
    ["mismatch, nothing changed", mismatch, "abcdefgh", "abcdefgX", MISMATCH_MESSAGE, MISMATCH_MESSAGE],
    ["mismatch, the confirmation now matches", mismatch, "abcdefgh", "abcdefgh", null, null],
    [
      "refused by the server, only the confirmation retyped",
      refused,
      "abcdefgh",
      "abcdefgX",
      "Use um número.",
      MISMATCH_MESSAGE,
    ],
    ["refused by the server, the password retyped", refused, "abcdefgh1", "abcdefgh", null, MISMATCH_MESSAGE],
  ])("%s", (_case, before, password, confirmation, passwordMessage, confirmationMessage) => {
    expect(shownMessages(password, confirmation, before)).toEqual({
      password: passwordMessage,
      confirmation: confirmationMessage,
    });
  });
});
