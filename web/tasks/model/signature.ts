// The signature of an action: the challenge and proof records, what the person is shown as signed, and the
// messages of a failed confirmation.

import { ApiError, idOf, isRecord, positiveInteger, recordOf, textOf } from "../../core";
import type { FormDefinition, FormValues } from "../../forms";
import { serverMessage } from "./actions";

export const SIGNATURE_METHODS = ["password", "totp", "sso"] as const;
export type SignatureMethod = (typeof SIGNATURE_METHODS)[number];

const METHOD_LABELS: Record<SignatureMethod, string> = {
  password: "Senha",
  totp: "Código do segundo fator",
  sso: "Reautenticação corporativa",
};

export function signatureMethodLabel(method: SignatureMethod): string {
  return METHOD_LABELS[method];
}

export interface SignedDocument {
  readonly fileId: string;
  /** A positive whole number, or 0 when unknown. */
  readonly version: number;
  readonly sha256: string;
  readonly name: string;
}

export interface SignatureChallenge {
  readonly id: string;
  readonly method: SignatureMethod;
  readonly contentHash: string;
  readonly expiresAt: string;
  /** The document versions the server put in the content; null when it did not say. */
  readonly documents: readonly SignedDocument[] | null;
}

export interface SignatureProof {
  readonly signatureToken: string;
  readonly expiresAt: string;
}

export function normalizeSignedDocument(value: unknown): SignedDocument {
  const source = recordOf(value);
  return {
    fileId: idOf(source["fileId"]),
    version: positiveInteger(source["version"]) ?? 0,
    sha256: textOf(source["sha256"]),
    name: textOf(source["name"]),
  };
}

export function normalizeSignatureChallenge(value: unknown): SignatureChallenge {
  const source = recordOf(value);
  const method = textOf(source["method"]);
  const documents = source["documents"];
  return {
    id: idOf(source["id"]),
    method: (SIGNATURE_METHODS as readonly string[]).includes(method)
      ? (method as SignatureMethod)
      : "password",
    contentHash: textOf(source["contentHash"]),
    expiresAt: textOf(source["expiresAt"]),
    documents: Array.isArray(documents) ? documents.map(normalizeSignedDocument) : null,
  };
}

export function normalizeSignatureProof(value: unknown): SignatureProof {
  const source = recordOf(value);
  return { signatureToken: textOf(source["signatureToken"]), expiresAt: textOf(source["expiresAt"]) };
}

/** Every file reference in a value: lists flattened at any depth, objects naming `fileId` or `id`. */
export function fileReferencesIn(value: unknown): SignedDocument[] {
  if (Array.isArray(value)) {
    return value.flatMap(fileReferencesIn);
  }
  if (!isRecord(value)) {
    return [];
  }
  const fileId = idOf(value["fileId"]) || idOf(value["id"]);
  return fileId === "" ? [] : [{ ...normalizeSignedDocument(value), fileId }];
}

/**
 * The documents a signature covers: the files the data to send references through the form's file fields,
 * completed from the references the task was loaded with, each id and version once.
 */
export function collectSignedDocuments(
  definition: FormDefinition,
  sendData: FormValues,
  loadedData: FormValues,
): SignedDocument[] {
  const documents: SignedDocument[] = [];
  const seen = new Set<string>();
  for (const field of definition.fields) {
    if (field.type !== "file" || !Object.hasOwn(sendData, field.id)) continue;
    const loaded = Object.hasOwn(loadedData, field.id) ? fileReferencesIn(loadedData[field.id]) : [];
    for (const current of fileReferencesIn(sendData[field.id])) {
      const before = loaded.find((reference) => reference.fileId === current.fileId);
      const document: SignedDocument = {
        fileId: current.fileId,
        version: current.version || (before?.version ?? 0),
        sha256: current.sha256 || (before?.sha256 ?? ""),
        name: current.name || (before?.name ?? ""),
      };
      const key = `${document.fileId}\u0000${String(document.version)}`;
      if (!seen.has(key)) {
        seen.add(key);
        documents.push(document);
      }
    }
  }
  return documents;
}

export interface SignedLine {
  readonly fieldId: string;
  readonly label: string;
  readonly text: string;
}

function contentText(value: unknown): string {
  if (typeof value === "string") return value.trim();
  if (typeof value === "number") return Number.isFinite(value) ? String(value) : "";
  if (typeof value === "boolean") return String(value);
  if (Array.isArray(value)) {
    return value
      .map(contentText)
      .filter((text) => text !== "")
      .join(", ");
  }
  if (isRecord(value)) {
    const name = textOf(value["name"]).trim() || textOf(value["label"]).trim();
    if (name !== "") return name;
    return Object.keys(value).length === 0 ? "" : JSON.stringify(value);
  }
  return "";
}

/** One line per form field (not files, not notes) that the data to send fills, in form order. */
export function signedContentLines(definition: FormDefinition, sendData: FormValues): SignedLine[] {
  return [...definition.fields]
    .sort((a, b) => a.order - b.order)
    .filter((field) => field.type !== "file" && field.type !== "info" && Object.hasOwn(sendData, field.id))
    .map((field) => ({
      fieldId: field.id,
      label: field.label || field.id,
      text: contentText(sendData[field.id]),
    }))
    .filter((line) => line.text !== "");
}

export const CONFIRMATION_FAILED = "Não foi possível concluir a confirmação.";

export function signatureErrorText(error: unknown): string {
  if (!(error instanceof ApiError)) return CONFIRMATION_FAILED;
  switch (error.code) {
    case "content_changed":
      return "O conteúdo mudou depois do desafio. Gere um novo desafio para conferir a versão atual.";
    case "identity_not_confirmed":
      return serverMessage(error) || "A confirmação de identidade falhou.";
    case "task_not_pending":
      return serverMessage(error) || "A tarefa não está mais pendente.";
    default:
      return serverMessage(error) || CONFIRMATION_FAILED;
  }
}
