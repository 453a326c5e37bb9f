// Opening an invitation or reset link: the record must exist and be of the screen's kind.

import { ApiError } from "../core";
import type { LinkRecord } from "./model";

export type LinkState =
  | { readonly status: "loading" }
  | { readonly status: "ready"; readonly record: LinkRecord }
  | { readonly status: "invalid"; readonly message: string };

export interface LinkTexts {
  /** A record of the other kind. */
  readonly wrongType: string;
  /** A failure without a server message of its own. */
  readonly failed: string;
}

export const INVITE_TEXTS: LinkTexts = {
  wrongType: "Este link não é um convite válido.",
  failed: "Este link não é um convite válido.",
};

export const RESET_TEXTS: LinkTexts = {
  wrongType: "Este link não é de redefinição de senha.",
  failed: "Este link não é válido para redefinir a senha.",
};

export async function resolveLink(
  token: string,
  expected: "invite" | "reset",
  texts: LinkTexts,
  fetch: (token: string) => Promise<LinkRecord>,
): Promise<LinkState> {
  try {
    const record = await fetch(token);
    return record.type === expected
      ? { status: "ready", record }
      : { status: "invalid", message: texts.wrongType };
  } catch (error) {
    const message = error instanceof ApiError ? error.message.trim() : "";
    return { status: "invalid", message: message === "" ? texts.failed : message };
  }
}
