// The condition language of forms: JSONLogic values, with this system's own equality and number rules.
// Evaluation never throws on data; a rule nested past MAX_RULE_DEPTH, or over its budget of work or
// size (MAX_RULE_STEPS, MAX_RULE_SIZE), gives null as a whole.
import { patternMatches } from "./patterns";
import {
  MAX_RULE_DEPTH,
  RuleBudget,
  RuleBudgetError,
  RuleDepthError,
  appendText,
  isTruthy,
  looseEquals,
  toNumber,
  toText,
} from "./values";

type Operator = (args: unknown[], data: unknown, depth: number, budget: RuleBudget) => unknown;

export type RuleOutcome = { ok: true; value: unknown } | { ok: false };

/** Evaluates a rule and says whether it could be evaluated at all (not when too deep or over its budget). */
export function tryEvaluateRule(rule: unknown, data: unknown): RuleOutcome {
  try {
    return { ok: true, value: evaluate(rule, data, 0, new RuleBudget()) };
  } catch (error) {
    if (error instanceof RuleDepthError || error instanceof RuleBudgetError || error instanceof RangeError) {
      return { ok: false };
    }
    throw error;
  }
}

export function evaluateRule(rule: unknown, data: unknown): unknown {
  const outcome = tryEvaluateRule(rule, data);
  return outcome.ok ? outcome.value : null;
}

export function evaluateCondition(rule: unknown, data: unknown): boolean {
  return isTruthy(evaluateRule(rule, data));
}

/** Looks a dotted path up in the data; numeric segments address list elements. */
export function lookupPath(data: unknown, path: unknown, fallback: unknown): unknown {
  if (path === null || path === undefined) return data;
  return lookupText(data, typeof path === "string" ? path : toText(path), fallback);
}

function lookupText(data: unknown, text: string, fallback: unknown): unknown {
  if (text === "") return data;
  const parsed = splitPath(text);
  const segments = parsed.segments;
  const indexes = parsed.indexes;
  let current = data;
  for (let position = 0; position < segments.length; position += 1) {
    if (typeof current !== "object" || current === null) return fallback;
    if (Array.isArray(current)) {
      const index = indexes[position] ?? Number.NaN;
      if (Number.isNaN(index) || index >= current.length) return fallback;
      current = current[index];
    } else {
      const segment = segments[position] ?? "";
      // Own keys only: a path must never reach the prototype.
      if (!Object.hasOwn(current, segment)) return fallback;
      current = (current as Record<string, unknown>)[segment];
    }
  }
  return current === undefined ? fallback : current;
}

interface SplitPath {
  segments: readonly string[];
  /** Each segment's list index, NaN when the segment is not all digits. */
  indexes: readonly number[];
}

const PATH_CACHE_LIMIT = 1024;
const pathCache = new Map<string, SplitPath>();
const DIGITS = /^\d+$/;

function splitPath(text: string): SplitPath {
  const cached = pathCache.get(text);
  if (cached !== undefined) return cached;
  const segments = text.split(".");
  const indexes = segments.map((segment) => (DIGITS.test(segment) ? Number(segment) : Number.NaN));
  const parsed: SplitPath = { segments, indexes };
  if (pathCache.size >= PATH_CACHE_LIMIT) pathCache.clear();
  pathCache.set(text, parsed);
  return parsed;
}

function evaluate(rule: unknown, data: unknown, depth: number, budget: RuleBudget): unknown {
  budget.step();
  if (typeof rule !== "object" || rule === null) return rule;
  if (Array.isArray(rule)) {
    if (depth >= MAX_RULE_DEPTH) throw new RuleDepthError();
    budget.grow(rule.length);
    const values: unknown[] = [];
    for (let index = 0; index < rule.length; index += 1) {
      values.push(evaluate(rule[index], data, depth + 1, budget));
    }
    return values;
  }
  const keys = Object.keys(rule);
  if (keys.length !== 1) return rule;
  if (depth >= MAX_RULE_DEPTH) throw new RuleDepthError();
  const name = keys[0] ?? "";
  const operator = OPERATORS.get(name);
  if (operator === undefined) return false;
  const raw = (rule as Record<string, unknown>)[name];
  if (Array.isArray(raw)) return operator(raw, data, depth + 1, budget);
  // The commonest single argument: a path read, done without wrapping it in a list.
  if (operator === readVar) return readPath(data, evaluate(raw, data, depth + 1, budget), undefined, budget);
  return operator([raw], data, depth + 1, budget);
}

