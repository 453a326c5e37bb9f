// Conversions shared by the rule evaluator and the field checks. Values are JSON as the form holds it:
// null, booleans, numbers, strings, lists and plain objects, plus `undefined` for an absent value.

import { isRecord } from "../../core";

// Limits of one evaluation, the same as the server's.
/** How many operations and lists a rule, or lists a value turned into text, may nest. */
export const MAX_RULE_DEPTH = 100;
/** Work: every rule value evaluated, and every list element that an operation walks over. */
export const MAX_RULE_STEPS = 1_000_000;
/** Size: the characters of the texts made and the elements of the lists made. */
export const MAX_RULE_SIZE = 10_000_000;

/** Raised inside the evaluator when a rule nests too deep; never leaves the public functions. */
export class RuleDepthError extends Error {
  constructor() {
    super("rule nested too deep");
    this.name = "RuleDepthError";
  }
}

/** Raised inside the evaluator when a rule goes over its budget; never leaves the public functions. */
export class RuleBudgetError extends Error {
  constructor() {
    super("rule over its budget of work or size");
    this.name = "RuleBudgetError";
  }
}

/** The work and the size one evaluation has used so far. */
export class RuleBudget {
  private steps = 0;
  private size = 0;

  step(count = 1): void {
    if (count > MAX_RULE_STEPS - this.steps) throw new RuleBudgetError();
    this.steps += count;
  }

  grow(count: number): void {
    if (count > MAX_RULE_SIZE - this.size) throw new RuleBudgetError();
    this.size += count;
  }

  /** How many more characters or elements may be made. */
  room(): number {
    return MAX_RULE_SIZE - this.size;
  }
}

/** Truthiness as the rule language reads it (one definition, beside the form model's readers). */
export { truthy as isTruthy } from "../model/read";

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
export function toText(value: unknown): string {
  return appendText("", value, Number.POSITIVE_INFINITY);
}

function within(text: string, limit: number): string {
  if (text.length > limit) throw new RuleBudgetError();
  return text;
}

/**
 * `text` followed by the text of `value`, given up as soon as it passes `limit` characters, so that
 * no rule builds a text much longer than its budget allows.
 */
export function appendText(text: string, value: unknown, limit: number, depth = 0): string {
  if (value === null || value === undefined) return text;
  if (typeof value === "string") return within(text + value, limit);
  if (typeof value === "number" || typeof value === "boolean") return within(text + String(value), limit);
  if (Array.isArray(value)) {
    if (depth >= MAX_RULE_DEPTH) throw new RuleDepthError();
    let joined = text;
    for (let index = 0; index < value.length; index += 1) {
      if (index > 0) joined = within(joined + ",", limit);
      joined = appendText(joined, value[index], limit, depth + 1);
    }
    return joined;
  }
  return within(text + "[object Object]", limit);
}

/**
 * Loose equality; one-element lists are unwrapped in a loop so deep data cannot exhaust the stack.
 * Each unwrapping is a step of the budget, when there is one.
 */
export function looseEquals(left: unknown, right: unknown, budget?: RuleBudget): boolean {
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
      budget?.step();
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
