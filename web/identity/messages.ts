// What the identity screens say when a call fails: the server's code picks the text, so the same fault reads
// the same way on every screen.

import { ApiError } from "../core";

export const SIGN_IN_FAILED = "Não foi possível entrar. Tente novamente.";
export const OPERATION_FAILED = "Não foi possível concluir a operação. Tente novamente.";
export const EXPIRED_CHALLENGE = "A etapa do segundo fator expirou. Entre novamente.";
export const INVALID_CODE = "Código inválido ou já utilizado. Confira e tente novamente.";

const ACCOUNT_LOCKED =
  "Sua conta foi bloqueada temporariamente após várias tentativas. Tente novamente mais tarde.";

const SIGN_IN_MESSAGES: Readonly<Record<string, string>> = {
  invalid_credentials: "Login ou senha inválidos. Confira os dados e tente novamente.",
  account_inactive: "Esta conta está inativa. Peça ao administrador da organização para reativá-la.",
  account_locked: ACCOUNT_LOCKED,
  membership_required: "Você não tem acesso a esta organização.",
  invalid_code: INVALID_CODE,
  mfa_token_invalid: EXPIRED_CHALLENGE,
};

const TWO_FACTOR_MESSAGES: Readonly<Record<string, string>> = {
  invalid_code: INVALID_CODE,
  mfa_token_invalid: EXPIRED_CHALLENGE,
  account_locked: ACCOUNT_LOCKED,
  twofactor_required:
    "Uma organização da qual você participa exige o segundo fator; ele não pode ser desativado.",
  twofactor_already_enabled: "O segundo fator já está ativo nesta conta.",
  twofactor_not_enabled: "O segundo fator não está ativo nesta conta.",
  twofactor_setup_required: "Configure o segundo fator antes de informar o código.",
};

const SSO_MESSAGES: Readonly<Record<string, string>> = {
  sso_not_authorized:
    "Esta conta ainda não tem autorização para entrar nesta organização. Peça ao administrador da organização para autorizar o seu acesso.",
  sso_provider_error:
    "O provedor de autenticação não conseguiu concluir a entrada. Tente novamente ou entre com usuário e senha.",
};

// `Object.hasOwn` keeps codes such as "constructor" from reading the prototype.
function lookup(table: Readonly<Record<string, string>>, code: string): string | undefined {
  return Object.hasOwn(table, code) ? table[code] : undefined;
}

/** The sign-in form's message for a failed POST /auth/login. */
export function signInErrorMessage(error: unknown): string {
  if (!(error instanceof ApiError)) {
    return SIGN_IN_FAILED;
  }
  return lookup(SIGN_IN_MESSAGES, error.code) ?? error.message;
}

/** The message of a failed second-factor call. */
export function twoFactorErrorMessage(error: unknown): string {
  if (!(error instanceof ApiError)) {
    return OPERATION_FAILED;
  }
  const known = lookup(TWO_FACTOR_MESSAGES, error.code);
  if (known !== undefined) {
    return known;
  }
  return error.message.trim() === "" ? OPERATION_FAILED : error.message;
}

/** The notice for the `error` value the provider's flow left in the sign-in address; null for none. */
export function ssoErrorMessage(value: string | undefined): string | null {
  if (value === undefined || value === "") {
    return null;
  }
  return lookup(SSO_MESSAGES, value) ?? SIGN_IN_FAILED;
}

export function errorCodeOf(error: unknown): string | null {
  return error instanceof ApiError ? error.code : null;
}

export function errorStatusOf(error: unknown): number | null {
  return error instanceof ApiError ? error.status : null;
}
