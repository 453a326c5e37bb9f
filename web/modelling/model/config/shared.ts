// Helpers every element kind's reader and writer shares.

import { textOf } from "../read";
import type { ElementConfig } from "../types";

export type ConfigPatch = Record<string, unknown>;

export function configOf(config: ElementConfig | undefined): Readonly<Record<string, unknown>> {
  return config ?? {};
}

/** A text member, or the legacy member when the current one is empty or missing. */
export function withLegacy(
  source: Readonly<Record<string, unknown>>,
  key: string,
  legacy: string,
): string | undefined {
  const current = textOf(source[key]);
  if (current !== "") {
    return current;
  }
  const old = textOf(source[legacy]);
  return old === "" ? undefined : old;
}

export function optionalText(value: unknown): string | undefined {
  const text = textOf(value);
  return text === "" ? undefined : text;
}

/** Builds an object from entries so that keys such as "__proto__" stay ordinary members. */
export function objectFrom<T>(entries: Iterable<readonly [string, T]>): Record<string, T> {
  return Object.fromEntries(entries);
}
