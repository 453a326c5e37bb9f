// Ids for items the builder adds. The random part keeps ids apart when two people add items to the same draft.

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

export type RandomSource = () => number;

export function randomBase36(length: number, random: RandomSource = Math.random): string {
  let text = "";
  for (let index = 0; index < length; index += 1) {
    const digit = Math.min(BASE36.length - 1, Math.max(0, Math.floor(random() * BASE36.length)));
    text += BASE36.charAt(digit);
  }
  return text;
}

export function idBase(text: string): string {
  const base = text.replace(/[^a-z0-9_]/giu, "_").toLowerCase();
  return base === "" ? "item" : base;
}

/**
 * `<base>_<counter>_<random>`: the counter starts after the existing items and skips any taken
 * `<base>_<counter>`; the random part is drawn once.
 */
export function generateFieldId(
  baseText: string,
  existing: readonly { readonly id: string }[],
  random: RandomSource = Math.random,
): string {
  const base = idBase(baseText);
  const taken = new Set(existing.map((item) => item.id));
  let counter = existing.length + 1;
  while (taken.has(`${base}_${String(counter)}`)) {
    counter += 1;
  }
  const suffix = randomBase36(4, random);
  while (taken.has(`${base}_${String(counter)}_${suffix}`)) {
    counter += 1;
  }
  return `${base}_${String(counter)}_${suffix}`;
}

export function newFieldId(
  type: string,
  fields: readonly { readonly id: string }[],
  random: RandomSource = Math.random,
): string {
  return generateFieldId(`campo_${type}`, fields, random);
}

export function newGroupId(
  groups: readonly { readonly id: string }[],
  random: RandomSource = Math.random,
): string {
  return generateFieldId("grupo", groups, random);
}

export function newGroupLabel(text: string): string {
  const label = text.trim();
  return label === "" ? "Novo grupo" : label;
}

export function newAutofillRuleId(ruleCount: number, random: RandomSource = Math.random): string {
  return `regra_${String(ruleCount + 1)}_${randomBase36(3, random)}`;
}
