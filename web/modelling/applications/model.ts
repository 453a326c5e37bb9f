// Applications and the application dialog's drafts, as the client holds them, and the option lists of
// pickers. Every answer passes through one of these normalisers before a screen reads it.

import { idOf, listOf, oneOf, recordOf, textOf } from "../../core";

export interface NamedRef {
  readonly id: string;
  readonly name: string;
}

export type Tone = "ontime" | "warn" | "late" | "neutral";

// Applications.

export const APPLICATION_STATUSES = ["draft", "published", "unpublished"] as const;
export type ApplicationStatus = (typeof APPLICATION_STATUSES)[number];

export type VersionSelection = "default" | "explicit";

export interface PendingConfigItem {
  readonly type: string;
  readonly elementId: string;
  readonly message: string;
}

export interface Application {
  readonly id: string;
  readonly code: string;
  readonly name: string;
  readonly description: string;
  readonly category: NamedRef;
  readonly maintainers: readonly NamedRef[];
  readonly status: ApplicationStatus;
  readonly versionSelection: VersionSelection;
  readonly publishedVersionIds: readonly string[];
  readonly pendingConfig: readonly PendingConfigItem[];
  readonly createdAt: string;
  readonly updatedAt: string;
}

export function normalizeNamedRef(value: unknown): NamedRef {
  const source = recordOf(value);
  return { id: idOf(source["id"]), name: textOf(source["name"]) };
}

function normalizePendingItem(value: unknown): PendingConfigItem {
  const source = recordOf(value);
  return {
    type: textOf(source["type"]),
    elementId: textOf(source["elementId"]),
    message: textOf(source["message"]),
  };
}

export function normalizeApplication(value: unknown): Application {
  const source = recordOf(value);
  const category = normalizeNamedRef(source["category"]);
  return {
    id: idOf(source["id"]),
    code: textOf(source["code"]),
    name: textOf(source["name"]),
    description: textOf(source["description"]),
    // Some answers name the category only by its id.
    category: category.id === "" ? { id: idOf(source["categoryId"]), name: category.name } : category,
    maintainers: listOf(source["maintainers"]).map(normalizeNamedRef),
    status: oneOf(APPLICATION_STATUSES, source["status"], "draft"),
    versionSelection: source["versionSelection"] === "explicit" ? "explicit" : "default",
    publishedVersionIds: listOf(source["publishedVersionIds"]).filter(
      (id): id is string => typeof id === "string" && id !== "",
    ),
    pendingConfig: listOf(source["pendingConfig"]).map(normalizePendingItem),
    createdAt: textOf(source["createdAt"]),
    updatedAt: textOf(source["updatedAt"]),
  };
}

const APPLICATION_STATUS_LABELS: Readonly<Record<ApplicationStatus, string>> = {
  draft: "Rascunho",
  published: "Publicado",
  unpublished: "Não publicado",
};

export function applicationStatusLabel(status: string): string {
  return Object.hasOwn(APPLICATION_STATUS_LABELS, status)
    ? APPLICATION_STATUS_LABELS[status as ApplicationStatus]
    : "Situação desconhecida";
}

export function applicationStatusTone(status: string): Tone {
  if (status === "published") {
    return "ontime";
  }
  return status === "unpublished" ? "warn" : "neutral";
}

export function pendingTypeLabel(type: string): string {
  if (type === "integration") {
    return "Integração";
  }
  if (type === "responsible") {
    return "Responsável";
  }
  return type === "" ? "Configuração" : type;
}

/** "{n} pendência" or "{n} pendências". */
export function pendingCountText(count: number): string {
  return `${String(count)} ${count === 1 ? "pendência" : "pendências"}`;
}

/** The notice after creating an application, with the configuration its template still lacks. */
export function createdNotice(application: Pick<Application, "pendingConfig">): string {
  const count = application.pendingConfig.length;
  if (count === 0) {
    return "Aplicativo criado";
  }
  return `Aplicativo criado (${pendingCountText(count)} de configuração)`;
}

export function maintainersText(maintainers: readonly NamedRef[]): string {
  const names = maintainers.map((person) => (person.name === "" ? person.id : person.name)).filter(Boolean);
  return names.length === 0 ? "Sem responsável" : names.join(", ");
}

