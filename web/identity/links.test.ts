import { describe, expect, it } from "vitest";
import { ApiError } from "../core";
import { INVITE_TEXTS, RESET_TEXTS, resolveLink } from "./links";
import type { LinkRecord } from "./model";

const record = (type: string): LinkRecord => ({ type, email: "a@b.c", passwordRequired: true, policy: [] });
const gone = new ApiError({
  status: 404,
  code: "token_invalid",
  message: "Link expirado.",
  rawPayload: null,
});

describe("resolveLink", () => {
  it.each([
    [
      "an invitation on the invitation screen",
      "invite",
      INVITE_TEXTS,
      record("invite"),
      { status: "ready", record: record("invite") },
    ],
    [
      "a reset link on the invitation screen",
      "invite",
      INVITE_TEXTS,
      record("reset"),
      { status: "invalid", message: "Este link não é um convite válido." },
    ],
    [
      "an invitation on the reset screen",
      "reset",
      RESET_TEXTS,
      record("invite"),
      { status: "invalid", message: "Este link não é de redefinição de senha." },
    ],
    ["a refused token", "reset", RESET_TEXTS, gone, { status: "invalid", message: "Link expirado." }],
    [
      "a network failure on the reset screen",
      "reset",
      RESET_TEXTS,
      new TypeError("x"),
      { status: "invalid", message: "Este link não é válido para redefinir a senha." },
    ],
    [
      "a network failure on the invitation screen",
      "invite",
      INVITE_TEXTS,
      new TypeError("x"),
      { status: "invalid", message: "Este link não é um convite válido." },
    ],
  ] as const)("%s", async (_case, expected, texts, answer, state) => {
    const fetch = (): Promise<LinkRecord> =>
      answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
    expect(await resolveLink("tok", expected, texts, fetch)).toEqual(state);
  });
});
