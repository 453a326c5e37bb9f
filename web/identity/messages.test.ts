import { describe, expect, it } from "vitest";
import { ApiError } from "../core";
import {
  OPERATION_FAILED,
  SIGN_IN_FAILED,
  signInErrorMessage,
  ssoErrorMessage,
  twoFactorErrorMessage,
} from "./messages";

function apiError(code: string, message = "Mensagem do servidor."): ApiError {
  return new ApiError({ status: 400, code, message, rawPayload: null });
}

describe("signInErrorMessage", () => {
  it.each([
    ["invalid_credentials", "Login ou senha inválidos. Confira os dados e tente novamente."],
    ["account_inactive", "Esta conta está inativa. Peça ao administrador da organização para reativá-la."],
    [
      "account_locked",
      "Sua conta foi bloqueada temporariamente após várias tentativas. Tente novamente mais tarde.",
    ],
    ["membership_required", "Você não tem acesso a esta organização."],
    ["invalid_code", "Código inválido ou já utilizado. Confira e tente novamente."],
    ["mfa_token_invalid", "A etapa do segundo fator expirou. Entre novamente."],
    ["rate_limited", "Mensagem do servidor."],
    ["constructor", "Mensagem do servidor."],
  ])("code %s reads %s", (code, expected) => {
    expect(signInErrorMessage(apiError(code))).toBe(expected);
  });

  it.each([[new TypeError("Failed to fetch")], [new DOMException("timeout", "TimeoutError")], ["x"]])(
    "a failure that is no ApiError reads as the generic text (%s)",
    (failure) => {
      expect(signInErrorMessage(failure)).toBe(SIGN_IN_FAILED);
    },
  );
});

describe("twoFactorErrorMessage", () => {
  it.each([
    ["invalid_code", "Código inválido ou já utilizado. Confira e tente novamente."],
    ["mfa_token_invalid", "A etapa do segundo fator expirou. Entre novamente."],
    [
      "account_locked",
      "Sua conta foi bloqueada temporariamente após várias tentativas. Tente novamente mais tarde.",
    ],
    [
      "twofactor_required",
      "Uma organização da qual você participa exige o segundo fator; ele não pode ser desativado.",
    ],
    ["twofactor_already_enabled", "O segundo fator já está ativo nesta conta."],
    ["twofactor_not_enabled", "O segundo fator não está ativo nesta conta."],
    ["twofactor_setup_required", "Configure o segundo fator antes de informar o código."],
    ["http_500", "Mensagem do servidor."],
  ])("code %s reads %s", (code, expected) => {
    expect(twoFactorErrorMessage(apiError(code))).toBe(expected);
  });

  it.each([
    ["an ApiError with a blank message", apiError("other", " ")],
    ["a network failure", new TypeError("Failed to fetch")],
  ])("%s falls back to the generic text", (_case, failure) => {
    expect(twoFactorErrorMessage(failure)).toBe(OPERATION_FAILED);
  });
});

describe("ssoErrorMessage", () => {
  it.each([
    [
      "sso_not_authorized",
      "Esta conta ainda não tem autorização para entrar nesta organização. Peça ao administrador da organização para autorizar o seu acesso.",
    ],
    [
      "sso_provider_error",
      "O provedor de autenticação não conseguiu concluir a entrada. Tente novamente ou entre com usuário e senha.",
    ],
    ["anything_else", "Não foi possível entrar. Tente novamente."],
    ["toString", "Não foi possível entrar. Tente novamente."],
    ["", null],
    [undefined, null],
  ])("%s → %s", (value, expected) => {
    expect(ssoErrorMessage(value)).toBe(expected);
  });
});
