// Option lists for pickers: local filtering and the shared "/{resource}/options" search.

import { apiRequest } from "../core/api";
import type { RequestFunction } from "./loader";
import { type Option, normalizeOptions } from "./normalize";

/** Lower case without accents, so "joao" finds "João". */
export function searchKey(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().trim();
}

/** The options whose name holds every word of the query, in their original order. */
export function filterOptions(options: readonly Option[], query: string): Option[] {
  const words = searchKey(query)
    .split(/\s+/)
    .filter((word) => word !== "");
  if (words.length === 0) {
    return [...options];
  }
  return options.filter((option) => {
    const name = searchKey(option.name);
    return words.every((word) => name.includes(word));
  });
}

/** GET "/{resource}/options" with the search text; a refusal there must not leave the screen. */
export async function fetchOptions(
  resource: string,
  query: string,
  signal: AbortSignal,
  request: RequestFunction = apiRequest,
): Promise<Option[]> {
  const answer = await request(`/${resource}/options`, {
    query: { q: query.trim() },
    signal,
    silentForbidden: true,
  });
  return normalizeOptions(answer);
}
