// The page's rule evaluator against json-logic-js on the same rules and data, and validateForm on
// a 200-field form with a 50-row table and totals. Run: cd web && npm run bench:rules
import jsonLogic from "json-logic-js";
import { bench, describe } from "vitest";
import { evaluateRule, validateForm } from "../../web/forms/logic";
import { normalizeFormDefinition } from "../../web/forms/model";

const data = {
  pedido: {
    valor: 1520.5,
    itens: [3, 5, 8, 13],
    urgente: true,
    tipo: "compra",
    cliente: { uf: "SP" },
  },
  aprovadores: ["ana", "bruno"],
  limite: 1000,
};

// Rules of the kinds forms use: comparisons on paths, lazy logic, arithmetic, membership, lists.
const rules: unknown[] = [
  { ">": [{ var: "pedido.valor" }, { var: "limite" }] },
  {
    and: [
      { var: "pedido.urgente" },
      { "==": [{ var: "pedido.tipo" }, "compra"] },
    ],
  },
  {
    if: [
      { "<": [{ var: "pedido.valor" }, 500] },
      "baixo",
      { "<": [{ var: "pedido.valor" }, 2000] },
      "médio",
      "alto",
    ],
  },
  { in: [{ var: "pedido.cliente.uf" }, ["SP", "RJ", "MG"]] },
  { "+": [{ var: "pedido.valor" }, { "*": [2, { var: "limite" }] }] },
  {
    reduce: [
      { var: "pedido.itens" },
      { "+": [{ var: "current" }, { var: "accumulator" }] },
      0,
    ],
  },
  { filter: [{ var: "pedido.itens" }, { ">": [{ var: "" }, 4] }] },
  { some: [{ var: "aprovadores" }, { "==": [{ var: "" }, "bruno"] }] },
  { missing: ["pedido.valor", "pedido.prazo"] },
  {
    or: [
      { "!": { var: "pedido.urgente" } },
      { ">=": [{ var: "pedido.valor" }, 1500] },
    ],
  },
];

describe("rule evaluation: page evaluator vs json-logic-js, same rules and data", () => {
  bench("page evaluator", () => {
    for (const rule of rules) evaluateRule(rule, data);
  });
  bench("json-logic-js", () => {
    for (const rule of rules) jsonLogic.apply(rule as never, data);
  });
});

function bigForm() {
  const fields: unknown[] = [];
  const values: Record<string, unknown> = {};
  for (let i = 0; i < 200; i += 1) {
    const kind = i % 4;
    const id = `campo_${String(i)}`;
    if (kind === 0) {
      fields.push({
        id,
        type: "text",
        label: id,
        validations: { required: true, maxLength: 80 },
      });
      values[id] = `valor ${String(i)}`;
    } else if (kind === 1) {
      fields.push({
        id,
        type: "number",
        label: id,
        validations: { min: 0, max: 1000 },
      });
      values[id] = i;
    } else if (kind === 2) {
      fields.push({
        id,
        type: "text",
        label: id,
        validations: {
          conditional: [
            { when: { ">": [{ var: "campo_1" }, 0] }, required: true },
          ],
        },
      });
      values[id] = "x";
    } else {
      fields.push({ id, type: "date", label: id });
      values[id] = "2026-12-30";
    }
  }
  fields.push({
    id: "itens",
    type: "table",
    label: "Itens",
    props: {
      columns: [
        {
          id: "desc",
          type: "text",
          label: "Descrição",
          validations: { required: true },
        },
        { id: "valor", type: "money", label: "Valor" },
        { id: "qtd", type: "number", label: "Qtd" },
      ],
      totals: [
        { columnId: "valor", operation: "sum", targetFieldId: "total" },
        { columnId: "qtd", operation: "avg", targetFieldId: "media" },
      ],
    },
  });
  values["itens"] = Array.from({ length: 50 }, (_, r) => ({
    id: `l${String(r)}`,
    desc: `item ${String(r)}`,
    valor: r * 10.5,
    qtd: r,
  }));
  return {
    definition: normalizeFormDefinition({ revision: 1, fields, groups: [] }),
    values,
  };
}

const form = bigForm();

describe("validateForm: 200 fields and a 50-row table with totals", () => {
  bench("validateForm", () => {
    validateForm(form.definition, form.values, null);
  });
});
