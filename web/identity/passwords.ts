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
