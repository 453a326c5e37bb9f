// Values an automatic step read from documents, and the person's review of the ones that need it.

import { finiteNumber, idOf, isRecord, listOf, recordOf, textOf } from "../../core";

export interface ExtractedValue {
  readonly fieldId: string;
  readonly label: string;
  readonly value: unknown;
  readonly status: string;
  readonly confirmedBy: string;
  readonly at: string;
}

export interface Extraction {
  readonly id: string;
  readonly file: { readonly fileId: string; readonly name: string; readonly version: number };
  readonly status: string;
  readonly values: readonly ExtractedValue[];
}

export function normalizeExtractedValue(value: unknown): ExtractedValue {
  const source = recordOf(value);
  return {
    fieldId: idOf(source["fieldId"]),
    label: textOf(source["label"]),
    value: source["value"] ?? null,
    status: textOf(source["status"]),
    confirmedBy: textOf(source["confirmedBy"]),
    at: textOf(source["at"]),
  };
}

export function normalizeExtraction(value: unknown): Extraction {
  const source = recordOf(value);
  const file = recordOf(source["file"]);
  return {
    id: idOf(source["id"]),
    file: {
      fileId: idOf(file["fileId"]),
      name: textOf(file["name"]),
      version: finiteNumber(file["version"]) ?? 0,
    },
    status: textOf(source["status"]),
    values: listOf(source["values"]).map(normalizeExtractedValue),
  };
}

export function extractedStatusLabel(status: string): string {
  if (status === "applied") return "Aplicado automaticamente";
  if (status === "suggested") return "Exige conferência";
  if (status === "corrected") return "Corrigido";
  return "Conferido";
}

export function suggestedCount(extractions: readonly Extraction[]): number {
  return extractions.reduce(
    (count, extraction) => count + extraction.values.filter((value) => value.status === "suggested").length,
    0,
  );
}

/** Plain values are typed in a text box; lists, objects and list-like fields as JSON. */
export function editsAsJson(value: unknown, fieldType: string): boolean {
  return fieldType === "multiselect" || fieldType === "table" || Array.isArray(value) || isRecord(value);
}

/** What the edit box starts with. */
export function editableText(value: unknown, fieldType: string): string {
  if (editsAsJson(value, fieldType)) {
    if (typeof value === "string") return value;
    return JSON.stringify(value ?? null, null, 2);
  }
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

export function extractedValueText(value: unknown): string {
  if (value === null || value === undefined || value === "") return "—";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return JSON.stringify(value);
}

export type ParsedExtractedValue =
  | { readonly ok: true; readonly value: unknown }
  | { readonly ok: false; readonly problem: "number" | "json" };

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch {
    return { ok: false };
  }
}

const JSON_PROBLEM = { ok: false, problem: "json" } as const;

/**
 * The value to confirm for a suggestion. `edited` is the text the person typed, undefined when they left
 * the box alone.
 */
export function parseExtractedValue(
  extracted: unknown,
  edited: string | undefined,
  fieldType: string,
): ParsedExtractedValue {
  if (fieldType === "multiselect" || fieldType === "table") {
    let candidate: unknown = extracted;
    if (edited !== undefined) {
      const parsed = parseJson(edited);
      if (!parsed.ok) return JSON_PROBLEM;
      candidate = parsed.value;
    } else if (typeof extracted === "string") {
      const parsed = parseJson(extracted);
      if (!parsed.ok) return JSON_PROBLEM;
      candidate = parsed.value;
    }
    if (!Array.isArray(candidate)) return JSON_PROBLEM;
    const fits =
      fieldType === "multiselect"
        ? candidate.every((item) => typeof item === "string")
        : candidate.every((item) => isRecord(item));
    return fits ? { ok: true, value: candidate } : JSON_PROBLEM;
  }
  if (edited === undefined) {
    return { ok: true, value: extracted };
  }
  if (Array.isArray(extracted) || isRecord(extracted)) {
    const parsed = parseJson(edited);
    if (!parsed.ok) return JSON_PROBLEM;
    const sameKind = Array.isArray(extracted) ? Array.isArray(parsed.value) : isRecord(parsed.value);
    return sameKind ? { ok: true, value: parsed.value } : JSON_PROBLEM;
  }
  if (fieldType === "number" || fieldType === "money") {
    const text = edited.trim().replace(",", ".");
    if (text === "") return { ok: true, value: "" };
    const number = Number(text);
    return Number.isFinite(number) ? { ok: true, value: number } : { ok: false, problem: "number" };
  }
  return { ok: true, value: edited };
}

export function extractedValueProblemText(problem: "number" | "json", label: string): string {
  return problem === "number"
    ? `Informe um número válido para ${label}.`
    : `Informe um JSON válido com a estrutura original para ${label}.`;
}