function evaluateAll(args: unknown[], data: unknown, depth: number, budget: RuleBudget): unknown[] {
  const values: unknown[] = [];
  for (let index = 0; index < args.length; index += 1)
    values.push(evaluate(args[index], data, depth, budget));
  return values;
}

/** The text of a value; a list turned into text counts as a text made. */
function textOf(value: unknown, budget: RuleBudget): string {
  if (typeof value === "string") return value;
  if (!Array.isArray(value)) return toText(value);
  const text = appendText("", value, budget.room());
  budget.grow(text.length);
  return text;
}

function readPath(data: unknown, path: unknown, fallback: unknown, budget: RuleBudget): unknown {
  if (path === null || path === undefined) return data;
  return lookupText(data, textOf(path, budget), fallback);
}

function missingPaths(paths: unknown[], data: unknown, budget: RuleBudget): string[] {
  const missing: string[] = [];
  for (const path of paths) {
    budget.step();
    const key = textOf(path, budget);
    const value = lookupText(data, key, undefined);
    if (value === null || value === undefined || value === "") missing.push(key);
  }
  budget.grow(missing.length);
  return missing;
}

type Comparison = (a: unknown, b: unknown) => boolean;

function compareAdjacent(test: Comparison): Operator {
  return (args, data, depth, budget) => {
    if (args.length === 2) {
      const left = evaluate(args[0], data, depth, budget);
      return test(left, evaluate(args[1], data, depth, budget));
    }
    const values = evaluateAll(args, data, depth, budget);
    if (values.length < 2) return false;
    for (let index = 1; index < values.length; index += 1) {
      if (!test(values[index - 1], values[index])) return false;
    }
    return true;
  };
}

// Texts compare as texts, anything else as numbers; a value that reads as no number compares false.
function greater(a: unknown, b: unknown): boolean {
  if (typeof a === "string" && typeof b === "string") return a > b;
  return toNumber(a) > toNumber(b);
}

function greaterOrEqual(a: unknown, b: unknown): boolean {
  if (typeof a === "string" && typeof b === "string") return a >= b;
  return toNumber(a) >= toNumber(b);
}

function less(a: unknown, b: unknown): boolean {
  if (typeof a === "string" && typeof b === "string") return a < b;
  return toNumber(a) < toNumber(b);
}

function lessOrEqual(a: unknown, b: unknown): boolean {
  if (typeof a === "string" && typeof b === "string") return a <= b;
  return toNumber(a) <= toNumber(b);
}

function extreme(pick: (a: number, b: number) => number, start: number): Operator {
  return (args, data, depth, budget) => {
    let result = start;
    for (const value of evaluateAll(args, data, depth, budget)) {
      const number = toNumber(value);
      if (Number.isNaN(number)) return Number.NaN;
      result = pick(result, number);
    }
    return result;
  };
}

/** `/` and `%`: exactly two arguments are evaluated; 0 when the second is 0. */
function divide(apply: (a: number, b: number) => number): Operator {
  return (args, data, depth, budget) => {
    const a = toNumber(evaluate(args[0], data, depth, budget));
    const b = toNumber(evaluate(args[1], data, depth, budget));
    return b === 0 ? 0 : apply(a, b);
  };
}

/** An operation on a list; `step` runs the rule with an element as the data, a step of the budget. */
function eachItem(
  whenNotList: unknown,
  onList: (list: unknown[], step: (item: unknown) => unknown, budget: RuleBudget) => unknown,
): Operator {
  return (args, data, depth, budget) => {
    const list = evaluate(args[0], data, depth, budget);
    if (!Array.isArray(list)) return whenNotList;
    const rule = args[1];
    return onList(
      list,
      (item) => {
        budget.step();
        return evaluate(rule, item, depth, budget);
      },
      budget,
    );
  };
}

