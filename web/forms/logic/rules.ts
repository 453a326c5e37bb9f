// The condition language of forms: JSONLogic values, with this system's own equality and number rules.
// Evaluation never throws on data; a rule nested past MAX_RULE_DEPTH gives null as a whole.
import { MAX_RULE_DEPTH, RuleDepthError, isTruthy, looseEquals, toNumber, toText } from "./values";

type Operator = (args: unknown[], data: unknown, depth: number) => unknown;

export type RuleOutcome = { ok: true; value: unknown } | { ok: false };

/** Evaluates a rule and says whether it could be evaluated at all (it fails only when nested too deep). */
export function tryEvaluateRule(rule: unknown, data: unknown): RuleOutcome {
  try {
    return { ok: true, value: evaluate(rule, data, 0) };
  } catch (error) {
    if (error instanceof RuleDepthError || error instanceof RangeError) return { ok: false };
    throw error;
  }
}

export function evaluateRule(rule: unknown, data: unknown): unknown {
  try {
    return evaluate(rule, data, 0);
  } catch (error) {
    if (error instanceof RuleDepthError || error instanceof RangeError) return null;
    throw error;
  }
}

export function evaluateCondition(rule: unknown, data: unknown): boolean {
  return isTruthy(evaluateRule(rule, data));
}

