// The coercions the records of this folder share with the flow model, plus ids that may come as numbers.

export { isRecord, listOf, oneOf, recordOf, textOf, trimmedOrAbsent } from "../model/read";

/** Ids come as texts or numbers; anything else is no id. */
export function idOf(value: unknown): string {
  if (typeof value === "string") {
    return value;
  }
  return typeof value === "number" && Number.isFinite(value) ? String(value) : "";
}
