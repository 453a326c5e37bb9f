import { describe, expect, it } from "vitest";
import { type FieldState, normalizeFormDefinition } from "../../forms";
import {
  type PublicAccessDraft,
  type StartStep,
  internalSourceLabels,
  missingSharedIds,
  publicAccessIssues,
  publicAddress,
  publicOrigin,
  sharedFieldChoices,
} from "./publicAccess";

const fields = normalizeFormDefinition(
  {
    fields: [
      { id: "titulo", type: "text", label: "Título", validations: { required: true } },
      { id: "anexo", type: "file", label: "Anexo" },
      { id: "exigido", type: "file", label: "Comprovante", validations: { required: true } },
      { id: "centro", type: "select", label: "Centro", props: { dataSourceId: "ds-1" } },
      { id: "oculto", type: "text", label: "Oculto" },
      { id: "aviso", type: "info", label: "Aviso" },
    ],
  },
  "v1",
).fields;

const hidden: FieldState = { visible: false, editable: true, required: false, availableToRules: true };
const start: StartStep = { exists: true, states: { oculto: hidden, exigido: hidden } };

function config(change: Partial<PublicAccessDraft> = {}): PublicAccessDraft {
  return {
    enabled: false,
    identification: [],
    sharedFieldIds: [],
    sharedDocuments: false,
    allowAttachments: false,
    ...change,
  };
}

const row = (key: string, label = "Rótulo", type = "text") => ({ key, label, type, required: false });
const messages = (draft: PublicAccessDraft, step: StartStep = start) =>
  publicAccessIssues(draft, fields, step).map((issue) => issue.message);

describe("public access checks", () => {
  it.each<[string, PublicAccessDraft, StartStep, string[]]>([
    ["a clean configuration", config({ sharedFieldIds: ["titulo"] }), start, []],
    [
      "thirteen identification rows",
      config({ identification: Array.from({ length: 13 }, (_, i) => row(`k${String(i)}`)) }),
      start,
      ["Informe no máximo 12 campos de identificação."],
    ],
    [
      "a key starting with a digit",
      config({ identification: [row("1cpf")] }),
      start,
      ["A chave deve ser alfanumérica e ter até 64 caracteres."],
    ],
    ["letters, hyphen, letter, underscore, letter", config({ identification: [row("ab-c_d")] }), start, []],
    [
      "a key of 65 characters",
      config({ identification: [row(`a${"b".repeat(64)}`)] }),
      start,
      ["A chave deve ser alfanumérica e ter até 64 caracteres."],
    ],
    [
      "a repeated key",
      config({ identification: [row("cpf"), row("cpf")] }),
      start,
      ["A chave de identificação não pode se repetir."],
    ],
    [
      "an empty label",
      config({ identification: [row("cpf", " ")] }),
      start,
      ["Informe um rótulo de até 100 caracteres."],
    ],
    [
      "a label of 101 characters",
      config({ identification: [row("cpf", "x".repeat(101))] }),
      start,
      ["Informe um rótulo de até 100 caracteres."],
    ],
    [
      "an unknown type",
      config({ identification: [row("cpf", "CPF", "cpf")] }),
      start,
      ["Informe text, email, phone, number ou date."],
    ],
    [
      "101 shared fields",
      config({ sharedFieldIds: Array.from({ length: 101 }, () => "titulo") }),
      start,
      ["Informe no máximo 100 campos compartilhados.", "Os campos devem ser únicos e válidos."],
    ],
    [
      "a flow without start",
      config(),
      { exists: false, states: {} },
      ["A versão precisa ter uma etapa inicial."],
    ],
    [
      "enabled with a required internal field open at the start",
      config({ enabled: true, allowAttachments: true }),
      {
        exists: true,
        states: {
          centro: { visible: true, editable: true, required: true, availableToRules: true },
          exigido: hidden,
        },
      },
      ["Campos obrigatórios com fonte interna não podem ser publicados externamente."],
    ],
    [
      "enabled without attachments and a required file open at the start",
      config({ enabled: true }),
      { exists: true, states: {} },
      ["Habilite anexos para publicar campos de arquivo obrigatórios."],
    ],
    ["the same required file hidden at the start", config({ enabled: true }), start, []],
    [
      "an empty shared id",
      config({ sharedFieldIds: [" "] }),
      start,
      ["Os campos devem ser únicos e válidos."],
    ],
    [
      "a repeated shared id",
      config({ sharedFieldIds: ["titulo", "titulo"] }),
      start,
      ["Os campos devem ser únicos e válidos."],
    ],
    [
      "a hidden shared field",
      config({ sharedFieldIds: ["oculto"] }),
      start,
      ["Inclua apenas campos editáveis e visíveis na etapa inicial."],
    ],
    [
      "a shared field with an internal source",
      config({ sharedFieldIds: ["centro"] }),
      start,
      ["Inclua apenas campos editáveis e visíveis na etapa inicial."],
    ],
    [
      "a shared field deleted from the form",
      config({ sharedFieldIds: ["apagado"] }),
      start,
      ["Inclua apenas campos editáveis e visíveis na etapa inicial."],
    ],
    [
      "an informative block shared",
      config({ sharedFieldIds: ["aviso"] }),
      start,
      ["Inclua apenas campos editáveis e visíveis na etapa inicial."],
    ],
    [
      "a shared file field without attachments",
      config({ sharedFieldIds: ["anexo"] }),
      start,
      ["Habilite anexos para compartilhar campos de arquivo."],
    ],
    [
      "a shared file field with attachments",
      config({ sharedFieldIds: ["anexo"], allowAttachments: true }),
      start,
      [],
    ],
  ])("%s", (_case, draft, step, expected) => {
    expect(messages(draft, step)).toEqual(expected);
  });

  it("ties row messages to their row and input", () => {
    const issues = publicAccessIssues(config({ identification: [row("ok"), row("9x", "")] }), fields, start);
    expect(issues).toEqual([
      { row: 1, input: "key", message: "A chave deve ser alfanumérica e ter até 64 caracteres." },
      { row: 1, input: "label", message: "Informe um rótulo de até 100 caracteres." },
    ]);
  });
});

describe("what the dialog lists", () => {
  it("offers allowed fields and chosen ones, never informative blocks", () => {
    const choices = sharedFieldChoices(fields, start, ["oculto"]).map((choice) => [
      choice.field.id,
      choice.chosen,
      choice.allowed,
    ]);
    expect(choices).toEqual([
      ["titulo", false, true],
      ["anexo", false, true],
      ["oculto", true, false],
    ]);
  });

  it("names fields with an internal source and chosen ids the form lost", () => {
    expect(internalSourceLabels(fields)).toEqual(["Centro"]);
    expect(missingSharedIds(fields, ["titulo", "apagado", ""])).toEqual(["apagado", ""]);
  });

  it.each([
    ["http://127.0.0.1:8080/api", "varnel", "compras", "http://127.0.0.1:8080/publico/varnel/compras"],
    ["/api", "org demo", "a/b", "http://pagina.local/publico/org%20demo/a%2Fb"],
    ["/api", "", "compras", null],
    ["/api", "varnel", "", null],
  ])("the address from %s with %j and %j", (apiBase, organization, application, address) => {
    expect(publicAddress(publicOrigin(apiBase, "http://pagina.local"), organization, application)).toBe(
      address,
    );
  });
});
