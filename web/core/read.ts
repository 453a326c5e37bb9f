// Coercions every normaliser of the page builds on. Each accepts any value and never throws.

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function recordOf(value: unknown): Record<string, unknown> {
  return isRecord(value) ? value : {};
}

export function textOf(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** A trimmed text, or undefined when blank or not a text. */
export function trimmedOrAbsent(value: unknown): string | undefined {
  if (typeof value !== "string") {
    return undefined;
  }
  const trimmed = value.trim();
  return trimmed === "" ? undefined : trimmed;
}

export function nonEmptyText(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

/** Ids come as texts or numbers; anything else is no id. */
export function idOf(value: unknown): string {
  if (typeof value === "string") {
    return value;
  }
  return typeof value === "number" && Number.isFinite(value) ? String(value) : "";
}

export function finiteNumber(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

/** Truncation that never yields negative zero, which JSON cannot tell from zero anyway. */
export function truncate(value: number): number {
  return Math.trunc(value) + 0;
}

/** A finite number that truncates to at least 1, else undefined. */
export function positiveInteger(value: unknown): number | undefined {
  const number = finiteNumber(value);
  if (number === undefined) {
    return undefined;
  }
  const whole = truncate(number);
  return whole >= 1 ? whole : undefined;
}

export function listOf(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

export function shallowCopy(value: unknown): Record<string, unknown> {
  return isRecord(value) ? { ...value } : {};
}

export function oneOf<T extends string>(values: readonly T[], value: unknown, fallback: T): T {
  return typeof value === "string" && (values as readonly string[]).includes(value) ? (value as T) : fallback;
}

/** Members in sorted key order at every depth, undefined members dropped; lists keep their order. */
export function sortKeysDeep(value: unknown): unknown {
  if (Array.isArray(value)) {
    return value.map((element: unknown) => (element === undefined ? null : sortKeysDeep(element)));
  }
  if (!isRecord(value)) {
    return value;
  }
  const sorted: Record<string, unknown> = {};
  for (const key of Object.keys(value).sort()) {
    const member = value[key];
    if (member !== undefined) {
      Object.defineProperty(sorted, key, { value: sortKeysDeep(member), enumerable: true, writable: true });
    }
  }
  return sorted;
}
