import { describe, expect, it } from "vitest";
import { ApiError } from "../core/api";
import { errorMessage, saveErrorFeedback } from "./feedback";

const apiError = (init: Partial<ConstructorParameters<typeof ApiError>[0]>): ApiError =>
  new ApiError({ status: 422, code: "validation", message: "Dados inválidos.", rawPayload: null, ...init });

describe("saveErrorFeedback", () => {
  it.each([
    {
      label: "an ApiError with field messages",
      error: apiError({ fields: { name: "Informe o nome.", email: "E-mail inválido." } }),
      expected: {
        fields: { name: "Informe o nome.", email: "E-mail inválido." },
        message: "Confira os campos destacados.",
      },
    },
    {
      label: "an ApiError with an empty fields map",
      error: apiError({ fields: {} }),
      expected: { fields: {}, message: "Dados inválidos." },
    },
    {
      label: "an ApiError without fields",
      error: apiError({ status: 409, code: "conflict", message: "Este registro já existe." }),
      expected: { fields: {}, message: "Este registro já existe." },
    },
    {
      label: "a network failure",
      error: new TypeError("Failed to fetch"),
      expected: { fields: {}, message: "Não foi possível salvar agora. Tente de novo." },
    },
    {
      label: "an error that only looks like an ApiError",
      error: { name: "ApiError", message: "x", fields: { a: "b" } },
      expected: { fields: {}, message: "Não foi possível salvar agora. Tente de novo." },
    },
    {
      label: "nothing",
      error: undefined,
      expected: { fields: {}, message: "Não foi possível salvar agora. Tente de novo." },
    },
  ])("$label", ({ error, expected }) => {
    expect(saveErrorFeedback(error)).toEqual(expected);
  });
});

describe("errorMessage", () => {
  it.each([
    { error: apiError({ message: "Registro não encontrado." }), expected: "Registro não encontrado." },
    { error: new Error("boom"), expected: "Falhou." },
    { error: "boom", expected: "Falhou." },
  ])("$error → $expected", ({ error, expected }) => {
    expect(errorMessage(error, "Falhou.")).toBe(expected);
  });
});
