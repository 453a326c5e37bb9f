// API credentials as the page reads them, the creation dialog's draft and its checks, and the rule that
// decides what the list shows after a creation.

import { ApiError, idOf, isRecord, listOf, nonEmptyText, recordOf, textOf } from "../../core";
import type { FilterValues } from "../../kit/logic";

export const API_SCOPES = ["requests:read", "requests:write", "tasks:read", "tasks:execute"] as const;
export type ApiScope = (typeof API_SCOPES)[number];

export const SCOPE_LABELS: Readonly<Record<ApiScope, string>> = {
  "requests:read": "Ler solicitações",
  "requests:write": "Abrir solicitações",
  "tasks:read": "Ler tarefas",
  "tasks:execute": "Executar ações de tarefas",
};

export const SCOPE_FILTER_LABELS: Readonly<Record<ApiScope, string>> = {
  "requests:read": "Solicitações · leitura",
  "requests:write": "Solicitações · abertura",
  "tasks:read": "Tarefas · leitura",
  "tasks:execute": "Tarefas · execução",
};

/** The creation form's checkbox groups, in order. */
export const SCOPE_GROUPS: readonly { readonly title: string; readonly scopes: readonly ApiScope[] }[] = [
  { title: "Solicitações", scopes: ["requests:read", "requests:write"] },
  { title: "Tarefas", scopes: ["tasks:read", "tasks:execute"] },
];

export const CREDENTIAL_STATUSES = ["active", "revoked", "expired"] as const;
export type CredentialStatus = (typeof CREDENTIAL_STATUSES)[number];

export const STATUS_LABELS: Readonly<Record<CredentialStatus, string>> = {
  active: "Ativa",
  revoked: "Revogada",
  expired: "Expirada",
};

export const STATUS_TONES: Readonly<Record<CredentialStatus, "ontime" | "late" | "warn">> = {
  active: "ontime",
  revoked: "late",
  expired: "warn",
};

/** What every key starts with, before its prefix, a dot and its secret. */
export const KEY_MARKER = "vbpms_";
export const MAX_NAME = 120;

export interface ApiCredential {
  id: string;
  name: string;
  keyPrefix: string;
  scopes: ApiScope[];
  status: CredentialStatus;
  createdBy: string;
  createdByName?: string;
  createdAt: string;
  lastUsedAt: string | null;
  expiresAt: string | null;
  revokedAt: string | null;
  revokedBy?: string;
  revokedByName?: string;
}

function isScope(value: unknown): value is ApiScope {
  return typeof value === "string" && (API_SCOPES as readonly string[]).includes(value);
}

function isStatus(value: unknown): value is CredentialStatus {
  return typeof value === "string" && (CREDENTIAL_STATUSES as readonly string[]).includes(value);
}

/** A text or null; an empty text reads as null. */
function instantOrNull(value: unknown): string | null {
  return nonEmptyText(value) ?? null;
}

export function normalizeApiCredential(value: unknown): ApiCredential {
  const source = recordOf(value);
  const scopes: ApiScope[] = [];
  for (const scope of listOf(source["scopes"])) {
    if (isScope(scope) && !scopes.includes(scope)) scopes.push(scope);
  }
  const credential: ApiCredential = {
    id: idOf(source["id"]),
    name: textOf(source["name"]),
    keyPrefix: textOf(source["keyPrefix"]),
    scopes,
    status: isStatus(source["status"]) ? source["status"] : "active",
    createdBy: idOf(source["createdBy"]),
    createdAt: textOf(source["createdAt"]),
    lastUsedAt: instantOrNull(source["lastUsedAt"]),
    expiresAt: instantOrNull(source["expiresAt"]),
    revokedAt: instantOrNull(source["revokedAt"]),
  };
  const createdByName = nonEmptyText(source["createdByName"]);
  if (createdByName !== undefined) credential.createdByName = createdByName;
  const revokedBy = nonEmptyText(source["revokedBy"]);
  if (revokedBy !== undefined) credential.revokedBy = revokedBy;
  const revokedByName = nonEmptyText(source["revokedByName"]);
  if (revokedByName !== undefined) credential.revokedByName = revokedByName;
  return credential;
}

export interface CreatedCredential {
  credential: ApiCredential;
  secret: string;
}

export function normalizeCreatedCredential(value: unknown): CreatedCredential {
  const source = recordOf(value);
  return { credential: normalizeApiCredential(source["credential"]), secret: textOf(source["secret"]) };
}

/** Who created it, as a card shows it. */
export function creatorText(credential: ApiCredential): string {
  return credential.createdByName ?? (credential.createdBy === "" ? "—" : credential.createdBy);
}

export function revokerText(credential: ApiCredential): string {
  return credential.revokedByName ?? credential.revokedBy ?? "—";
}

// The list's filters.

/** "q", "status" and "scope"; an empty value is no filter. */
export type CredentialFilters = FilterValues;

/** The filters as the server takes them: a trimmed text and known choices, empty keys left out. */
export function credentialQuery(filters: CredentialFilters): Record<string, string> {
  const query: Record<string, string> = {};
  const q = filters["q"]?.trim() ?? "";
  if (q !== "") query["q"] = q;
  const status = filters["status"];
  if (isStatus(status)) query["status"] = status;
  const scope = filters["scope"];
  if (isScope(scope)) query["scope"] = scope;
  return query;
}

