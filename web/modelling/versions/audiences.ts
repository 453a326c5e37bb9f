// Who may start requests on a version: the display texts and the editing rules of the audience list.

import { type Audience, type AudienceType } from "./model";
import { type NamedRef } from "../applications/model";

const TYPE_LABELS: Readonly<Record<Exclude<AudienceType, "all">, string>> = {
  user: "Pessoa",
  team: "Equipe",
  role: "Função",
  group: "Grupo",
};

export const EVERYONE_TEXT = "Todas as pessoas";
export const NO_AUDIENCE_TEXT = "Nenhum público configurado";

export function audienceText(audience: Audience): string {
  if (audience.type === "all") {
    return EVERYONE_TEXT;
  }
  const label = TYPE_LABELS[audience.type];
  const detail = audience.name ?? audience.id ?? "";
  return detail === "" ? label : `${label} · ${detail}`;
}

export function audiencesText(audiences: readonly Audience[]): string {
  return audiences.length === 0 ? NO_AUDIENCE_TEXT : audiences.map(audienceText).join(", ");
}

function sameAudience(left: Audience, right: Audience): boolean {
  return left.type === right.type && (left.id ?? "") === (right.id ?? "");
}

/**
 * Everyone replaces the whole list; anyone else is appended once and takes the place of everyone, since a
 * named audience next to "all" would mean nothing.
 */
export function addAudience(list: readonly Audience[], audience: Audience): Audience[] {
  if (audience.type === "all") {
    return [{ type: "all" }];
  }
  if (list.some((entry) => sameAudience(entry, audience))) {
    return [...list];
  }
  return [...list.filter((entry) => entry.type !== "all"), audience];
}

export function removeAudience(list: readonly Audience[], index: number): Audience[] {
  return list.filter((_, position) => position !== index);
}

export type WrittenAudience = { type: "all" } | { type: Exclude<AudienceType, "all">; id: string };

export function audiencesBody(list: readonly Audience[]): WrittenAudience[] {
  return list.map((audience) =>
    audience.type === "all" ? { type: "all" } : { type: audience.type, id: audience.id ?? "" },
  );
}

/** Audiences the server sent without a name take it from the loaded options of their type. */
export function nameAudiences(
  list: readonly Audience[],
  options: Partial<Record<AudienceType, readonly NamedRef[]>>,
): Audience[] {
  return list.map((audience) => {
    if (audience.type === "all" || audience.name !== undefined || audience.id === undefined) {
      return audience;
    }
    const found = options[audience.type]?.find((option) => option.id === audience.id);
    return found === undefined || found.name === "" ? audience : { ...audience, name: found.name };
  });
}

/** The types of the picker: everyone, then each type whose option list loaded. */
export const AUDIENCE_PICKER_LABELS: Readonly<Record<AudienceType, string>> = {
  all: EVERYONE_TEXT,
  user: "Pessoa",
  team: "Equipe",
  role: "Função",
  group: "Grupo de acesso",
};

export function pickerTypes(loaded: Partial<Record<AudienceType, unknown>>): AudienceType[] {
  const types: AudienceType[] = ["all"];
  for (const type of ["user", "team", "role", "group"] as const) {
    if (loaded[type] !== undefined) {
      types.push(type);
    }
  }
  return types;
}

export const GROUPS_UNAVAILABLE =
  "Os grupos de acesso exigem permissão de administração e não puderam ser carregados.";
export const SOME_OPTIONS_UNAVAILABLE =
  "Algumas opções de público não puderam ser carregadas. Você ainda pode editar os públicos já disponíveis.";

/** The warning above the picker when some option lists failed, or null when all of them loaded. */
export function optionsWarning(failed: readonly AudienceType[]): string | null {
  if (failed.length === 0) {
    return null;
  }
  return failed.includes("group") ? GROUPS_UNAVAILABLE : SOME_OPTIONS_UNAVAILABLE;
}
