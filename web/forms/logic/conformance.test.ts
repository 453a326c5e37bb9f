import { describe, expect, it } from "vitest";
import { comparable, fromTable, tableFiles } from "./conformance";
import { checkFormat } from "./formats";
import { formatMoneyInput, formatMoneyValue, parseMoneyInput, parseNumeric } from "./numbers";
import { evaluateRule } from "./rules";
import { errorsFromServer, validateForm } from "./validation";
import { isEmptyValue } from "./values";
import { normalizeFieldStates, normalizeFormDefinition } from "../model";

const ruleFiles = tableFiles(
  import.meta.glob<string>("../../../conformance/rules/*.json", {
    eager: true,
    query: "?raw",
    import: "default",
  }),
);

interface RuleTable {
  section: string;
  rows: [unknown, unknown, unknown][];
}

function readRuleTable(name: string, table: unknown): RuleTable {
  if (typeof table !== "object" || table === null || !("rows" in table) || !Array.isArray(table.rows)) {
    throw new Error(`${name} has no rows`);
  }
  const section = "section" in table && typeof table.section === "string" ? table.section : name;
  for (const row of table.rows) {
    if (!Array.isArray(row) || row.length !== 3)
      throw new Error(`${name}: a row is not [rule, data, expected]`);
  }
  return { section, rows: table.rows as [unknown, unknown, unknown][] };
}

describe("rule tables", () => {
  it("finds the tables", () => {
    expect(ruleFiles.map(([name]) => name)).toContain("equality.json");
  });

  describe.each(ruleFiles.map(([name, table]) => readRuleTable(name, table)))("$section", ({ rows }) => {
    it.each(rows.map((row, index) => [index, ...row] as const))("row %i", (_index, rule, data, expected) => {
      expect(comparable(evaluateRule(rule, data))).toStrictEqual(comparable(fromTable(expected)));
    });
  });
});

interface NumericTables {
  parseNumeric: [unknown, string, number | null][];
  formatMoneyInput: [string, string][];
  parseMoneyInput: [string, number][];
  formatMoneyValue: [number, string][];
  isEmptyValue: [unknown, boolean][];
  checkFormat: [string, string, boolean][];
}

const numeric = fromTable(
  JSON.parse(
    Object.values(
      import.meta.glob<string>("../../../conformance/numeric.json", {
        eager: true,
        query: "?raw",
        import: "default",
      }),
    )[0] ?? "{}",
  ),
) as NumericTables;

describe("numeric tables", () => {
  it.each(numeric.parseNumeric)("parseNumeric(%j, %s) is %j", (value, type, expected) => {
    expect(parseNumeric(value, type)).toBe(expected);
  });
  it.each(numeric.formatMoneyInput)("formatMoneyInput(%j) is %j", (text, expected) => {
    expect(formatMoneyInput(text)).toBe(expected);
  });
  it.each(numeric.parseMoneyInput)("parseMoneyInput(%j) is %j", (text, expected) => {
    expect(parseMoneyInput(text)).toBe(expected);
  });
  it.each(numeric.formatMoneyValue)("formatMoneyValue(%j) is %j", (amount, expected) => {
    expect(formatMoneyValue(amount)).toBe(expected);
  });
  it.each(numeric.isEmptyValue)("isEmptyValue(%j) is %j", (value, expected) => {
    expect(isEmptyValue(value)).toBe(expected);
  });
  it.each(numeric.checkFormat)("checkFormat(%s, %j) is %j", (format, text, expected) => {
    expect(checkFormat(format, text)).toBe(expected);
  });
});

interface ValidationCase {
  name: string;
  definition: unknown;
  data: unknown;
  states: unknown;
  expected: unknown;
}

const validationFiles = tableFiles(
  import.meta.glob<string>("../../../conformance/validation/*.json", {
    eager: true,
    query: "?raw",
    import: "default",
  }),
);

function readCases(name: string, table: unknown): ValidationCase[] {
  if (typeof table !== "object" || table === null || !("cases" in table) || !Array.isArray(table.cases)) {
    throw new Error(`${name} has no cases`);
  }
  return table.cases as ValidationCase[];
}

describe("validation tables", () => {
  it("finds the tables", () => {
    expect(validationFiles.map(([name]) => name)).toContain("fields.json");
  });

  describe.each(validationFiles.map(([name, table]) => ({ name, cases: readCases(name, table) })))(
    "$name",
    ({ cases }) => {
      it.each(cases)("$name", ({ definition, data, states, expected }) => {
        const result = validateForm(
          normalizeFormDefinition(definition),
          fromTable(data),
          states === null ? null : normalizeFieldStates(states),
        );
        expect(comparable(result)).toStrictEqual(comparable(fromTable(expected)));
      });
    },
  );
});

const errorTables = JSON.parse(
  Object.values(
    import.meta.glob<string>("../../../conformance/errors.json", {
      eager: true,
      query: "?raw",
      import: "default",
    }),
  )[0] ?? "{}",
) as { errorsFromServer: [unknown, unknown][] };

describe("server error tables", () => {
  it.each(errorTables.errorsFromServer)("errorsFromServer(%j)", (payload, expected) => {
    expect(errorsFromServer(payload)).toStrictEqual(expected);
  });
});
