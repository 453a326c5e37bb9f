// A labelled CardGrid is a list; the cards inside it find that out here and become its items.

import { getContext, setContext } from "svelte";

const KEY = Symbol("card-grid-list");

export function markCardList(isList: () => boolean): void {
  setContext(KEY, isList);
}

/** Call while the card initialises; the answer follows the grid's label. */
export function inCardList(): () => boolean {
  const isList = getContext<(() => boolean) | undefined>(KEY);
  return () => isList?.() ?? false;
}
