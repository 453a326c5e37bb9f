// The flow editor's rules as plain functions: texts of the header and banners, where palette elements go,
// which shortcut a key press means, the palette's order, element labels and the validation filter.

import { versionStatusLabel, type AppVersion } from "../../forms";
import { type Application } from "../applications/model";
import { GRID_SIZE } from "../canvas/snap";
import {
  CATEGORY_LABELS,
  categoryOf,
  kindLabel,
  type ElementCategory,
  type ElementTypeInfo,
  type GraphRepair,
  type IssueSeverity,
  type ValidationIssue,
} from "../model";

export const LOAD_FAILED = "Não foi possível carregar o editor de fluxo.";
export const VERSION_MISSING = "Versão não encontrada.";
export const SAVE_FAILED = "Não foi possível salvar o fluxo agora.";
export const RELOAD_FAILED = "Não foi possível recarregar a revisão.";
export const STEP_SAVE_FAILED = "Não foi possível salvar as regras da etapa.";
export const SAVED_NOTICE = "Fluxo salvo";
export const RELOADED_NOTICE = "Última revisão recarregada";
export const STEP_SAVED_NOTICE = "Regras da etapa salvas";
export const NAME_REQUIRED = "Informe um nome para o elemento.";
export const NAME_MAX_LENGTH = 120;
export const LEAVE_TITLE = "Alterações não salvas";
export const LEAVE_MESSAGE =
  "Existem alterações no fluxo que ainda não foram salvas. Deseja sair e descartar essas alterações?";
export const EMPTY_SELECTION_HINT =
  "Selecione um elemento ou conexão para inspecionar, renomear ou remover. Arraste o conector à direita de um elemento (ou clique nele e depois no destino) para criar uma conexão.";
/** Below this window width the properties live in a bottom sheet and the palette in a dialog. */
export const NARROW_BREAKPOINT = 768;

/** The few fields of an application the editor shows. */
export type ApplicationHeader = Pick<Application, "id" | "code" | "name">;

export function versionBadge(version: Pick<AppVersion, "number" | "status">, readOnly: boolean): string {
  const badge = `Versão ${String(version.number)} · ${versionStatusLabel(version.status)}`;
  return readOnly ? `${badge} (somente leitura)` : badge;
}

/** An application without a code shows no empty parentheses. */
export function headerLine(application: ApplicationHeader, revision: number): string {
  const code = application.code.trim() === "" ? "" : ` (${application.code})`;
  return `${application.name}${code} · Revisão ${String(revision)}`;
}

export function readOnlyBanner(status: string): string {
  return `Esta versão está ${versionStatusLabel(status).toLowerCase()} e é somente leitura. Para alterar o fluxo, crie uma nova versão em rascunho ou importe um arquivo BPMN.`;
}

/** A flow can be edited only by a holder of `model` for the application, and only while it is a draft. */
export function isEditable(canModel: boolean, status: string | undefined): boolean {
  return canModel && status === "draft";
}

/**
 * Where a palette element goes: 80 screen pixels inside the visible top-left corner, in a grid of four
 * columns by the number of elements already there, never above or left of 40 units.
 */
export function palettePosition(
  count: number,
  viewport: { zoom: number; panX: number; panY: number },
): { x: number; y: number } {
  const zoom = viewport.zoom > 0 && Number.isFinite(viewport.zoom) ? viewport.zoom : 1;
  return {
    x: Math.max(40, Math.round((80 - viewport.panX) / zoom) + (count % 4) * 180),
    y: Math.max(40, Math.round((80 - viewport.panY) / zoom) + Math.floor(count / 4) * 120),
  };
}

export type EditorShortcut = "save" | "undo" | "redo" | "delete";

/** The parts of a key press the shortcuts read; a KeyboardEvent fits. */
export interface ShortcutKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey?: boolean;
}

export interface ShortcutContext {
  editable: boolean;
  /** The rename, import or new-draft dialog, or the narrow-screen properties sheet. */
  dialogOpen: boolean;
  /** The key went to a text input, text area, select, editable element or an open modal dialog. */
  fromTextOrModal: boolean;
  hasSelection: boolean;
}

/** The shortcut a key press means here, or null. Saving is claimed everywhere; the others only on the canvas's page. */
export function editorShortcut(event: ShortcutKey, context: ShortcutContext): EditorShortcut | null {
  const command = event.ctrlKey || event.metaKey;
  const key = event.key.toLowerCase();
  if (command && key === "s") {
    return "save";
  }
  if (!context.editable || context.dialogOpen || context.fromTextOrModal) {
    return null;
  }
  if (command && key === "z") {
    return event.shiftKey ? "redo" : "undo";
  }
  if (command && key === "y") {
    return "redo";
  }
  if (!command && (event.key === "Delete" || event.key === "Backspace") && context.hasSelection) {
    return "delete";
  }
  return null;
}

/** Whether an event target is somewhere a key press belongs to text editing or to an open dialog. */
export function isTextOrModalTarget(target: unknown): boolean {
  if (typeof Element === "undefined" || !(target instanceof Element)) {
    return false;
  }
  if (target.closest('[role="dialog"][aria-modal="true"]') !== null) {
    return true;
  }
  const tag = target.tagName.toLowerCase();
  if (tag === "textarea" || tag === "select") {
    return true;
  }
  if (tag === "input") {
    const type = (target.getAttribute("type") ?? "text").toLowerCase();
    return !["button", "checkbox", "radio", "submit", "reset", "range", "color", "file"].includes(type);
  }
  return target instanceof HTMLElement && target.isContentEditable;
}

