// Applications, categories, templates, catalogue entries and the version records of the versions screen, as
// the client holds them. Every answer passes through one of these normalisers before a screen reads it.

import { type AppVersion, normalizeAppVersion } from "../../forms";
import { idOf, isRecord, listOf, oneOf, recordOf, textOf, trimmedOrAbsent } from "../../core";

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

// Categories.

export interface Category {
  readonly id: string;
  readonly name: string;
  readonly active: boolean;
}

export const CATEGORY_NAME_MAX = 80;

export function normalizeCategory(value: unknown): Category {
  const source = recordOf(value);
  return { id: idOf(source["id"]), name: textOf(source["name"]), active: source["active"] !== false };
}

// Templates.

export const TEMPLATE_KINDS = ["application", "flow", "form"] as const;
export type TemplateKind = (typeof TEMPLATE_KINDS)[number];

export const TEMPLATE_KIND_LABELS: Readonly<Record<TemplateKind, string>> = {
  application: "Aplicativo",
  flow: "Fluxo",
  form: "Formulário",
};

export interface Template {
  readonly id: string;
  readonly name: string;
  readonly description: string;
  readonly kind: TemplateKind;
  readonly active: boolean;
  readonly applicationId: string;
  readonly versionId: string;
  readonly createdAt: string;
  readonly updatedAt: string;
}

export const TEMPLATE_NAME_MAX = 80;

export function normalizeTemplate(value: unknown): Template {
  const source = recordOf(value);
  return {
    id: idOf(source["id"]),
    name: textOf(source["name"]),
    description: textOf(source["description"]),
    kind: oneOf(TEMPLATE_KINDS, source["kind"], "application"),
    active: source["active"] !== false,
    applicationId: idOf(source["applicationId"]),
    versionId: idOf(source["versionId"]),
    createdAt: textOf(source["createdAt"]),
    updatedAt: textOf(source["updatedAt"]),
  };
}

export function templateKindLabel(kind: string): string {
  return Object.hasOwn(TEMPLATE_KIND_LABELS, kind) ? TEMPLATE_KIND_LABELS[kind as TemplateKind] : kind;
}

export function isTemplateKind(value: string): value is TemplateKind {
  return (TEMPLATE_KINDS as readonly string[]).includes(value);
}

export type DrawingReading =
  | { readonly kind: "blank" }
  | { readonly kind: "object"; readonly payload: Record<string, unknown> }
  | { readonly kind: "error"; readonly message: string };

/** The drawing text of the template dialog: blank, a JSON object, or why it is refused. */
export function readDrawing(text: string): DrawingReading {
  if (text.trim() === "") {
    return { kind: "blank" };
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { kind: "error", message: "O desenho precisa ser um JSON válido." };
  }
  if (!isRecord(parsed)) {
    return { kind: "error", message: "O desenho precisa ser um objeto JSON." };
  }
  return { kind: "object", payload: parsed };
}

export interface TemplateBody {
  name: string;
  description: string;
  kind: string;
  payload?: Record<string, unknown>;
  active?: boolean;
}

/**
 * The body of a template write. The drawing goes only when its text was edited and reads as an object, so
 * an untouched or cleared text keeps the stored drawing.
 */
export function templateBody(
  draft: { name: string; description: string; kind: string; drawing: string },
  drawingEdited: boolean,
): TemplateBody {
  const body: TemplateBody = {
    name: draft.name.trim(),
    description: draft.description.trim(),
    kind: draft.kind,
  };
  if (drawingEdited) {
    const drawing = readDrawing(draft.drawing);
    if (drawing.kind === "object") {
      body.payload = drawing.payload;
    }
  }
  return body;
}

// Catalogue.

export interface CatalogEntry {
  readonly id: string;
  readonly code: string;
  readonly name: string;
  readonly description: string;
  readonly category: NamedRef;
}

export function normalizeCatalogEntry(value: unknown): CatalogEntry {
  const source = recordOf(value);
  return {
    id: idOf(source["id"]),
    code: textOf(source["code"]),
    name: textOf(source["name"]),
    description: textOf(source["description"]),
    category: normalizeNamedRef(source["category"]),
  };
}

// Versions on the versions screen.

export const AUDIENCE_TYPES = ["all", "user", "team", "role", "group"] as const;
export type AudienceType = (typeof AUDIENCE_TYPES)[number];

export interface Audience {
  readonly type: AudienceType;
  /** Only for types other than `all`, and only when non-empty. */
  readonly id?: string;
  readonly name?: string;
}

