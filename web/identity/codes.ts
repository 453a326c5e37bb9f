// The second factor's inputs: the authenticator's six digits, the single-use recovery codes, and the shared
// key as the user types it into the authenticator.

export const SIX_DIGIT_MESSAGE = "Informe os 6 dígitos do código.";
export const RECOVERY_CODE_MESSAGE = "Informe o código de recuperação completo (10 caracteres).";

const CODE_DIGITS = 6;
const RECOVERY_LENGTH = 10;

/** What the six-digit input keeps of the typed text: digits only, at most six. */
export function typedSixDigits(text: string): string {
  return text.replace(/\D/g, "").slice(0, CODE_DIGITS);
}

/** Null when the code, without blanks, is exactly six digits; else the field's message. */
export function sixDigitError(text: string): string | null {
  return /^\d{6}$/.test(text.replace(/\s/g, "")) ? null : SIX_DIGIT_MESSAGE;
}

/** The form the server compares: lower case, without blanks and hyphens. */
export function normalizeRecoveryCode(text: string): string {
  return text.toLowerCase().replace(/[\s-]/g, "");
}

export function recoveryCodeError(text: string): string | null {
  return new RegExp(`^[a-z0-9]{${String(RECOVERY_LENGTH)}}$`).test(normalizeRecoveryCode(text))
    ? null
    : RECOVERY_CODE_MESSAGE;
}

/** The shared key in groups of four, easier to copy by hand. */
export function groupKey(secret: string): string {
  return (
    secret
      .replace(/\s/g, "")
      .match(/.{1,4}/g)
      ?.join(" ") ?? ""
  );
}