/** Arrow keys move the selected element one grid step, five with Shift; null for any other key. */
export function nudgeFor(key: string, shift: boolean): { dx: number; dy: number } | null {
  const step = shift ? GRID_SIZE * 5 : GRID_SIZE;
  switch (key) {
    case "ArrowLeft":
      return { dx: -step, dy: 0 };
    case "ArrowRight":
      return { dx: step, dy: 0 };
    case "ArrowUp":
      return { dx: 0, dy: -step };
    case "ArrowDown":
      return { dx: 0, dy: step };
    default:
      return null;
  }
}

/** The palette's kinds that come first, in this order; the catalogue's others follow in its order. */
export const PALETTE_ORDER = [
  "startEvent",
  "intermediateMessageEvent",
  "intermediateTimerEvent",
  "milestoneEvent",
  "partialEndEvent",
  "humanTask",
  "callActivity",
  "subprocess",
  "exclusiveGateway",
  "inclusiveGateway",
  "parallelGateway",
  "endEvent",
] as const;

export interface PaletteEntry {
  type: string;
  label: string;
  category: ElementCategory;
  categoryLabel: string;
}

/**
 * One button per kind: the fixed kinds first (the server's entry when it has one, else the built-in label),
 * then the server catalogue's other kinds in its order. Blank and repeated types are left out.
 */
export function paletteEntries(catalogue: readonly ElementTypeInfo[]): PaletteEntry[] {
  const entries: PaletteEntry[] = [];
  const placed = new Set<string>();
  const add = (type: string, category: ElementCategory): void => {
    if (type === "" || placed.has(type)) {
      return;
    }
    placed.add(type);
    entries.push({
      type,
      label: kindLabel(type, catalogue),
      category,
      categoryLabel: CATEGORY_LABELS[category],
    });
  };
  for (const type of PALETTE_ORDER) {
    add(type, catalogue.find((entry) => entry.type === type)?.category ?? categoryOf(type));
  }
  for (const entry of catalogue) {
    add(entry.type, entry.category);
  }
  return entries;
}

/** Cuts a text to `limit` characters, ending in "…" when it was longer. */
export function cutText(text: string, limit: number): string {
  const characters = Array.from(text);
  return characters.length <= limit ? text : `${characters.slice(0, limit - 1).join("")}…`;
}

/** The label under an event or gateway: the name, or else the type, cut to 24 characters. */
export function shapeLabel(name: string, type: string): string {
  return cutText(name.trim() === "" ? type : name, 24);
}

/**
 * The label inside a task: words go on the first line while it stays within 16 characters, the rest (cut
 * to 16) on the second; a first word longer than that is cut to 32 over the two lines.
 */
export function taskLabelLines(name: string): string[] {
  const words = name
    .trim()
    .split(/\s+/)
    .filter((word) => word !== "");
  if (words.length === 0) {
    return [];
  }
  const first = words[0] ?? "";
  if (Array.from(first).length > 16) {
    const cut = Array.from(cutText(words.join(" "), 32));
    const lines = [cut.slice(0, 16).join("")];
    if (cut.length > 16) {
      lines.push(cut.slice(16).join(""));
    }
    return lines;
  }
  let line = first;
  let index = 1;
  while (index < words.length && Array.from(`${line} ${words[index] ?? ""}`).length <= 16) {
    line = `${line} ${words[index] ?? ""}`;
    index += 1;
  }
  const rest = words.slice(index).join(" ");
  return rest === "" ? [line] : [line, cutText(rest, 16)];
}

export type SeverityFilter = "all" | IssueSeverity;

export function filterIssues(issues: readonly ValidationIssue[], filter: SeverityFilter): ValidationIssue[] {
  return filter === "all" ? [...issues] : issues.filter((issue) => issue.severity === filter);
}

/** What the store had to repair in a loaded flow, in one sentence; null when nothing was touched. */
export function repairNotice(repair: GraphRepair | null): string | null {
  if (repair === null) {
    return null;
  }
  const parts: string[] = [];
  const renamed = repair.renamedElements.length + repair.renamedConnections.length;
  if (renamed > 0) {
    parts.push(`${String(renamed)} identificador(es) vazio(s) ou repetido(s) trocado(s)`);
  }
  if (repair.droppedConnections.length > 0) {
    parts.push(
      `${String(repair.droppedConnections.length)} conexão(ões) inválida(s) ou repetida(s) removida(s)`,
    );
  }
  if (repair.clearedDefaults.length > 0) {
    parts.push(`caminho padrão extra desmarcado em ${String(repair.clearedDefaults.length)} elemento(s)`);
  }
  if (parts.length === 0) {
    return null;
  }
  return `O fluxo carregado foi ajustado ao abrir: ${parts.join("; ")}. Salve para gravar os ajustes.`;
}

/** The name the rename dialog would store, or the message that refuses it. */
export function checkElementName(text: string): { name: string } | { error: string } {
  const name = text.trim();
  if (name === "") {
    return { error: NAME_REQUIRED };
  }
  return { name: Array.from(name).slice(0, NAME_MAX_LENGTH).join("") };
}

/** What assistive technology hears about an element: its kind and name. */
export function elementAccessibleName(kind: string, name: string): string {
  return name.trim() === "" ? kind : `${kind}: ${name}`;
}

/** The outgoing connections of an element, as one sentence. */
export function outgoingDescription(targets: readonly string[]): string {
  if (targets.length === 0) {
    return "Sem conexões de saída.";
  }
  return `Conecta a: ${targets.join(", ")}.`;
}