function substr(args: unknown[], data: unknown, depth: number, budget: RuleBudget): string {
  const textArg = evaluate(args[0], data, depth, budget);
  const startArg = evaluate(args[1], data, depth, budget);
  const lengthArg = evaluate(args[2], data, depth, budget);
  const text = textOf(textArg, budget);
  const startNumber = startArg === null || startArg === undefined ? 0 : toNumber(startArg);
  const start = Number.isNaN(startNumber) ? 0 : Math.trunc(startNumber);
  const lengthNumber = toNumber(lengthArg);
  let result: string;
  if (Number.isNaN(lengthNumber)) {
    result = text.slice(start < 0 ? Math.max(0, text.length + start) : start);
  } else {
    const from = start < 0 ? Math.max(0, text.length + start) : start;
    const length = Math.trunc(lengthNumber);
    if (length < 0) {
      const end = text.length + length;
      result = end > from ? text.slice(from, end) : "";
    } else {
      result = text.slice(from, from + length);
    }
  }
  budget.grow(result.length);
  return result;
}

function readVar(args: unknown[], data: unknown, depth: number, budget: RuleBudget): unknown {
  const path = evaluate(args[0], data, depth, budget);
  const fallback = args.length > 1 ? evaluate(args[1], data, depth, budget) : undefined;
  return readPath(data, path, fallback, budget);
}

