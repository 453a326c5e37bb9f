// Coercions shared by the flow normalisers. Each accepts any value and never throws.

import { isRecord, sortKeysDeep } from "../../core";

export {
  finiteNumber,
  isRecord,
  listOf,
  nonEmptyText,
  oneOf,
  recordOf,
  sortKeysDeep,
  textOf,
  trimmedOrAbsent,
  truncate,
} from "../../core";

// JSON.stringify yields undefined for undefined, functions and symbols, whatever its declared type says.
const stringifyOrUndefined = JSON.stringify as (value: unknown) => string | undefined;

/**
 * A JSON copy of a value: functions, undefined members and non-finite numbers go the way JSON sends them.
 * Values JSON cannot write at all (undefined, a function, a cycle, a bigint) come back as undefined.
 */
export function jsonCopy(value: unknown): unknown {
  try {
    // JSON.stringify yields undefined for values JSON has no text for, whatever its declared type says.
    const text = stringifyOrUndefined(value);
    return text === undefined ? undefined : (JSON.parse(text) as unknown);
  } catch {
    return undefined;
  }
}

/** A JSON copy of a plain object, or undefined when the value is not one. */
export function jsonRecordCopy(value: unknown): Record<string, unknown> | undefined {
  if (!isRecord(value)) {
    return undefined;
  }
  const copy = jsonCopy(value);
  return isRecord(copy) ? copy : {};
}

/** The JSON text of a value, or "" when JSON has no text for it. */
export function jsonText(value: unknown): string {
  try {
    return stringifyOrUndefined(value) ?? "";
  } catch {
    return "";
  }
}

/** Freezes a JSON value and everything inside it; returns the same value. */
export function deepFreeze<T>(value: T): T {
  if (typeof value === "object" && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const member of Object.values(value)) {
      deepFreeze(member);
    }
  }
  return value;
}

/** Equality of two JSON values with object keys compared regardless of their order. */
export function sameJson(left: unknown, right: unknown): boolean {
  return JSON.stringify(sortKeysDeep(left)) === JSON.stringify(sortKeysDeep(right));
}
