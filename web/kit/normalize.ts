// Normalisers for the small shapes every screen reads from the server.

export interface Option {
  readonly id: string;
  readonly name: string;
}

export function asText(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export function normalizeOption(value: unknown): Option {
  if (typeof value !== "object" || value === null) {
    return { id: "", name: "" };
  }
  const record = value as Record<string, unknown>;
  return { id: asText(record["id"]), name: asText(record["name"]) };
}

export function normalizeOptions(list: unknown): Option[] {
  return Array.isArray(list) ? list.map(normalizeOption) : [];
}
