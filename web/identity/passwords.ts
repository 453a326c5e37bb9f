// The password form's own checks, before anything reaches the server.

export const PASSWORD_MIN_LENGTH = 8;
export const MISMATCH_MESSAGE = "As senhas não coincidem.";
export const TOO_SHORT_MESSAGE = `Use pelo menos ${String(PASSWORD_MIN_LENGTH)} caracteres.`;
export const REQUIRED_MESSAGE = "Preencha este campo.";

function lengthError(value: string): string | null {
  if (value === "") {
    return REQUIRED_MESSAGE;
  }
  return value.length < PASSWORD_MIN_LENGTH ? TOO_SHORT_MESSAGE : null;
}

/** The confirmation's live message while both fields are filled. */
export function liveMismatch(password: string, confirmation: string): string | null {
  return password !== "" && confirmation !== "" && password !== confirmation ? MISMATCH_MESSAGE : null;
}

export interface PasswordCheck {
  readonly password: string | null;
  readonly confirmation: string | null;
}

/** Null when the pair may be sent; else the message of each field. */
export function checkPasswords(password: string, confirmation: string): PasswordCheck | null {
  const check = { password: lengthError(password), confirmation: lengthError(confirmation) };
  if (check.password !== null || check.confirmation !== null) {
    return check;
  }
  return password === confirmation ? null : { password: MISMATCH_MESSAGE, confirmation: null };
}

/** What one submit found, with the pair it checked. */
export interface SubmittedPasswords {
  readonly password: string;
  readonly confirmation: string;
  readonly messages: PasswordCheck;
}

/**
 * The message under each field now. A submit's message describes the pair it checked, so it stays only while
 * what it is about is unchanged: its own field, or both for a mismatch. The live mismatch of the confirmation
 * always shows while both fields are filled and differ.
 */
export function shownMessages(
  password: string,
  confirmation: string,
  submitted: SubmittedPasswords | null,
): PasswordCheck {
  const kept = (message: string | null, ownUnchanged: boolean, otherUnchanged: boolean): string | null =>
    message !== null && ownUnchanged && (message !== MISMATCH_MESSAGE || otherUnchanged) ? message : null;
  const passwordUnchanged = submitted?.password === password;
  const confirmationUnchanged = submitted?.confirmation === confirmation;
  return {
    password: kept(submitted?.messages.password ?? null, passwordUnchanged, confirmationUnchanged),
    confirmation:
      liveMismatch(password, confirmation) ??
      kept(submitted?.messages.confirmation ?? null, confirmationUnchanged, passwordUnchanged),
  };
}