/** Looks a dotted path up in the data; numeric segments address list elements. */
export function lookupPath(data: unknown, path: unknown, fallback: unknown): unknown {
  if (path === null || path === undefined) return data;
  const text = typeof path === "string" ? path : toText(path);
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

function evaluate(rule: unknown, data: unknown, depth: number): unknown {
  if (depth > MAX_RULE_DEPTH) throw new RuleDepthError();
  if (typeof rule !== "object" || rule === null) return rule;
  if (Array.isArray(rule)) {
    const values: unknown[] = [];
    for (let index = 0; index < rule.length; index += 1) {
      values.push(evaluate(rule[index], data, depth + 1));
    }
    return values;
  }
  const keys = Object.keys(rule);
  if (keys.length !== 1) return rule;
  const name = keys[0] ?? "";
  const operator = OPERATORS.get(name);
  if (operator === undefined) return false;
  const raw = (rule as Record<string, unknown>)[name];
  if (Array.isArray(raw)) return operator(raw, data, depth + 1);
  // The commonest single argument: a path read, done without wrapping it in a list.
  if (operator === readVar) return lookupPath(data, evaluate(raw, data, depth + 1), undefined);
  return operator([raw], data, depth + 1);
}

function evaluateAll(args: unknown[], data: unknown, depth: number): unknown[] {
  const values: unknown[] = [];
  for (let index = 0; index < args.length; index += 1) values.push(evaluate(args[index], data, depth));
  return values;
}

function missingPaths(paths: unknown[], data: unknown): string[] {
  const missing: string[] = [];
  for (const path of paths) {
    const key = toText(path);
    const value = lookupPath(data, key, undefined);
    if (value === null || value === undefined || value === "") missing.push(key);
  }
  return missing;
}

type Comparison = (a: unknown, b: unknown) => boolean;

function compareAdjacent(test: Comparison): Operator {
  return (args, data, depth) => {
    if (args.length === 2) return test(evaluate(args[0], data, depth), evaluate(args[1], data, depth));
    const values = evaluateAll(args, data, depth);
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
  return (args, data, depth) => {
    let result = start;
    for (const value of evaluateAll(args, data, depth)) {
      const number = toNumber(value);
      if (Number.isNaN(number)) return Number.NaN;
      result = pick(result, number);
    }
    return result;
  };
}

function listOperator(
  whenNotList: (args: unknown[], data: unknown, depth: number) => unknown,
  onList: (list: unknown[], rule: unknown, depth: number) => unknown,
): Operator {
  return (args, data, depth) => {
    const list = evaluate(args[0], data, depth);
    if (!Array.isArray(list)) return whenNotList(args, data, depth);
    return onList(list, args[1], depth);
  };
}

function substr(args: unknown[], data: unknown, depth: number): string {
  const [textArg, startArg, lengthArg] = evaluateAll(args, data, depth);
  const text = toText(textArg);
  const startNumber = startArg === null || startArg === undefined ? 0 : toNumber(startArg);
  const start = Number.isNaN(startNumber) ? 0 : Math.trunc(startNumber);
  const lengthNumber = args.length < 3 ? Number.NaN : toNumber(lengthArg);
  if (Number.isNaN(lengthNumber)) {
    return text.slice(start < 0 ? Math.max(0, text.length + start) : start);
  }
  const from = start < 0 ? Math.max(0, text.length + start) : start;
  const length = Math.trunc(lengthNumber);
  if (length < 0) {
    const end = text.length + length;
    return end > from ? text.slice(from, end) : "";
  }
  return text.slice(from, from + length);
}

function matches(text: string, pattern: string): boolean {
  try {
    return new RegExp(pattern).test(text);
  } catch {
    return false;
  }
}

function readVar(args: unknown[], data: unknown, depth: number): unknown {
  const path = evaluate(args[0], data, depth);
  const fallback = args.length > 1 ? evaluate(args[1], data, depth) : undefined;
  return lookupPath(data, path, fallback);
}

const OPERATORS = new Map<string, Operator>([
  ["var", readVar],
  ["missing", (args, data, depth) => missingPaths(evaluateAll(args, data, depth), data)],
  [
    "missing_some",
    (args, data, depth) => {
      const minimumValue = evaluate(args[0], data, depth);
      const minimum = minimumValue === null || minimumValue === undefined ? 0 : toNumber(minimumValue);
      const listValue = evaluate(args[1], data, depth);
      const paths = Array.isArray(listValue) ? listValue : listValue === undefined ? [] : [listValue];
      const missing = missingPaths(paths, data);
      return paths.length - missing.length >= minimum ? [] : missing;
    },
  ],
  ["if", chooseBranch],
  ["?:", chooseBranch],
  ["==", (args, data, depth) => looseEquals(evaluate(args[0], data, depth), evaluate(args[1], data, depth))],
  ["!=", (args, data, depth) => !looseEquals(evaluate(args[0], data, depth), evaluate(args[1], data, depth))],
  ["===", (args, data, depth) => evaluate(args[0], data, depth) === evaluate(args[1], data, depth)],
  ["!==", (args, data, depth) => evaluate(args[0], data, depth) !== evaluate(args[1], data, depth)],
  ["!", (args, data, depth) => !isTruthy(evaluate(args[0], data, depth))],
  ["!!", (args, data, depth) => isTruthy(evaluate(args[0], data, depth))],
  [
    "and",
    (args, data, depth) => {
      let value: unknown = null;
      for (let index = 0; index < args.length; index += 1) {
        value = evaluate(args[index], data, depth);
        if (!isTruthy(value)) return value;
      }
      return value;
    },
  ],
  [
    "or",
    (args, data, depth) => {
      let value: unknown = null;
      for (let index = 0; index < args.length; index += 1) {
        value = evaluate(args[index], data, depth);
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
    (args, data, depth) => {
      const values = evaluateAll(args, data, depth);
      let sum = 0;
      for (let index = 0; index < values.length; index += 1) sum += toNumber(values[index]);
      return sum;
    },
  ],
  [
    "-",
    (args, data, depth) => {
      const values = evaluateAll(args, data, depth);
      if (values.length === 0) return 0;
      if (values.length === 1) return -toNumber(values[0]);
      return toNumber(values[0]) - toNumber(values[1]);
    },
  ],
  [
    "*",
    (args, data, depth) => {
      const values = evaluateAll(args, data, depth);
      let product = 1;
      for (let index = 0; index < values.length; index += 1) product *= toNumber(values[index]);
      return product;
    },
  ],
  [
    "/",
    (args, data, depth) => {
      const [a, b] = evaluateAll(args, data, depth).map(toNumber);
      return b === 0 ? 0 : (a ?? Number.NaN) / (b ?? Number.NaN);
    },
  ],
  [
    "%",
    (args, data, depth) => {
      const [a, b] = evaluateAll(args, data, depth).map(toNumber);
      return b === 0 ? 0 : (a ?? Number.NaN) % (b ?? Number.NaN);
    },
  ],
  ["min", extreme(Math.min, Number.POSITIVE_INFINITY)],
  ["max", extreme(Math.max, Number.NEGATIVE_INFINITY)],
  [
    "cat",
    (args, data, depth) =>
      evaluateAll(args, data, depth)
        .map((value) => toText(value))
        .join(""),
  ],
  ["substr", substr],
  [
    "in",
    (args, data, depth) => {
      const needle = evaluate(args[0], data, depth);
      const haystack = evaluate(args[1], data, depth);
      if (typeof haystack === "string") return haystack.includes(toText(needle));
      if (Array.isArray(haystack)) {
        for (let index = 0; index < haystack.length; index += 1) {
          if (looseEquals(haystack[index], needle)) return true;
        }
      }
      return false;
    },
  ],
  [
    "matches",
    (args, data, depth) =>
      matches(toText(evaluate(args[0], data, depth)), toText(evaluate(args[1], data, depth))),
  ],
  [
    "map",
    listOperator(
      () => [],
      (list, rule, depth) => list.map((item) => evaluate(rule, item, depth)),
    ),
  ],
  [
    "filter",
    listOperator(
      () => [],
      (list, rule, depth) => list.filter((item) => isTruthy(evaluate(rule, item, depth))),
    ),
  ],
  [
    "reduce",
    (args, data, depth) => {
      const list = evaluate(args[0], data, depth);
      let accumulator = evaluate(args[2], data, depth);
      if (!Array.isArray(list)) return accumulator;
      const rule = args[1];
      for (let index = 0; index < list.length; index += 1) {
        accumulator = evaluate(rule, { current: list[index] as unknown, accumulator }, depth);
      }
      return accumulator;
    },
  ],
  [
    "all",
    listOperator(
      () => false,
      (list, rule, depth) => list.length > 0 && list.every((item) => isTruthy(evaluate(rule, item, depth))),
    ),
  ],
  [
    "some",
    listOperator(
      () => false,
      (list, rule, depth) => list.some((item) => isTruthy(evaluate(rule, item, depth))),
    ),
  ],
  [
    "none",
    listOperator(
      () => true,
      (list, rule, depth) => !list.some((item) => isTruthy(evaluate(rule, item, depth))),
    ),
  ],
  [
    "merge",
    (args, data, depth) => {
      const merged: unknown[] = [];
      for (const value of evaluateAll(args, data, depth)) {
        if (Array.isArray(value)) for (const item of value) merged.push(item);
        else merged.push(value);
      }
      return merged;
    },
  ],
]);

function chooseBranch(args: unknown[], data: unknown, depth: number): unknown {
  let index = 0;
  for (; index + 1 < args.length; index += 2) {
    if (isTruthy(evaluate(args[index], data, depth))) return evaluate(args[index + 1], data, depth);
  }
  return index < args.length ? evaluate(args[index], data, depth) : null;
}
