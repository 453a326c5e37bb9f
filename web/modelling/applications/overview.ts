// The overview's shortcut cards: which version the form and flow cards open, and what their badge says.

import { type AppVersion, versionStatusLabel } from "../../forms";

export interface ShortcutState {
  /** "Versão {n} · Rascunho", "Versão {n} · {status}" or "Sem versão". */
  readonly badge: string;
  /** The first draft of the list: the card opens it for editing. */
  readonly draft: AppVersion | null;
  /** Without a draft: the first version, base of a new draft and target of "Visualizar". */
  readonly first: AppVersion | null;
}

export function shortcutState(versions: readonly AppVersion[]): ShortcutState {
  const draft = versions.find((version) => version.status === "draft") ?? null;
  const first = versions[0] ?? null;
  let badge = "Sem versão";
  if (draft !== null) {
    badge = `Versão ${String(draft.number)} · Rascunho`;
  } else if (first !== null) {
    badge = `Versão ${String(first.number)} · ${versionStatusLabel(first.status)}`;
  }
  return { badge, draft, first };
}

export function publishedCountText(count: number): string {
  return `${String(count)} ${count === 1 ? "publicada" : "publicadas"}`;
}
