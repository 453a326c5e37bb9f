// Ids for new elements and connections. The random part keeps ids apart when two people edit the same draft.

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

export type RandomSource = () => number;

export interface TakenIds {
  has(id: string): boolean;
}

export const CONNECTION_ID_BASE = "conn";

function randomBase36(length: number, random: RandomSource): string {
  let text = "";
  for (let index = 0; index < length; index += 1) {
    const draw = random();
    const digit = Number.isFinite(draw) ? Math.floor(draw * BASE36.length) : 0;
    text += BASE36.charAt(Math.min(BASE36.length - 1, Math.max(0, digit)));
  }
  return text;
}

export function elementIdBase(kind: string): string {
  const base = kind.toLowerCase().replace(/[^a-z0-9_]/gu, "_");
  return base === "" ? "el" : base;
}

/**
 * `<base>_<counter>_<random>`: the counter starts at 1 and skips every taken `<base>_<counter>`, the four
 * random characters are drawn once, and the counter moves on again while the whole id is taken. `taken` holds
 * every element id and every connection id of the flow.
 */
export function generateElementId(kind: string, taken: TakenIds, random: RandomSource = Math.random): string {
  const base = elementIdBase(kind);
  let counter = 1;
  while (taken.has(`${base}_${String(counter)}`)) {
    counter += 1;
  }
  const suffix = randomBase36(4, random);
  while (taken.has(`${base}_${String(counter)}_${suffix}`)) {
    counter += 1;
  }
  return `${base}_${String(counter)}_${suffix}`;
}
