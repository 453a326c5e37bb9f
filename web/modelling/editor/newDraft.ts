// The new-draft dialog opened from a read-only flow: what it starts with and what it sends.

import type { NewVersionInput } from "../../forms";

export const NEW_DRAFT_MAX_LENGTH = 240;
export const BLANK_DRAFT_DESCRIPTION = "Nova versão rascunho";

export interface DraftBase {
  id: string;
  number: number;
}

/** The description the dialog opens with. */
export function initialDraftDescription(base: DraftBase | null): string {
  return base === null ? "Rascunho inicial" : `Baseada na versão ${String(base.number)}`;
}

/** The sentence about what is copied, or null without a base. */
export function draftCopyNotice(base: DraftBase | null): string | null {
  return base === null
    ? null
    : `Os campos e grupos da Versão ${String(base.number)} serão copiados preservando todos os identificadores.`;
}

/** The request body: a blank description becomes the standard one, the base only when there is one. */
export function newDraftInput(description: string, base: DraftBase | null): NewVersionInput {
  const text = description.trim();
  const input: NewVersionInput = { changeDescription: text === "" ? BLANK_DRAFT_DESCRIPTION : text };
  if (base !== null && base.id.trim() !== "") {
    input.basedOnVersionId = base.id;
  }
  return input;
}

export function draftCreatedNotice(number: number): string {
  return `Versão ${String(number)} criada em rascunho`;
}
