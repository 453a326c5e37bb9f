// The input and output mapping that connector and agent steps share.

import { isRecord, jsonText, recordOf, textOf, trimmedOrAbsent } from "../read";
import type { ElementConfig } from "../types";
import { type ConfigPatch, configOf, objectFrom } from "./shared";

export interface MappingRow {
  /** The parameter (inputs) or destination field (outputs). */
  key: string;
  /** A field id, an output name, or the JSON text of a rule. */
  source: string;
}

function sourceText(value: unknown): string {
  if (typeof value === "string") {
    return value;
  }
  return jsonText(value);
}

/** Rows of a mapping stored as an object, or as a list of `{to, from}`. */
export function readMappingRows(value: unknown): MappingRow[] {
  if (Array.isArray(value)) {
    return value
      .filter(isRecord)
      .map((pair) => ({ key: textOf(pair["to"]), source: sourceText(pair["from"]) }));
  }
  return Object.entries(recordOf(value)).map(([key, source]) => ({ key, source: sourceText(source) }));
}

/** A text that opens with `{` or `[` and parses is stored as that JSON; any other text as it is. */
export function mappingSourceValue(text: string): unknown {
  const trimmed = text.trim();
  if (trimmed.startsWith("{") || trimmed.startsWith("[")) {
    try {
      return JSON.parse(trimmed) as unknown;
    } catch {
      return text;
    }
  }
  return text;
}

/** The stored object of a mapping; rows with a blank key are dropped and an empty mapping is absent. */
export function writeMappingRows(rows: readonly MappingRow[]): Record<string, unknown> | undefined {
  const entries = rows
    .filter((row) => row.key.trim() !== "")
    .map((row) => [row.key.trim(), mappingSourceValue(row.source)] as const);
  return entries.length === 0 ? undefined : objectFrom(entries);
}

export interface GenericMapping {
  inputMapping: MappingRow[];
  outputMapping: MappingRow[];
  resultField?: string;
}

export function readGenericMapping(config: ElementConfig | undefined): GenericMapping {
  const source = configOf(config);
  const mapping: GenericMapping = {
    inputMapping: readMappingRows(source["inputMapping"]),
    outputMapping: readMappingRows(source["outputMapping"]),
  };
  const resultField = trimmedOrAbsent(source["resultField"]);
  if (resultField !== undefined) {
    mapping.resultField = resultField;
  }
  return mapping;
}

export function genericMappingPatch(mapping: {
  inputMapping?: readonly MappingRow[];
  outputMapping?: readonly MappingRow[];
  resultField?: string;
}): ConfigPatch {
  const patch: ConfigPatch = {};
  if (mapping.inputMapping !== undefined) {
    patch["inputMapping"] = writeMappingRows(mapping.inputMapping);
  }
  if (mapping.outputMapping !== undefined) {
    patch["outputMapping"] = writeMappingRows(mapping.outputMapping);
  }
  if (Object.hasOwn(mapping, "resultField")) {
    patch["resultField"] = trimmedOrAbsent(mapping.resultField);
  }
  return patch;
}
