// Conversions shared by the rule evaluator and the field checks. Values are JSON as the form holds it:
// null, booleans, numbers, strings, lists and plain objects, plus `undefined` for an absent value.

/** How deep a rule, or a value turned into text, may nest before evaluation gives up. */
export const MAX_RULE_DEPTH = 100;

/** Raised inside the evaluator when a rule nests too deep; never leaves the public functions. */
export class RuleDepthError extends Error {
  constructor() {
    super("rule nested too deep");
    this.name = "RuleDepthError";
  }
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isTruthy(value: unknown): boolean {
  if (value === null || value === undefined || value === false) return false;
  if (value === true) return true;
  if (typeof value === "number") return value !== 0 && !Number.isNaN(value);
  if (typeof value === "string" || Array.isArray(value)) return value.length > 0;
  if (isRecord(value)) return Object.keys(value).length > 0;
  return true;
}

// A plain decimal literal only: JS `Number()` would also take "0x10", "Infinity" or "1_0"-like forms that
// the server's reader refuses, and the two sides must read the same texts.
const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/** Reads a trimmed, non-empty text as a number; NaN when it is not a plain decimal. */
export function readDecimal(text: string): number {
  return DECIMAL.test(text) ? Number(text) : Number.NaN;
}

/** Number conversion inside rules. */
export function toNumber(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "boolean") return value ? 1 : 0;
  if (typeof value === "string") {
    const text = value.trim();
    return text === "" ? 0 : readDecimal(text);
  }
  return Number.NaN;
}

/** Text conversion inside rules: null and absent are "", lists join their elements with ",". */
export function toText(value: unknown, depth = 0): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  if (Array.isArray(value)) {
    if (depth >= MAX_RULE_DEPTH) throw new RuleDepthError();
    let text = "";
    for (let index = 0; index < value.length; index += 1) {
      if (index > 0) text += ",";
      text += toText(value[index], depth + 1);
    }
    return text;
  }
  return "[object Object]";
}

/** Loose equality; one-element lists are unwrapped in a loop so deep data cannot exhaust the stack. */
export function looseEquals(left: unknown, right: unknown): boolean {
  let a = left;
  let b = right;
  for (;;) {
    if (a === b) return true;
    if (a === null || a === undefined || b === null || b === undefined) {
      return (a === null || a === undefined) && (b === null || b === undefined);
    }
    if (Array.isArray(a)) {
      if (a.length === 0) return b === "" || b === 0 || b === false;
      if (a.length > 1) return false;
      a = a[0];
      continue;
    }
    if (Array.isArray(b)) {
      const swapped = a;
      a = b;
      b = swapped;
      continue;
    }
    if (typeof a === "boolean") {
      a = a ? 1 : 0;
      continue;
    }
    if (typeof b === "boolean") {
      b = b ? 1 : 0;
      continue;
    }
    if (typeof a === "number" && typeof b === "string") return numberEqualsText(a, b);
    if (typeof a === "string" && typeof b === "number") return numberEqualsText(b, a);
    return false;
  }
}

function numberEqualsText(number: number, text: string): boolean {
  const trimmed = text.trim();
  const read = trimmed === "" ? 0 : readDecimal(trimmed);
  return !Number.isNaN(read) && read === number;
}

/** Empty value of a field: null, absent, blank text, an empty list or an object without keys. */
export function isEmptyValue(value: unknown): boolean {
  if (value === null || value === undefined) return true;
  if (typeof value === "string") return value.trim() === "";
  if (Array.isArray(value)) return value.length === 0;
  if (isRecord(value)) return Object.keys(value).length === 0;
  return false;
}

/** A record's own entry; ids from definitions must never reach inherited members such as `constructor`. */
export function ownValue(record: Record<string, unknown>, key: string): unknown {
  return Object.hasOwn(record, key) ? record[key] : undefined;
}
