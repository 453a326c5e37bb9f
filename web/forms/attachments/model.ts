// Stored files, their versions and the local checks made before a file is sent.

import { finiteNumber, listOf, recordOf, textOf } from "../../core";
import { DEFAULT_ACCEPT, DEFAULT_MAX_FILES, DEFAULT_MAX_FILE_SIZE, type FileLimits } from "../model";

export interface FileRecord {
  id: string;
  ownerType: string;
  ownerId: string;
  fieldId?: string;
  name: string;
  currentVersion: number;
  versionsCount: number;
  /** Bytes. */
  size: number;
  contentType: string;
  createdBy: string;
  createdAt: string;
}

export interface FileUsage {
  kind: string;
  taskId: string;
  at: string;
}

export interface FileVersionAuthor {
  id: string;
  name: string;
}

export interface FileVersion {
  fileId: string;
  version: number;
  name: string;
  size: number;
  contentType: string;
  sha256: string;
  status: string;
  uploadedBy: FileVersionAuthor;
  uploadedAt: string;
  /** The steps in which this exact version was used. */
  usedIn: FileUsage[];
}

/** The exact version a signature or decision can cite later. */
export interface FileVersionRef {
  fileId: string;
  version: number;
  sha256: string;
}

export interface UploadResult {
  file: FileRecord;
  version: FileVersion;
  ref: FileVersionRef;
}

export type UploadLimits = FileLimits;

export const DEFAULT_UPLOAD_LIMITS: Readonly<UploadLimits> = {
  maxSize: DEFAULT_MAX_FILE_SIZE,
  maxFiles: DEFAULT_MAX_FILES,
  accept: [...DEFAULT_ACCEPT],
};

function numberOr(value: unknown, fallback: number): number {
  return finiteNumber(value) ?? fallback;
}

export function normalizeFileRecord(value: unknown): FileRecord {
  const source = recordOf(value);
  const record: FileRecord = {
    id: textOf(source["id"]),
    ownerType: textOf(source["ownerType"]),
    ownerId: textOf(source["ownerId"]),
    name: textOf(source["name"]),
    currentVersion: numberOr(source["currentVersion"], 1),
    versionsCount: numberOr(source["versionsCount"], 1),
    size: numberOr(source["size"], 0),
    contentType: textOf(source["contentType"]),
    createdBy: textOf(source["createdBy"]),
    createdAt: textOf(source["createdAt"]),
  };
  if (typeof source["fieldId"] === "string") {
    record.fieldId = source["fieldId"];
  }
  return record;
}

function normalizeUsage(value: unknown): FileUsage {
  const source = recordOf(value);
  return { kind: textOf(source["kind"]), taskId: textOf(source["taskId"]), at: textOf(source["at"]) };
}

export function normalizeFileVersion(value: unknown): FileVersion {
  const source = recordOf(value);
  const uploadedBy = recordOf(source["uploadedBy"]);
  const status = textOf(source["status"]);
  return {
    fileId: textOf(source["fileId"]),
    version: numberOr(source["version"], 1),
    name: textOf(source["name"]),
    size: numberOr(source["size"], 0),
    contentType: textOf(source["contentType"]),
    sha256: textOf(source["sha256"]),
    status: status === "" ? "ready" : status,
    uploadedBy: { id: textOf(uploadedBy["id"]), name: textOf(uploadedBy["name"]) },
    uploadedAt: textOf(source["uploadedAt"]),
    usedIn: listOf(source["usedIn"]).map(normalizeUsage),
  };
}

export function normalizeUploadResult(value: unknown): UploadResult {
  const source = recordOf(value);
  const ref = recordOf(source["ref"]);
  return {
    file: normalizeFileRecord(source["file"]),
    version: normalizeFileVersion(source["version"]),
    ref: {
      fileId: textOf(ref["fileId"]),
      version: numberOr(ref["version"], 1),
      sha256: textOf(ref["sha256"]),
    },
  };
}

const USAGE_LABELS: Readonly<Record<string, string>> = {
  decision: "decisão",
  approval: "aprovação",
  signature: "assinatura",
  task: "tarefa",
};

export function usageKindLabel(kind: string): string {
  const key = kind.toLowerCase();
  return Object.hasOwn(USAGE_LABELS, key) ? (USAGE_LABELS[key] ?? kind) : kind;
}

const sizeFormat = new Intl.NumberFormat("pt-BR", { maximumFractionDigits: 1 });
const SIZE_UNITS = ["KB", "MB", "GB"] as const;

export function formatFileSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return "—";
  if (bytes < 1024) return `${String(bytes)} B`;
  let amount = bytes / 1024;
  let unit = 0;
  while (amount >= 1024 && unit < SIZE_UNITS.length - 1) {
    amount /= 1024;
    unit += 1;
  }
  return `${sizeFormat.format(amount)} ${SIZE_UNITS[unit] ?? "GB"}`;
}

/** The lower-cased extension with its dot, or "" when the name has none (a dot first or last is none). */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return "";
  return name.slice(dot).toLowerCase();
}

/** What the local checks read of a file. */
export interface FileFacts {
  readonly name: string;
  readonly size: number;
  readonly type: string;
}

/** The reason a file is refused before it is sent, or null when it may go. */
export function checkUploadFile(file: FileFacts, limits: UploadLimits): string | null {
  if (limits.accept.length > 0) {
    const extension = fileExtension(file.name);
    const accepted = limits.accept.map((item) => item.toLowerCase());
    if (extension === "" || !accepted.includes(extension)) {
      return `Formato não aceito. Aceitos: ${limits.accept.join(", ")}.`;
    }
  }
  if (file.size > limits.maxSize) {
    return `Arquivo maior que o limite de ${formatFileSize(limits.maxSize)}.`;
  }
  if (file.size === 0) return "Arquivo vazio.";
  return null;
}

export function fileCountMessage(maxFiles: number): string {
  return `Limite de ${String(maxFiles)} arquivos atingido.`;
}

const IMAGE_EXTENSIONS = new Set([".png", ".jpg", ".jpeg", ".gif", ".webp"]);

export function isImageFile(file: Pick<FileFacts, "name" | "type">): boolean {
  return file.type.startsWith("image/") || IMAGE_EXTENSIONS.has(fileExtension(file.name));
}

const RECORD_ID = /^[0-9a-f]{24}$/i;

/** Who sent a file: the name, else an identifier a person can read; a bare record id says nothing. */
export function authorText(name: string | undefined, id: string | undefined): string {
  const trimmed = name?.trim() ?? "";
  if (trimmed !== "") return trimmed;
  const identifier = id?.trim() ?? "";
  return identifier === "" || RECORD_ID.test(identifier) ? "—" : identifier;
}
