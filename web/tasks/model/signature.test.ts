import { describe, expect, it } from "vitest";
import { errorFromResponse } from "../../core";
import { normalizeFormDefinition } from "../../forms";
import {
  collectSignedDocuments,
  normalizeSignatureChallenge,
  signatureErrorText,
  signedContentLines,
} from "./signature";

const form = normalizeFormDefinition({
  fields: [
    { id: "anexos", type: "file", label: "Anexos", order: 3 },
    { id: "nota", type: "info", label: "Nota", order: 4 },
    { id: "motivo", type: "text", label: "Motivo", order: 1 },
    { id: "valor", type: "money", label: "Valor", order: 2 },
    { id: "tags", type: "multiselect", label: "Marcadores", order: 5 },
    { id: "centro", type: "select", label: "Centro", order: 6 },
    { id: "vazio", type: "text", label: "Vazio", order: 7 },
    { id: "itens", type: "table", label: "Itens", order: 8 },
  ],
});

describe("collectSignedDocuments", () => {
  it("flattens the references, completes them from the loaded data and lists each version once", () => {
    const loaded = {
      anexos: [{ id: "f1", name: "nota.pdf", version: 2, sha256: "aa" }],
    };
    const send = {
      anexos: [
        [{ id: "f1" }],
        { fileId: "f2", version: 1.5, name: "b.pdf" },
        { id: "f1", version: 2 },
        "x",
        { name: "sem id" },
      ],
      motivo: [{ id: "f9" }],
    };
    expect(collectSignedDocuments(form, send, loaded)).toEqual([
      { fileId: "f1", version: 2, sha256: "aa", name: "nota.pdf" },
      { fileId: "f2", version: 1, sha256: "", name: "b.pdf" },
    ]);
  });

  it("prefers the current reference over the loaded one", () => {
    const loaded = { anexos: [{ id: "f1", name: "velho.pdf", version: 1, sha256: "aa" }] };
    const send = { anexos: [{ id: "f1", name: "novo.pdf", version: 2, sha256: "bb" }] };
    expect(collectSignedDocuments(form, send, loaded)).toEqual([
      { fileId: "f1", version: 2, sha256: "bb", name: "novo.pdf" },
    ]);
  });

  it("covers only files in the data to send", () => {
    expect(collectSignedDocuments(form, {}, { anexos: [{ id: "f1" }] })).toEqual([]);
  });
});

describe("signedContentLines", () => {
  it("lists filled fields in form order, without files and notes", () => {
    const lines = signedContentLines(form, {
      anexos: [{ id: "f1", name: "a.pdf" }],
      nota: "x",
      motivo: "  Viagem  ",
      valor: 0,
      tags: ["a", "", "b"],
      centro: { id: "c1", label: "Compras" },
      vazio: "   ",
      itens: [{ rowId: "r1", v: 2 }],
      fora: "não é campo",
    });
    expect(lines.map((line) => [line.label, line.text])).toEqual([
      ["Motivo", "Viagem"],
      ["Valor", "0"],
      ["Marcadores", "a, b"],
      ["Centro", "Compras"],
      ["Itens", '{"rowId":"r1","v":2}'],
    ]);
  });
});

describe("signature records and messages", () => {
  it("reads an unknown method as a password and keeps the server's documents only when listed", () => {
    expect(normalizeSignatureChallenge({ id: "c1", method: "face" })).toMatchObject({
      method: "password",
      documents: null,
    });
    expect(
      normalizeSignatureChallenge({ method: "sso", documents: [{ fileId: "f1", version: 0 }] }).documents,
    ).toEqual([{ fileId: "f1", version: 0, sha256: "", name: "" }]);
  });

  const error = (code: string, message: string) => errorFromResponse(409, { error: { code, message } });
  it.each([
    [
      error("content_changed", "x"),
      "O conteúdo mudou depois do desafio. Gere um novo desafio para conferir a versão atual.",
    ],
    [error("identity_not_confirmed", ""), "A confirmação de identidade falhou."],
    [error("identity_not_confirmed", "Senha incorreta."), "Senha incorreta."],
    [error("task_not_pending", ""), "A tarefa não está mais pendente."],
    [error("other", ""), "Não foi possível concluir a confirmação."],
    [new Error("rede"), "Não foi possível concluir a confirmação."],
  ])("%o reads %j", (failure, text) => {
    expect(signatureErrorText(failure)).toBe(text);
  });
});
