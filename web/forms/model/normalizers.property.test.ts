import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  normalizeFieldValidations,
  normalizeFileLimits,
  normalizeFormDefinition,
  normalizeFormField,
  normalizeTableProps,
} from "./form";
import {
  normalizeAutofillConfig,
  normalizeAutofillResult,
  normalizeFormValidationResult,
  normalizeStepFieldRules,
} from "./rules";
import {
  AUTOFILL_OVERWRITES,
  AUTOFILL_SOURCE_KINDS,
  AUTOFILL_TRIGGERS,
  COLUMN_TYPES,
  FIELD_FORMATS,
  FIELD_TYPES,
  TABLE_TOTAL_OPERATIONS,
  VERSION_STATUSES,
} from "./types";
import { normalizeAppVersion } from "./versions";

// A small shape language: enough to say what each record must look like without restating the normalisers.
type Shape =
  | "string"
  | "number"
  | "boolean"
  | "unknown"
  | { oneOf: readonly string[] }
  | { list: Shape }
  | { map: Shape }
  | { object: Record<string, Shape>; optional?: Record<string, Shape>; open?: boolean };

function conforms(value: unknown, shape: Shape): boolean {
  if (shape === "unknown") {
    return value !== undefined;
  }
  if (shape === "string" || shape === "boolean") {
    return typeof value === shape;
  }
  if (shape === "number") {
    return typeof value === "number" && Number.isFinite(value);
  }
  if ("oneOf" in shape) {
    return typeof value === "string" && shape.oneOf.includes(value);
  }
  if ("list" in shape) {
    return Array.isArray(value) && value.every((item) => conforms(item, shape.list));
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    return false;
  }
  const record = value as Record<string, unknown>;
  if ("map" in shape) {
    return Object.values(record).every((item) => conforms(item, shape.map));
  }
  const optional = shape.optional ?? {};
  return (
    Object.entries(record).every(([key, item]) => {
      const expected = Object.hasOwn(shape.object, key) ? shape.object[key] : optional[key];
      return expected === undefined ? shape.open === true : conforms(item, expected);
    }) && Object.keys(shape.object).every((key) => Object.hasOwn(record, key))
  );
}

const checks = {
  required: "boolean",
  format: { oneOf: FIELD_FORMATS },
  min: "number",
  max: "number",
  minLength: "number",
  maxLength: "number",
  regex: "string",
} as const satisfies Record<string, Shape>;

const validations: Shape = {
  object: {},
  optional: {
    ...checks,
    conditional: { list: { object: { condition: "unknown" }, optional: { ...checks, message: "string" } } },
  },
};

const field: Shape = {
  object: {
    id: "string",
    type: { oneOf: FIELD_TYPES },
    label: "string",
    order: "number",
    props: { object: {}, open: true },
    validations,
  },
  optional: { groupId: "string" },
};

const state: Shape = {
  object: { visible: "boolean", editable: "boolean", required: "boolean", availableToRules: "boolean" },
};

const autofillRule: Shape = {
  object: {
    id: "string",
    trigger: { oneOf: AUTOFILL_TRIGGERS },
    source: {
      object: { kind: { oneOf: AUTOFILL_SOURCE_KINDS } },
      optional: { value: "unknown", expr: "unknown", dataSourceId: "string", params: { map: "string" } },
    },
    targets: {
      list: {
        object: { fieldId: "string", overwrite: { oneOf: AUTOFILL_OVERWRITES } },
        optional: { from: "string" },
      },
    },
  },
  optional: { sourceFieldId: "string" },
};

