// Numbers typed into the builder's inputs: a decimal comma or point, blanks meaning "not set".

import { parseNumeric } from "../logic";

export const NUMBER_UNREADABLE = "Informe um número válido.";

export type ReadNumber = { kind: "blank" } | { kind: "number"; value: number } | { kind: "invalid" };

export function readNumberInput(text: string): ReadNumber {
  if (text.trim() === "") return { kind: "blank" };
  const value = parseNumeric(text, "number");
  return value === null ? { kind: "invalid" } : { kind: "number", value };
}

export const MIB = 1024 * 1024;
export const FILE_SIZE_UNREADABLE = "Informe o tamanho máximo em MB (ex.: 1,5).";
export const FILE_SIZE_NOT_POSITIVE = "O tamanho máximo deve ser maior que zero.";

/** Megabytes as typed ("1,5") to whole bytes; an unreadable or non-positive size is an error, never replaced. */
export function readMaxFileSize(text: string): { bytes?: number; error?: string } {
  const read = readNumberInput(text);
  if (read.kind === "blank") return {};
  if (read.kind === "invalid") return { error: FILE_SIZE_UNREADABLE };
  const bytes = Math.round(read.value * MIB);
  return bytes >= 1 ? { bytes } : { error: FILE_SIZE_NOT_POSITIVE };
}

/** Bytes as the size input shows them, in MB with a decimal comma. */
export function maxFileSizeText(bytes: unknown): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes <= 0) return "10";
  const megabytes = Math.round((bytes / MIB) * 1000) / 1000;
  return String(megabytes).replace(".", ",");
}
