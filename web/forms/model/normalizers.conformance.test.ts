// Runs the shared normaliser tables; the devserver reads the same files, so both sides read answers alike.

import { describe, expect, it } from "vitest";
import {
  normalizeConditionalValidation,
  normalizeFieldOptions,
  normalizeFieldValidations,
  normalizeFileLimits,
  normalizeFormDefinition,
  normalizeFormField,
  normalizeFormGroup,
  normalizeTableColumn,
  normalizeTableProps,
  normalizeTableTotal,
} from "./form";
import {
  normalizeAutofillConfig,
  normalizeAutofillResult,
  normalizeAutofillRule,
  normalizeFieldError,
  normalizeFieldState,
  normalizeFormValidationResult,
  normalizeStepFieldRules,
} from "./rules";
import { normalizeAppVersion } from "./versions";

// Called with the input alone: positions are 0 and a form's version id is "".
const normalizers: Readonly<Record<string, (value: unknown) => unknown>> = {
  normalizeFormDefinition: (value) => normalizeFormDefinition(value),
  normalizeFormField: (value) => normalizeFormField(value),
  normalizeFormGroup: (value) => normalizeFormGroup(value),
  normalizeFieldValidations,
  normalizeConditionalValidation,
  normalizeFieldOptions,
  normalizeFileLimits,
  normalizeTableProps,
  normalizeTableColumn: (value) => normalizeTableColumn(value),
  normalizeTableTotal,
  normalizeFieldState,
  normalizeStepFieldRules,
  normalizeAutofillRule: (value) => normalizeAutofillRule(value),
  normalizeAutofillConfig,
  normalizeAutofillResult,
  normalizeFieldError,
  normalizeFormValidationResult,
  normalizeAppVersion,
};

interface Table {
  record: string;
  cases: [unknown, unknown][];
}

const files = import.meta.glob<unknown>("../../../conformance/normalizers/*.json", {
  eager: true,
  import: "default",
});

function readTable(file: string, content: unknown): Table {
  const table = (typeof content === "object" && content !== null ? content : {}) as Record<string, unknown>;
  const record = table["record"];
  const cases: unknown = table["cases"];
  if (typeof record !== "string" || !Array.isArray(cases)) {
    throw new Error(`${file}: a table needs "record" and "cases"`);
  }
  return {
    record,
    cases: cases.map((row: unknown) => {
      if (!Array.isArray(row) || row.length !== 2) {
        throw new Error(`${file}: every case is [input, expected]`);
      }
      return [row[0], row[1]] as [unknown, unknown];
    }),
  };
}

const tables = Object.entries(files).map(
  ([file, content]) => [file.split("/").pop() ?? file, readTable(file, content)] as const,
);

describe("normaliser tables", () => {
  it("are found", () => {
    expect(tables.length).toBeGreaterThan(0);
  });

  it.each(tables)("%s names a known normaliser", (_file, table) => {
    expect(Object.keys(normalizers)).toContain(table.record);
  });
});

describe.each(tables)("%s", (_file, table) => {
  const normalize = normalizers[table.record];
  it.each(table.cases.map(([input, expected], index) => [index + 1, input, expected] as const))(
    "case %i",
    (_index, input, expected) => {
      if (normalize === undefined) {
        throw new Error(`unknown normaliser ${table.record}`);
      }
      expect(normalize(input)).toStrictEqual(expected);
    },
  );
});
