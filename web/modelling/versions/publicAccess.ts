// The public form of a draft version: which fields may go outside, and the checks before saving.

import { type FieldState, type FormField, fieldStateOf } from "../../forms";
import { type PublicAccessConfig, IDENTIFICATION_TYPES } from "./model";

export const MAX_IDENTIFICATION_ROWS = 12;
export const MAX_SHARED_FIELDS = 100;
const KEY_PATTERN = /^[A-Za-z][A-Za-z0-9_-]{0,63}$/;
const LABEL_MAX = 100;

/** The field types the start-step checks look at; informative blocks have no value to send. */
const CHECKED_TYPES = new Set([
  "text",
  "number",
  "money",
  "date",
  "time",
  "select",
  "multiselect",
  "file",
  "table",
]);

export interface StartStep {
  /** False when the flow has no start event. */
  readonly exists: boolean;
  readonly states: Readonly<Record<string, FieldState>>;
}

export function hasInternalSource(field: FormField): boolean {
  const source = field.props["dataSourceId"];
  return typeof source === "string" && source.trim() !== "";
}

function startState(field: FormField, start: StartStep): FieldState {
  return fieldStateOf({ fields: start.states }, field.id);
}

function openAtStart(field: FormField, start: StartStep): boolean {
  const state = startState(field, start);
  return CHECKED_TYPES.has(field.type) && state.visible && state.editable;
}

function requiredAtStart(field: FormField, start: StartStep): boolean {
  return field.validations.required === true || startState(field, start).required;
}

/** Visible and editable in the start step, and fed by nobody inside the organisation. */
export function isShareable(field: FormField, start: StartStep): boolean {
  return openAtStart(field, start) && !hasInternalSource(field);
}

export interface PublicAccessIssue {
  readonly message: string;
  /** The identification row and input the message belongs to, when it concerns one. */
  readonly row?: number;
  readonly input?: "key" | "label" | "type";
}

/** The identification rows as the dialog edits them: the type may be any text until checked. */
export interface IdentificationRow {
  key: string;
  label: string;
  type: string;
  required: boolean;
}

export interface PublicAccessDraft extends Omit<PublicAccessConfig, "identification"> {
  identification: IdentificationRow[];
}

export function publicAccessIssues(
  config: PublicAccessDraft,
  fields: readonly FormField[],
  start: StartStep,
): PublicAccessIssue[] {
  const issues: PublicAccessIssue[] = [];
  const general = (message: string): void => {
    if (!issues.some((issue) => issue.row === undefined && issue.message === message)) {
      issues.push({ message });
    }
  };

  if (config.identification.length > MAX_IDENTIFICATION_ROWS) {
    general("Informe no máximo 12 campos de identificação.");
  }
  const keys = new Set<string>();
  config.identification.forEach((row, index) => {
    const key = row.key.trim();
    if (!KEY_PATTERN.test(key)) {
      issues.push({
        row: index,
        input: "key",
        message: "A chave deve ser alfanumérica e ter até 64 caracteres.",
      });
    } else if (keys.has(key)) {
      issues.push({ row: index, input: "key", message: "A chave de identificação não pode se repetir." });
    }
    keys.add(key);
    const label = row.label.trim();
    if (label === "" || Array.from(label).length > LABEL_MAX) {
      issues.push({ row: index, input: "label", message: "Informe um rótulo de até 100 caracteres." });
    }
    if (!(IDENTIFICATION_TYPES as readonly string[]).includes(row.type.trim().toLowerCase())) {
      issues.push({ row: index, input: "type", message: "Informe text, email, phone, number ou date." });
    }
  });

  if (config.sharedFieldIds.length > MAX_SHARED_FIELDS) {
    general("Informe no máximo 100 campos compartilhados.");
  }
  if (!start.exists) {
    general("A versão precisa ter uma etapa inicial.");
  }
  if (config.enabled) {
    const open = fields.filter((field) => openAtStart(field, start) && requiredAtStart(field, start));
    if (open.some(hasInternalSource)) {
      general("Campos obrigatórios com fonte interna não podem ser publicados externamente.");
    }
    if (!config.allowAttachments && open.some((field) => field.type === "file")) {
      general("Habilite anexos para publicar campos de arquivo obrigatórios.");
    }
  }

  const byId = new Map(fields.map((field) => [field.id, field]));
  const seen = new Set<string>();
  for (const raw of config.sharedFieldIds) {
    const id = raw.trim();
    if (id === "" || seen.has(id)) {
      general("Os campos devem ser únicos e válidos.");
      continue;
    }
    seen.add(id);
    const field = byId.get(id);
    if (field === undefined || !isShareable(field, start)) {
      general("Inclua apenas campos editáveis e visíveis na etapa inicial.");
    } else if (field.type === "file" && !config.allowAttachments) {
      general("Habilite anexos para compartilhar campos de arquivo.");
    }
  }
  return issues;
}

export interface SharedFieldChoice {
  readonly field: FormField;
  readonly chosen: boolean;
  readonly allowed: boolean;
}

/** The fields the dialog offers: every non-informative field that may go out or was chosen already. */
export function sharedFieldChoices(
  fields: readonly FormField[],
  start: StartStep,
  chosenIds: readonly string[],
): SharedFieldChoice[] {
  const chosen = new Set(chosenIds.map((id) => id.trim()));
  return fields
    .filter((field) => field.type !== "info")
    .map((field) => ({ field, chosen: chosen.has(field.id), allowed: isShareable(field, start) }))
    .filter((choice) => choice.allowed || choice.chosen);
}

/** Fields that stay inside because an internal source fills them. */
export function internalSourceLabels(fields: readonly FormField[]): string[] {
  return fields
    .filter((field) => field.type !== "info" && hasInternalSource(field))
    .map((field) => (field.label === "" ? field.id : field.label));
}

/** Chosen ids that the form no longer has. */
export function missingSharedIds(fields: readonly FormField[], chosenIds: readonly string[]): string[] {
  const known = new Set(fields.map((field) => field.id));
  return chosenIds.filter((id) => !known.has(id.trim()));
}

/** `{origin}/publico/{organisation code}/{application code}`, or null while either code is missing. */
export function publicAddress(
  origin: string,
  organizationCode: string,
  applicationCode: string,
): string | null {
  if (organizationCode === "" || applicationCode === "") {
    return null;
  }
  return `${origin.replace(/\/$/, "")}/publico/${encodeURIComponent(organizationCode)}/${encodeURIComponent(applicationCode)}`;
}

/** The server's origin as the page reaches it: the shell's server, or the page's own origin. */
export function publicOrigin(apiBase: string, pageOrigin: string): string {
  const origin = apiBase.replace(/\/api\/?$/, "");
  return origin === "" ? pageOrigin : origin;
}
