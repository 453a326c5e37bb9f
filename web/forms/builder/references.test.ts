import { describe, expect, it } from "vitest";
import type { AutofillRule, FormField } from "../model";
import { referencesToField, ruleVariables } from "./references";

function field(id: string, type: FormField["type"], extra: Partial<FormField> = {}): FormField {
  return { id, type, label: id.toUpperCase(), order: 1, props: {}, validations: {}, ...extra };
}

const fields: FormField[] = [
  field("total", "money"),
  field("itens", "table", {
    props: { columns: [], totals: [{ columnId: "v", operation: "sum", targetFieldId: "total" }] },
  }),
  field("obs", "text", {
    validations: {
      conditional: [{ condition: { ">": [{ var: ["total.valor", 0] }, 100] }, required: true }],
    },
  }),
  field("cliente", "select", { props: { dataSourceId: "ds", params: { limite: "total" } } }),
  field("outro", "text", { validations: { conditional: [{ condition: { var: "totalizador" } }] } }),
];

const fillRules: AutofillRule[] = [
  {
    id: "r1",
    trigger: "onChange",
    sourceFieldId: "total",
    source: { kind: "constant", value: 1 },
    targets: [{ fieldId: "obs", overwrite: "ifEmpty" }],
  },
  {
    id: "r2",
    trigger: "initial",
    source: { kind: "expr", expr: { "+": [{ var: "total" }, 1] } },
    targets: [{ fieldId: "total", overwrite: "always" }],
  },
  {
    id: "r3",
    trigger: "onChange",
    source: { kind: "datasource", dataSourceId: "ds", params: { v: "total" } },
    targets: [{ fieldId: "x", overwrite: "never" }],
  },
];

describe("references to a field", () => {
  it("lists totals, rules, data-source parameters, fill rules and step states that name it", () => {
    const found = referencesToField("total", {
      fields,
      fillRules,
      stepStates: {
        revisar: { total: { visible: false, editable: true, required: false, availableToRules: true } },
        outra: {},
      },
    });
    expect(found.map((reference) => `${reference.kind}:${reference.ownerId}`)).toEqual([
      "tableTotal:itens",
      "conditionalRule:obs",
      "dataSourceParam:cliente",
      "fillRuleSource:r1",
      "fillRuleTarget:r2",
      "fillRuleExpression:r2",
      "fillRuleParam:r3",
      "stepState:revisar",
    ]);
    expect(found[0]?.description).toBe('Totalização da tabela "ITENS"');
  });

  it("finds nothing for a field only named as part of another id", () => {
    expect(referencesToField("totaliz", { fields, fillRules })).toEqual([]);
    expect([...ruleVariables({ and: [{ var: "a.b" }, { "!": { var: ["c"] } }, "var"] })]).toEqual(["a", "c"]);
  });
});
