// What a form shows after a failed save: messages beside the fields and one line at the top.

import { ApiError } from "../core/api";

export interface SaveFeedback {
  readonly fields: Readonly<Record<string, string>>;
  readonly message: string;
}

export const FIELDS_MESSAGE = "Confira os campos destacados.";
export const SAVE_FAILED_MESSAGE = "Não foi possível salvar agora. Tente de novo.";

export function saveErrorFeedback(error: unknown): SaveFeedback {
  if (!(error instanceof ApiError)) {
    return { fields: {}, message: SAVE_FAILED_MESSAGE };
  }
  const fields = error.fields ?? {};
  if (Object.keys(fields).length > 0) {
    return { fields: { ...fields }, message: FIELDS_MESSAGE };
  }
  return { fields: {}, message: error.message };
}

/** The message to show for a failed load: the server's for an `ApiError`, the screen's own otherwise. */
export function errorMessage(error: unknown, fallback: string): string {
  return error instanceof ApiError ? error.message : fallback;
}
