// One run of the rules benchmark: the page's evaluator against json-logic-js and against the
// server's evaluator (build/bench/rules/rules_bench, made by scripts/build) on the rules and data
// of cases.json, the page's against the server's on the heavier rules of heavy.json, and
// validateForm on a 200-field form with a 50-row table and totals.
// Run: cd web && npm run bench:rules
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import jsonLogic from "json-logic-js";
import { expect, test } from "vitest";
import { evaluateRule, validateForm } from "../../web/forms/logic";
import { normalizeFormDefinition } from "../../web/forms/model";

interface Cases {
  data: unknown;
  rules: unknown[];
}

const casesPath = fileURLToPath(new URL("./cases.json", import.meta.url));
const cases = JSON.parse(readFileSync(casesPath, "utf8")) as Cases;
const heavyPath = fileURLToPath(new URL("./heavy.json", import.meta.url));
const heavy = JSON.parse(readFileSync(heavyPath, "utf8")) as Cases;
const serverBench =
  process.env["VARNEL_RULES_BENCH_BIN"] ??
  fileURLToPath(
    new URL("../../build/bench/rules/rules_bench", import.meta.url),
  );

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? Number.NaN;
}

/** Calls per second of `run`: the median of five rounds of about 200 ms after a warm-up. */
function callsPerSecond(run: () => void, warmUp = 2000, batch = 200): number {
  for (let i = 0; i < warmUp; i += 1) run();
  const rates: number[] = [];
  for (let round = 0; round < 5; round += 1) {
    let count = 0;
    const start = performance.now();
    let elapsed = 0;
    while (elapsed < 200) {
      for (let i = 0; i < batch; i += 1) run();
      count += batch;
      elapsed = performance.now() - start;
    }
    rates.push((count * 1000) / elapsed);
  }
  return median(rates);
}

function figure(value: number): string {
  return Math.round(value).toLocaleString("en-US");
}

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
            { condition: { ">": [{ var: "campo_1" }, 0] }, required: true },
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
    rowId: `l${String(r)}`,
    desc: `item ${String(r)}`,
    valor: r * 10.5,
    qtd: r,
  }));
  return {
    definition: normalizeFormDefinition({ revision: 1, fields, groups: [] }),
    values,
  };
}

test("rules benchmark", { timeout: 120_000 }, () => {
  const pageResults = cases.rules.map(
    (rule) => evaluateRule(rule, cases.data) ?? null,
  );
  // Both evaluators must give the same answers before their speeds mean anything.
  expect(pageResults).toEqual(
    cases.rules.map((rule) => jsonLogic.apply(rule as never, cases.data)),
  );

  const page = callsPerSecond(() => {
    for (const rule of cases.rules) evaluateRule(rule, cases.data);
  });
  const reference = callsPerSecond(() => {
    for (const rule of cases.rules) jsonLogic.apply(rule as never, cases.data);
  });
  const lines = [
    `rule set of ${String(cases.rules.length)} rules, evaluations of the whole set per second:`,
    `  page evaluator   ${figure(page)}`,
    `  json-logic-js    ${figure(reference)}`,
    `  ratio page / json-logic-js: ${(page / reference).toFixed(2)} (target >= 1.0)`,
  ];

  if (existsSync(serverBench)) {
    const server = JSON.parse(
      execFileSync(serverBench, [casesPath], { encoding: "utf8" }),
    ) as {
      opsPerSecond: number;
      results: unknown[];
    };
    expect(server.results).toEqual(pageResults);
    lines.push(
      `  server evaluator ${figure(server.opsPerSecond)}`,
      `  ratio server / page: ${(server.opsPerSecond / page).toFixed(2)}`,
    );
  } else {
    lines.push(
      `  server evaluator: not measured, ${serverBench} is missing (run scripts/build first)`,
    );
  }

  // Few evaluations of the heavier set at a time: each takes milliseconds.
  const heavyResults = heavy.rules.map(
    (rule) => evaluateRule(rule, heavy.data) ?? null,
  );
  const heavyPage = callsPerSecond(
    () => {
      for (const rule of heavy.rules) evaluateRule(rule, heavy.data);
    },
    5,
    1,
  );
  lines.push(
    `heavier set of ${String(heavy.rules.length)} rules (patterns over 2,000 texts, reduce + merge to 1,000 elements, map/filter over 1,000 items), evaluations per second:`,
    `  page evaluator   ${figure(heavyPage)}`,
  );
  if (existsSync(serverBench)) {
    const server = JSON.parse(
      execFileSync(serverBench, [heavyPath, "5", "1"], { encoding: "utf8" }),
    ) as {
      opsPerSecond: number;
      results: unknown[];
    };
    expect(server.results).toEqual(heavyResults);
    lines.push(
      `  server evaluator ${figure(server.opsPerSecond)}`,
      `  ratio server / page: ${(server.opsPerSecond / heavyPage).toFixed(2)}`,
    );
  }

  const form = bigForm();
  validateForm(form.definition, form.values);
  const times: number[] = [];
  for (let i = 0; i < 300; i += 1) {
    const start = performance.now();
    validateForm(form.definition, form.values);
    times.push(performance.now() - start);
  }
  const result = validateForm(form.definition, form.values);
  expect(result.valid).toBe(true);
  lines.push(
    `validateForm, 200 fields and a 50-row table with totals: median ${median(times).toFixed(3)} ms (target < 2 ms)`,
  );
  console.log(lines.join("\n"));
});