const records: [string, (value: unknown) => unknown, Shape][] = [
  [
    "normalizeFormDefinition",
    (value) => normalizeFormDefinition(value, "v"),
    {
      object: {
        versionId: "string",
        revision: "number",
        fields: { list: field },
        groups: { list: { object: { id: "string", label: "string", order: "number" } } },
      },
      optional: { updatedAt: "string" },
    },
  ],
  ["normalizeFormField", (value) => normalizeFormField(value, 0), field],
  ["normalizeFieldValidations", normalizeFieldValidations, validations],
  [
    "normalizeTableProps",
    normalizeTableProps,
    {
      object: {
        columns: {
          list: {
            object: {
              id: "string",
              type: { oneOf: COLUMN_TYPES },
              label: "string",
              props: { object: {}, open: true },
              validations,
            },
          },
        },
        minRows: "number",
        maxRows: "number",
        totals: {
          list: {
            object: {
              columnId: "string",
              operation: { oneOf: TABLE_TOTAL_OPERATIONS },
              targetFieldId: "string",
            },
          },
        },
      },
    },
  ],
  [
    "normalizeFileLimits",
    normalizeFileLimits,
    { object: { maxSize: "number", maxFiles: "number", accept: { list: "string" } } },
  ],
  [
    "normalizeStepFieldRules",
    normalizeStepFieldRules,
    { object: { stepId: "string", fields: { map: state } }, optional: { updatedAt: "string" } },
  ],
  [
    "normalizeAutofillConfig",
    normalizeAutofillConfig,
    { object: { rules: { list: autofillRule } }, optional: { updatedAt: "string" } },
  ],
  [
    "normalizeAutofillResult",
    normalizeAutofillResult,
    {
      object: {
        patch: { object: {}, open: true },
        skipped: { list: { object: { fieldId: "string", reason: "string" } } },
      },
    },
  ],
  [
    "normalizeFormValidationResult",
    normalizeFormValidationResult,
    {
      object: {
        valid: "boolean",
        errors: {
          list: {
            object: { fieldId: "string", code: "string", message: "string" },
            optional: { rowId: "string", columnId: "string" },
          },
        },
        totals: { map: "number" },
      },
    },
  ],
  [
    "normalizeAppVersion",
    normalizeAppVersion,
    {
      object: {
        id: "string",
        applicationId: "string",
        number: "number",
        version: "number",
        status: { oneOf: VERSION_STATUSES },
        changeDescription: "string",
        createdBy: { object: { id: "string", name: "string" } },
        createdAt: "string",
      },
      optional: { basedOnVersionId: "string", basedOnNumber: "number" },
    },
  ],
];

// Bodies that look like the server's, so that the deep parts of each record are reached, not only the defaults.
const keyed = (keys: string[]) =>
  fc.dictionary(fc.constantFrom(...keys), fc.oneof(fc.jsonValue({ maxDepth: 3 }), fc.constantFrom(...keys)), {
    maxKeys: 8,
  });
const bodyLike = fc.letrec((tie) => ({
  node: fc.oneof(
    { depthSize: "small" },
    fc.jsonValue({ maxDepth: 2 }),
    keyed([
      "id",
      "type",
      "order",
      "props",
      "validations",
      "conditional",
      "condition",
      "required",
      "min",
      "maxLength",
    ]),
    fc.dictionary(
      fc.constantFrom(
        "fields",
        "groups",
        "rules",
        "targets",
        "source",
        "columns",
        "totals",
        "errors",
        "patch",
        "skipped",
        "params",
      ),
      fc.oneof(fc.array(tie("node"), { maxLength: 3 }), tie("node")),
      { maxKeys: 4 },
    ),
  ),
})).node;

describe.each(records)("%s", (_name, normalize, shape) => {
  it("reads any JSON value without throwing into a well-typed record", () => {
    fc.assert(
      fc.property(fc.oneof(fc.jsonValue(), bodyLike), (value) => {
        expect(conforms(normalize(value), shape)).toBe(true);
      }),
    );
  });

  it("reads its own output back unchanged", () => {
    fc.assert(
      fc.property(fc.oneof(fc.jsonValue(), bodyLike), (value) => {
        const once = normalize(value);
        // Not strict: the generator makes objects without a prototype, which JSON text gives back with one.
        expect(normalize(JSON.parse(JSON.stringify(once)))).toEqual(once);
      }),
    );
  });
});
