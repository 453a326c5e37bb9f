import { describe, expect, it } from "vitest";
import type { AutofillRule, FormField } from "../model";
import { fillRuleDraftOf, newFillRuleDraft, saveFillRuleDrafts, type FillRuleDraft } from "./fillRules";

const fields: FormField[] = [
  { id: "aviso", type: "info", label: "", order: 1, props: {}, validations: {} },
  { id: "cep", type: "text", label: "CEP", order: 2, props: {}, validations: {} },
];

function ruleWith(change: Partial<FillRuleDraft>): FillRuleDraft {
  return { ...newFillRuleDraft([], fields, ["ds1"], () => 0), ...change };
}

describe("fill rules", () => {
  it("starts a new rule on change of the first field that is not informative", () => {
    expect(newFillRuleDraft([], fields, ["ds1", "ds2"], () => 0)).toEqual({
      id: "regra_1_000",
      trigger: "onChange",
      sourceFieldId: "cep",
      kind: "constant",
      value: "",
      expr: '{"var": ""}',
      dataSourceId: "ds1",
      targets: [{ fieldId: "", from: "", overwrite: "ifEmpty" }],
    });
  });

  it.each<[string, Partial<FillRuleDraft>, Record<string, string>]>([
    ["a target without field", {}, { "rules.0.targets.0.fieldId": "Selecione o campo de destino." }],
    ["no target", { targets: [] }, { "rules.0.targets": "Adicione pelo menos um campo de destino." }],
    [
      "a data source missing",
      { kind: "datasource", dataSourceId: " ", targets: [{ fieldId: "x", from: "", overwrite: "always" }] },
      { "rules.0.dataSourceId": "Selecione a fonte de dados." },
    ],
    [
      "an expression that does not parse",
      { kind: "expr", expr: "{var", targets: [{ fieldId: "x", from: "", overwrite: "always" }] },
      { "rules.0.expr": "JSON inválido na condição." },
    ],
  ])("refuses %s", (_name, change, expected) => {
    const result = saveFillRuleDrafts([ruleWith(change)]);
    expect(result).toEqual({
      ok: false,
      errors: expected,
      message: "Confira os campos destacados antes de salvar.",
    });
  });

  it("writes each source kind with only its own keys and round-trips a loaded rule", () => {
    const loaded: AutofillRule = {
      id: "r1",
      trigger: "onChange",
      sourceFieldId: "cep",
      source: { kind: "datasource", dataSourceId: "ds1", params: { cep: "cep" } },
      targets: [{ fieldId: "rua", from: "logradouro", overwrite: "always" }],
    };
    const drafts = [
      fillRuleDraftOf(loaded),
      ruleWith({
        sourceFieldId: "",
        value: "42",
        targets: [{ fieldId: " uf ", from: " ", overwrite: "never" }],
      }),
      ruleWith({
        kind: "expr",
        expr: '{"var":"cep"}',
        targets: [{ fieldId: "x", from: "", overwrite: "ifEmpty" }],
      }),
    ];
    const result = saveFillRuleDrafts(drafts);
    expect(result.ok && result.rules).toEqual([
      loaded,
      {
        id: "regra_1_000",
        trigger: "onChange",
        source: { kind: "constant", value: "42" },
        targets: [{ fieldId: "uf", overwrite: "never" }],
      },
      {
        id: "regra_1_000",
        trigger: "onChange",
        sourceFieldId: "cep",
        source: { kind: "expr", expr: { var: "cep" } },
        targets: [{ fieldId: "x", overwrite: "ifEmpty" }],
      },
    ]);
  });
});