const OPERATORS = new Map<string, Operator>([
  ["var", readVar],
  [
    "missing",
    (args, data, depth, budget) => missingPaths(evaluateAll(args, data, depth, budget), data, budget),
  ],
  [
    "missing_some",
    (args, data, depth, budget) => {
      const minimumValue = evaluate(args[0], data, depth, budget);
      // Only null reads as 0: an absent minimum is no number, so nothing is ever enough.
      const minimum = minimumValue === null ? 0 : toNumber(minimumValue);
      const listValue = evaluate(args[1], data, depth, budget);
      const paths = Array.isArray(listValue) ? listValue : listValue === undefined ? [] : [listValue];
      const missing = missingPaths(paths, data, budget);
      return paths.length - missing.length >= minimum ? [] : missing;
    },
  ],
  ["if", chooseBranch],
  ["?:", chooseBranch],
  [
    "==",
    (args, data, depth, budget) => {
      const left = evaluate(args[0], data, depth, budget);
      return looseEquals(left, evaluate(args[1], data, depth, budget), budget);
    },
  ],
  [
    "!=",
    (args, data, depth, budget) => {
      const left = evaluate(args[0], data, depth, budget);
      return !looseEquals(left, evaluate(args[1], data, depth, budget), budget);
    },
  ],
  [
    "===",
    (args, data, depth, budget) =>
      evaluate(args[0], data, depth, budget) === evaluate(args[1], data, depth, budget),
  ],
  [
    "!==",
    (args, data, depth, budget) =>
      evaluate(args[0], data, depth, budget) !== evaluate(args[1], data, depth, budget),
  ],
  ["!", (args, data, depth, budget) => !isTruthy(evaluate(args[0], data, depth, budget))],
  ["!!", (args, data, depth, budget) => isTruthy(evaluate(args[0], data, depth, budget))],
  [
    "and",
    (args, data, depth, budget) => {
      let value: unknown = null;
      for (let index = 0; index < args.length; index += 1) {
        value = evaluate(args[index], data, depth, budget);
        if (!isTruthy(value)) return value;
      }
      return value;
    },
  ],
  [
    "or",
    (args, data, depth, budget) => {
      let value: unknown = null;
      for (let index = 0; index < args.length; index += 1) {
        value = evaluate(args[index], data, depth, budget);
        if (isTruthy(value)) return value;
      }
      return value;
    },
  ],
  [">", compareAdjacent(greater)],
  [">=", compareAdjacent(greaterOrEqual)],
  ["<", compareAdjacent(less)],
  ["<=", compareAdjacent(lessOrEqual)],
  [
    "+",
    (args, data, depth, budget) => {
      const values = evaluateAll(args, data, depth, budget);
      let sum = 0;
      for (let index = 0; index < values.length; index += 1) sum += toNumber(values[index]);
      return sum;
    },
  ],
  [
    "-",
    (args, data, depth, budget) => {
      const values = evaluateAll(args, data, depth, budget);
      if (values.length === 0) return 0;
      if (values.length === 1) return -toNumber(values[0]);
      return toNumber(values[0]) - toNumber(values[1]);
    },
  ],
  [
    "*",
    (args, data, depth, budget) => {
      const values = evaluateAll(args, data, depth, budget);
      let product = 1;
      for (let index = 0; index < values.length; index += 1) product *= toNumber(values[index]);
      return product;
    },
  ],
  ["/", divide((a, b) => a / b)],
  ["%", divide((a, b) => a % b)],
  ["min", extreme(Math.min, Number.POSITIVE_INFINITY)],
  ["max", extreme(Math.max, Number.NEGATIVE_INFINITY)],
  [
    "cat",
    (args, data, depth, budget) => {
      let text = "";
      for (const value of evaluateAll(args, data, depth, budget))
        text = appendText(text, value, budget.room());
      budget.grow(text.length);
      return text;
    },
  ],
  ["substr", substr],
  [
    "in",
    (args, data, depth, budget) => {
      const needle = evaluate(args[0], data, depth, budget);
      const haystack = evaluate(args[1], data, depth, budget);
      if (typeof haystack === "string") return haystack.includes(textOf(needle, budget));
      if (Array.isArray(haystack)) {
        for (let index = 0; index < haystack.length; index += 1) {
          budget.step();
          if (looseEquals(haystack[index], needle, budget)) return true;
        }
      }
      return false;
    },
  ],
  [
    "matches",
    (args, data, depth, budget) => {
      const subject = evaluate(args[0], data, depth, budget);
      const pattern = evaluate(args[1], data, depth, budget);
      return patternMatches(textOf(pattern, budget), textOf(subject, budget));
    },
  ],
  [
    "map",
    eachItem([], (list, step, budget) => {
      budget.grow(list.length);
      const mapped: unknown[] = [];
      for (let index = 0; index < list.length; index += 1) mapped.push(step(list[index]));
      return mapped;
    }),
  ],
  [
    "filter",
    eachItem([], (list, step, budget) => {
      const kept: unknown[] = [];
      for (let index = 0; index < list.length; index += 1) {
        if (isTruthy(step(list[index]))) kept.push(list[index]);
      }
      budget.grow(kept.length);
      return kept;
    }),
  ],
  [
    "reduce",
    (args, data, depth, budget) => {
      const list = evaluate(args[0], data, depth, budget);
      let accumulator = evaluate(args[2], data, depth, budget);
      if (!Array.isArray(list)) return accumulator;
      const rule = args[1];
      for (let index = 0; index < list.length; index += 1) {
        budget.step();
        accumulator = evaluate(rule, { current: list[index] as unknown, accumulator }, depth, budget);
      }
      return accumulator;
    },
  ],
  [
    "all",
    eachItem(false, (list, step) => {
      if (list.length === 0) return false;
      for (let index = 0; index < list.length; index += 1) if (!isTruthy(step(list[index]))) return false;
      return true;
    }),
  ],
  [
    "some",
    eachItem(false, (list, step) => {
      for (let index = 0; index < list.length; index += 1) if (isTruthy(step(list[index]))) return true;
      return false;
    }),
  ],
  [
    "none",
    eachItem(true, (list, step) => {
      for (let index = 0; index < list.length; index += 1) if (isTruthy(step(list[index]))) return false;
      return true;
    }),
  ],
  [
    "merge",
    (args, data, depth, budget) => {
      const values = evaluateAll(args, data, depth, budget);
      let size = 0;
      for (const value of values) {
        if (Array.isArray(value)) {
          budget.step(value.length);
          size += value.length;
        } else {
          size += 1;
        }
      }
      budget.grow(size);
      const merged: unknown[] = [];
      for (const value of values) {
        if (Array.isArray(value)) for (const item of value) merged.push(item);
        else merged.push(value);
      }
      return merged;
    },
  ],
]);

function chooseBranch(args: unknown[], data: unknown, depth: number, budget: RuleBudget): unknown {
  let index = 0;
  for (; index + 1 < args.length; index += 2) {
    if (isTruthy(evaluate(args[index], data, depth, budget)))
      return evaluate(args[index + 1], data, depth, budget);
  }
  return index < args.length ? evaluate(args[index], data, depth, budget) : null;
}
