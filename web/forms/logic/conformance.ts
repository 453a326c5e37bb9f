// Reads the shared case tables; used by the tests of this folder only.

const SPECIALS: Record<string, unknown> = {
  NaN: Number.NaN,
  undefined: undefined,
  Infinity: Number.POSITIVE_INFINITY,
  "-Infinity": Number.NEGATIVE_INFINITY,
};

/** Turns the tables' `{ "$special": name }` wrappers into the values they stand for. */
export function fromTable(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(fromTable);
  if (typeof value === "object" && value !== null) {
    const entries = Object.entries(value);
    const [first] = entries;
    if (
      entries.length === 1 &&
      first !== undefined &&
      first[0] === "$special" &&
      typeof first[1] === "string"
    ) {
      if (!Object.hasOwn(SPECIALS, first[1])) throw new Error(`unknown special value ${first[1]}`);
      return SPECIALS[first[1]];
    }
    return Object.fromEntries(entries.map(([key, item]) => [key, fromTable(item)]));
  }
  return value;
}

/** The tables make no difference between 0 and -0. */
export function comparable(value: unknown): unknown {
  if (Object.is(value, -0)) return 0;
  if (Array.isArray(value)) return value.map(comparable);
  if (typeof value === "object" && value !== null) {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, comparable(item)]));
  }
  return value;
}

/** Every JSON file of a table folder, by file name, parsed as text so keys such as `__proto__` stay keys. */
export function tableFiles(files: Record<string, string>): [string, unknown][] {
  return Object.entries(files).map(([path, text]) => [
    path.slice(path.lastIndexOf("/") + 1),
    JSON.parse(text),
  ]);
}