// Codes and the application dialog.

export const CODE_PATTERN = /^[a-z0-9_-]{2,64}$/;
export const APPLICATION_NAME_MAX = 80;
export const DESCRIPTION_MAX = 500;

/** Codes are compared and sent trimmed and in lower case. */
export function normalizeCode(code: string): string {
  return code.trim().toLowerCase();
}

export function codeError(code: string): string | null {
  const normalized = normalizeCode(code);
  if (normalized === "") {
    return "Informe o código do aplicativo.";
  }
  return CODE_PATTERN.test(normalized)
    ? null
    : "Use de 2 a 64 letras minúsculas, números, hífen ou sublinhado.";
}

/** Counted in characters (code points), not in UTF-16 units. */
export function characterCount(text: string): number {
  return Array.from(text).length;
}

export interface ApplicationDraft {
  code: string;
  name: string;
  description: string;
  categoryId: string;
  maintainerUserIds: string[];
}

export type DraftErrors = Partial<Record<string, string>>;

function nameError(name: string): string | null {
  const trimmed = name.trim();
  if (trimmed === "") {
    return "Informe o nome.";
  }
  return characterCount(trimmed) > APPLICATION_NAME_MAX ? "O nome deve ter no máximo 80 caracteres." : null;
}

/** The messages of the application dialog; on edit the code is the stored one and is not checked. */
export function applicationDraftErrors(draft: ApplicationDraft, mode: "create" | "edit"): DraftErrors {
  const errors: DraftErrors = {};
  const code = mode === "create" ? codeError(draft.code) : null;
  if (code !== null) {
    errors["code"] = code;
  }
  const name = nameError(draft.name);
  if (name !== null) {
    errors["name"] = name;
  }
  if (characterCount(draft.description.trim()) > DESCRIPTION_MAX) {
    errors["description"] = "A descrição deve ter no máximo 500 caracteres.";
  }
  return errors;
}

export interface ApplicationBody {
  code?: string;
  name: string;
  description: string;
  categoryId: string;
  maintainerUserIds: string[];
  versionSelection?: VersionSelection;
}

export function applicationBody(draft: ApplicationDraft, mode: "create" | "edit"): ApplicationBody {
  const body: ApplicationBody = {
    name: draft.name.trim(),
    description: draft.description.trim(),
    categoryId: draft.categoryId.trim(),
    maintainerUserIds: draft.maintainerUserIds.map((id) => id.trim()).filter((id) => id !== ""),
  };
  return mode === "create" ? { code: normalizeCode(draft.code), ...body } : body;
}

export function draftOf(application: Application): ApplicationDraft {
  return {
    code: application.code,
    name: application.name,
    description: application.description,
    categoryId: application.category.id,
    maintainerUserIds: application.maintainers.map((person) => person.id),
  };
}

export interface FromTemplateDraft {
  templateId: string;
  code: string;
  name: string;
}

export function fromTemplateErrors(draft: FromTemplateDraft): DraftErrors {
  const errors: DraftErrors = {};
  if (draft.templateId.trim() === "") {
    errors["templateId"] = "Selecione um template.";
  }
  const code = codeError(draft.code);
  if (code !== null) {
    errors["code"] = code;
  }
  const name = nameError(draft.name);
  if (name !== null) {
    errors["name"] = name;
  }
  return errors;
}

export function fromTemplateBody(draft: FromTemplateDraft): FromTemplateDraft {
  return { templateId: draft.templateId.trim(), code: normalizeCode(draft.code), name: draft.name.trim() };
}

/** Option lists for audiences and pickers: entries without an id are of no use. */
export function normalizeIdOptions(value: unknown): NamedRef[] {
  return listOf(value)
    .map(normalizeNamedRef)
    .filter((option) => option.id !== "");
}

/** id → name from the people options; entries with an empty id or name are skipped. */
export function namesById(options: readonly NamedRef[]): Map<string, string> {
  const names = new Map<string, string>();
  for (const option of options) {
    if (option.id !== "" && option.name !== "") {
      names.set(option.id, option.name);
    }
  }
  return names;
}
