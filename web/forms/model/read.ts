// Coercions shared by the normalisers. Each accepts any value and never throws.

export {
  finiteNumber,
  idOf,
  isRecord,
  listOf,
  nonEmptyText,
  oneOf,
  positiveInteger,
  recordOf,
  shallowCopy,
  textOf,
  trimmedOrAbsent,
  truncate,
} from "../../core";

/** Truthiness as the rule language reads it: empty texts, lists and objects are false. */
export function truthy(value: unknown): boolean {
  if (value === null || value === undefined || value === false) {
    return false;
  }
  if (typeof value === "number") {
    return value !== 0 && !Number.isNaN(value);
  }
  if (typeof value === "string" || Array.isArray(value)) {
    return value.length > 0;
  }
  if (typeof value === "object") {
    return Object.keys(value).length > 0;
  }
  return true;
}
