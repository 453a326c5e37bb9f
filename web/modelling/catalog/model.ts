// Categories, templates and catalogue entries, as the client holds them.

import { idOf, isRecord, oneOf, recordOf, textOf } from "../../core";
import { type NamedRef, normalizeNamedRef } from "../applications/model";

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
