// Filter values of the modelling lists as the server takes them: trimmed texts and known choices only.

import { type Query } from "../../core";

/** A trimmed text filter, or nothing. */
export function textFilter(value: string | undefined): string | undefined {
  const trimmed = value?.trim() ?? "";
  return trimmed === "" ? undefined : trimmed;
}

/** A list filter whose value is sent only when it is one of the known choices. */
export function choiceFilter(value: string | undefined, choices: readonly string[]): string | undefined {
  return value !== undefined && choices.includes(value) ? value : undefined;
}

/** Filters of "Situação" on categories and templates: only "true" and "false" go to the server. */
export const ACTIVE_CHOICES = [
  { id: "true", name: "Ativa" },
  { id: "false", name: "Inativa" },
] as const;

export function activeFilter(value: string | undefined): string | undefined {
  return choiceFilter(
    value,
    ACTIVE_CHOICES.map((choice) => choice.id),
  );
}

/** Drops absent members, so a query holds only what is sent. */
export function compactQuery(query: Record<string, string | undefined>): Query {
  const result: Record<string, string> = {};
  for (const [key, value] of Object.entries(query)) {
    if (value !== undefined) {
      result[key] = value;
    }
  }
  return result;
}