/** Whether a credential belongs in the list the filters stand for. */
export function matchesFilters(credential: ApiCredential, filters: CredentialFilters): boolean {
  const query = credentialQuery(filters);
  const q = query["q"]?.toLowerCase();
  if (
    q !== undefined &&
    !credential.name.toLowerCase().includes(q) &&
    !credential.keyPrefix.toLowerCase().includes(q)
  ) {
    return false;
  }
  const status = query["status"];
  if (status !== undefined && status !== "active") return false;
  const scope = query["scope"];
  return scope === undefined || credential.scopes.includes(scope as ApiScope);
}

export interface AfterCreation {
  /** The cards to show at once. */
  items: ApiCredential[];
  /** The filters the list goes on with, at page 1. */
  filters: CredentialFilters;
  /** The filters were already these: the list reloads quietly instead of loading anew. */
  reloadQuietly: boolean;
}

/**
 * After a creation: the new credential first (at most `pageSize` cards) only when it matches the current
 * filters; then the filters become its name with no status or scope.
 */
export function afterCreation(
  items: readonly ApiCredential[],
  filters: CredentialFilters,
  created: ApiCredential,
  pageSize = 12,
): AfterCreation {
  const shown = matchesFilters(created, filters)
    ? [created, ...items.filter((item) => item.id !== created.id)].slice(0, pageSize)
    : [...items];
  const next: CredentialFilters = { q: created.name, status: "", scope: "" };
  const current = credentialQuery(filters);
  const same = Object.keys(current).length === 1 && current["q"] === created.name;
  return { items: shown, filters: next, reloadQuietly: same };
}

/** After a revocation: a status filter other than "revoked" is cleared. */
export function filtersAfterRevocation(filters: CredentialFilters): CredentialFilters {
  const status = filters["status"] ?? "";
  return status === "" || status === "revoked" ? filters : { ...filters, status: "" };
}

// The creation dialog.

export interface CredentialDraft {
  name: string;
  scopes: ApiScope[];
  /** As the date-time field gives it: local "YYYY-MM-DDTHH:mm", or "". */
  expiresAt: string;
}

export function emptyDraft(): CredentialDraft {
  return { name: "", scopes: [], expiresAt: "" };
}

export interface CredentialBody {
  name: string;
  scopes: ApiScope[];
  expiresAt?: string;
}

/** A local date-time as an instant; null when it is no valid date. */
export function localInstant(text: string): Date | null {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,3})?)?$/.test(text)) return null;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** Code points, as the server counts a name's characters. */
function codePoints(text: string): number {
  return Array.from(text).length;
}

/** Every problem of the draft at once, by field. */
export function draftErrors(draft: CredentialDraft, now: Date = new Date()): Record<string, string> {
  const errors: Record<string, string> = {};
  const name = draft.name.trim();
  if (name === "") {
    errors["name"] = "Informe o nome da credencial.";
  } else if (codePoints(name) > MAX_NAME) {
    errors["name"] = "O nome deve ter no máximo 120 caracteres.";
  }
  if (draft.scopes.length === 0) {
    errors["scopes"] = "Selecione ao menos um escopo.";
  }
  if (draft.expiresAt.trim() !== "") {
    const instant = localInstant(draft.expiresAt.trim());
    if (instant === null || instant.getTime() <= now.getTime()) {
      errors["expiresAt"] = "O prazo deve estar no futuro.";
    }
  }
  return errors;
}

/** What the creation sends: the trimmed name, the ticked scopes in order and the expiry as an ISO instant. */
export function creationBody(draft: CredentialDraft): CredentialBody {
  const body: CredentialBody = {
    name: draft.name.trim(),
    scopes: API_SCOPES.filter((scope) => draft.scopes.includes(scope)),
  };
  const instant = localInstant(draft.expiresAt.trim());
  if (instant !== null) body.expiresAt = instant.toISOString();
  return body;
}

const CREATE_FAILED = "Não foi possível criar a credencial. Tente novamente.";
const REVOKE_FAILED = "Não foi possível revogar a credencial. Tente novamente.";
const FIELD_KEYS = ["name", "scopes", "expiresAt"] as const;

/** A failed creation: the server's message with its fields under their controls, or the screen's own. */
export function creationFailure(error: unknown): { message: string; fields: Record<string, string> } {
  if (!(error instanceof ApiError)) return { message: CREATE_FAILED, fields: {} };
  const fields: Record<string, string> = {};
  const given = isRecord(error.fields) ? error.fields : {};
  for (const key of FIELD_KEYS) {
    const text = given[key];
    if (typeof text === "string" && text !== "") fields[key] = text;
  }
  return { message: error.message, fields };
}

export function revocationFailure(error: unknown): string {
  return error instanceof ApiError ? error.message : REVOKE_FAILED;
}

export function revocationQuestion(credential: ApiCredential): string {
  return `Confirma a revogação de ${credential.name}? As próximas chamadas com esta chave serão recusadas. O registro e seu histórico serão mantidos.`;
}

/** The public API's address from the page's API base (relative inside a browser, absolute in the shell). */
export function publicApiBase(apiBase: string, origin: string): string {
  const base = apiBase.replace(/\/+$/, "");
  return /^https?:\/\//.test(base) ? base : `${origin.replace(/\/+$/, "")}${base}`;
}

export function docsAddress(apiBase: string, origin: string): string {
  return `${publicApiBase(apiBase, origin)}/v1/docs`;
}

export function exampleRequest(apiBase: string, origin: string): string {
  return [
    `curl -X GET "${publicApiBase(apiBase, origin)}/v1/requests?page=1" \\`,
    `  -H "Authorization: Bearer ${KEY_MARKER}<prefixo-da-chave>.<segredo>"`,
  ].join("\n");
}
