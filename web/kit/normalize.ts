// Normalisers for the small shapes every screen reads from the server.

import { textOf } from "../core/read";

export interface Option {
  readonly id: string;
  readonly name: string;
}

export function normalizeOption(value: unknown): Option {
  if (typeof value !== "object" || value === null) {
    return { id: "", name: "" };
  }
  const record = value as Record<string, unknown>;
  return { id: textOf(record["id"]), name: textOf(record["name"]) };
}

export function normalizeOptions(list: unknown): Option[] {
  return Array.isArray(list) ? list.map(normalizeOption) : [];
}