export function normalizeAudience(value: unknown): Audience {
  const source = recordOf(value);
  const type = oneOf(AUDIENCE_TYPES, source["type"], "all");
  const id = [source["id"], source["value"], source["subjectId"]].map(idOf).find((text) => text !== "") ?? "";
  const name = textOf(source["name"]);
  return {
    type,
    ...(type !== "all" && id !== "" ? { id } : {}),
    ...(name !== "" ? { name } : {}),
  };
}

export interface FlowVersion extends AppVersion {
  readonly publishedAt: string;
  readonly publishedBy: NamedRef;
  readonly audiences: readonly Audience[];
  readonly isDefault: boolean;
}

export function normalizeFlowVersion(value: unknown): FlowVersion {
  const source = recordOf(value);
  const publisher = source["publishedBy"];
  return {
    ...normalizeAppVersion(value),
    publishedAt: textOf(source["publishedAt"]),
    publishedBy: typeof publisher === "string" ? { id: publisher, name: "" } : normalizeNamedRef(publisher),
    audiences: listOf(source["audiences"]).map(normalizeAudience),
    isDefault: source["isDefault"] === true,
  };
}

export interface PublishedVersionRef {
  readonly id: string;
  readonly number: number;
  readonly isDefault: boolean;
}

export function normalizePublishedVersions(value: unknown): PublishedVersionRef[] {
  return listOf(value)
    .map((item) => {
      const source = recordOf(item);
      const number = source["number"];
      return {
        id: idOf(source["id"]),
        number: typeof number === "number" && Number.isFinite(number) && number > 0 ? Math.trunc(number) : 0,
        isDefault: source["isDefault"] === true,
      };
    })
    .filter((version) => version.id !== "");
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

// Public access.

export const IDENTIFICATION_TYPES = ["text", "email", "phone", "number", "date"] as const;
export type IdentificationType = (typeof IDENTIFICATION_TYPES)[number];

export const IDENTIFICATION_TYPE_LABELS: Readonly<Record<IdentificationType, string>> = {
  text: "Texto",
  email: "E-mail",
  phone: "Telefone",
  number: "Número",
  date: "Data",
};

export interface IdentificationField {
  key: string;
  label: string;
  type: IdentificationType;
  required: boolean;
}

export interface PublicAccessConfig {
  enabled: boolean;
  identification: IdentificationField[];
  sharedFieldIds: string[];
  sharedDocuments: boolean;
  allowAttachments: boolean;
}

export function normalizeIdentificationField(value: unknown): IdentificationField {
  const source = recordOf(value);
  const type = textOf(source["type"]).trim().toLowerCase();
  return {
    key: textOf(source["key"]).trim(),
    label: textOf(source["label"]).trim(),
    type: oneOf(IDENTIFICATION_TYPES, type, "text"),
    required: source["required"] === true,
  };
}

export function normalizePublicAccess(value: unknown): PublicAccessConfig {
  const source = recordOf(value);
  return {
    enabled: source["enabled"] === true,
    identification: listOf(source["identification"]).map(normalizeIdentificationField),
    sharedFieldIds: listOf(source["sharedFieldIds"])
      .filter((id): id is string => typeof id === "string")
      .map((id) => id.trim()),
    sharedDocuments: source["sharedDocuments"] === true,
    allowAttachments: source["allowAttachments"] === true,
  };
}

/** What the save call sends: the identification rows pass the same normaliser as an answer. */
export function publicAccessBody(config: PublicAccessConfig): PublicAccessConfig {
  return {
    enabled: config.enabled,
    identification: config.identification.map(normalizeIdentificationField),
    sharedFieldIds: config.sharedFieldIds.map((id) => id.trim()),
    sharedDocuments: config.sharedDocuments,
    allowAttachments: config.allowAttachments,
  };
}

// Publish refusals.

export interface PublishFinding {
  readonly elementId: string;
  readonly code: string;
  readonly message: string;
  readonly fix: string;
}

export const FINDING_WITHOUT_MESSAGE = "Pendência que impede a publicação.";

export function normalizePublishFinding(value: unknown): PublishFinding {
  const source = recordOf(value);
  const message = trimmedOrAbsent(source["message"]);
  return {
    elementId: textOf(source["elementId"]),
    code: textOf(source["code"]),
    message: message ?? FINDING_WITHOUT_MESSAGE,
    fix: textOf(source["fix"]),
  };
}
