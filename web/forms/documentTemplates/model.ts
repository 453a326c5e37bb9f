// Document templates as the page reads them, the mapping of a DOCX's markers to request fields, and the
// editor's checks.

import { idOf, listOf, positiveInteger, recordOf, textOf } from "../../core";
import type { Marker } from "./docx";

export const TEMPLATE_OUTPUTS = ["pdf", "docx"] as const;
export type TemplateOutput = (typeof TEMPLATE_OUTPUTS)[number];
export const OUTPUT_LABELS: Readonly<Record<TemplateOutput, string>> = { pdf: "PDF", docx: "DOCX" };

export interface TemplatePlaceholder {
  key: string;
  source: string;
  required: boolean;
}

export interface TemplateColumn {
  key: string;
  columnId: string;
}

export interface TemplateTable {
  key: string;
  tableFieldId: string;
  columns: TemplateColumn[];
}

export interface TemplateMapping {
  placeholders: TemplatePlaceholder[];
  tables: TemplateTable[];
}

export interface TemplateFileRef {
  fileId: string;
  version: number;
  sha256: string;
}

export interface TemplateVersion {
  id: string;
  templateId: string;
  version: number;
  file: TemplateFileRef;
  placeholders: TemplatePlaceholder[];
  tables: TemplateTable[];
  createdBy: string;
  createdAt: string;
}

export interface DocumentTemplate {
  id: string;
  name: string;
  description: string;
  applicationId: string;
  outputs: TemplateOutput[];
  currentVersion: number;
  active: boolean;
  createdAt: string;
  updatedAt: string;
  /** Only in the detail: the current version, when one is published. */
  version?: TemplateVersion;
}

function normalizePlaceholder(value: unknown): TemplatePlaceholder {
  const source = recordOf(value);
  return {
    key: textOf(source["key"]),
    source: textOf(source["source"]),
    required: source["required"] === true,
  };
}

function normalizeTable(value: unknown): TemplateTable {
  const source = recordOf(value);
  return {
    key: textOf(source["key"]),
    tableFieldId: textOf(source["tableFieldId"]),
    columns: listOf(source["columns"]).map((column) => {
      const item = recordOf(column);
      return { key: textOf(item["key"]), columnId: textOf(item["columnId"]) };
    }),
  };
}

export function normalizeOutputs(value: unknown): TemplateOutput[] {
  const outputs: TemplateOutput[] = [];
  for (const item of listOf(value)) {
    if (
      (TEMPLATE_OUTPUTS as readonly unknown[]).includes(item) &&
      !outputs.includes(item as TemplateOutput)
    ) {
      outputs.push(item as TemplateOutput);
    }
  }
  return outputs;
}

export function normalizeTemplateVersion(value: unknown): TemplateVersion {
  const source = recordOf(value);
  const file = recordOf(source["file"]);
  return {
    id: idOf(source["id"]),
    templateId: idOf(source["templateId"]),
    version: positiveInteger(source["version"]) ?? 0,
    file: {
      fileId: idOf(file["fileId"]),
      version: positiveInteger(file["version"]) ?? 1,
      sha256: textOf(file["sha256"]),
    },
    placeholders: listOf(source["placeholders"]).map(normalizePlaceholder),
    tables: listOf(source["tables"]).map(normalizeTable),
    createdBy: textOf(source["createdBy"]),
    createdAt: textOf(source["createdAt"]),
  };
}

export function normalizeDocumentTemplate(value: unknown): DocumentTemplate {
  const source = recordOf(value);
  const template: DocumentTemplate = {
    id: idOf(source["id"]),
    name: textOf(source["name"]),
    description: textOf(source["description"]),
    applicationId: textOf(source["applicationId"]),
    outputs: normalizeOutputs(source["outputs"]),
    currentVersion: positiveInteger(source["currentVersion"]) ?? 0,
    active: source["active"] === true,
    createdAt: textOf(source["createdAt"]),
    updatedAt: textOf(source["updatedAt"]),
  };
  const version = recordOf(source["version"]);
  if (Object.keys(version).length > 0) template.version = normalizeTemplateVersion(version);
  return template;
}

/**
 * The mapping for a file's markers: what the current version already mapped under the same keys is kept,
 * everything new starts empty.
 */
export function buildTemplateMapping(
  markers: readonly Marker[],
  currentVersion: Pick<TemplateVersion, "placeholders" | "tables"> | null | undefined,
): TemplateMapping {
  const previousValues = new Map((currentVersion?.placeholders ?? []).map((p) => [p.key, p]));
  const previousTables = new Map((currentVersion?.tables ?? []).map((t) => [t.key, t]));
  const placeholders: TemplatePlaceholder[] = [];
  const tables = new Map<string, TemplateTable>();
  const tableOf = (key: string): TemplateTable => {
    let table = tables.get(key);
    if (table === undefined) {
      table = { key, tableFieldId: previousTables.get(key)?.tableFieldId ?? "", columns: [] };
      tables.set(key, table);
    }
    return table;
  };
  for (const marker of markers) {
    if (marker.kind === "value") {
      const previous = previousValues.get(marker.key);
      placeholders.push({
        key: marker.key,
        source: previous?.source ?? "",
        required: previous?.required ?? false,
      });
    } else if (marker.kind === "row") {
      tableOf(marker.key);
    } else {
      const table = tableOf(marker.key);
      const column = marker.column ?? "";
      if (table.columns.some((c) => c.key === column)) continue;
      const previous = previousTables.get(marker.key)?.columns.find((c) => c.key === column);
      table.columns.push({ key: column, columnId: previous?.columnId ?? "" });
    }
  }
  return { placeholders, tables: [...tables.values()] };
}

export const VALUE_MAPPING_MESSAGE = "Associe todos os marcadores de valor a um campo da solicitação.";
export const TABLE_MAPPING_MESSAGE = "Associe cada marcador de tabela e suas colunas a um campo de tabela.";

/** The mapping with every text trimmed, as it is sent. */
export function trimMapping(mapping: TemplateMapping): TemplateMapping {
  return {
    placeholders: mapping.placeholders.map((p) => ({
      key: p.key.trim(),
      source: p.source.trim(),
      required: p.required,
    })),
    tables: mapping.tables.map((t) => ({
      key: t.key.trim(),
      tableFieldId: t.tableFieldId.trim(),
      columns: t.columns.map((c) => ({ key: c.key.trim(), columnId: c.columnId.trim() })),
    })),
  };
}

/** The first problem of a mapping, or null when every marker is mapped. */
export function mappingError(mapping: TemplateMapping): string | null {
  const trimmed = trimMapping(mapping);
  if (trimmed.placeholders.some((p) => p.key === "" || p.source === "")) return VALUE_MAPPING_MESSAGE;
  const incomplete = trimmed.tables.some(
    (t) => t.key === "" || t.tableFieldId === "" || t.columns.some((c) => c.key === "" || c.columnId === ""),
  );
  return incomplete ? TABLE_MAPPING_MESSAGE : null;
}

export interface TemplateDraft {
  name: string;
  description: string;
  applicationId: string;
  outputs: TemplateOutput[];
  active: boolean;
}

export function templateDraft(template: DocumentTemplate | null): TemplateDraft {
  return template === null
    ? { name: "", description: "", applicationId: "", outputs: ["pdf", "docx"], active: true }
    : {
        name: template.name,
        description: template.description,
        applicationId: template.applicationId,
        outputs: [...template.outputs],
        active: template.active,
      };
}

function codePoints(text: string): number {
  // eslint-disable-next-line @typescript-eslint/no-misused-spread -- code points are the unit the limits count
  return [...text].length;
}

export const NAME_MAX = 80;
export const DESCRIPTION_MAX = 500;

/** The first failing check before saving, or null. `mapping` is null when no file was chosen. */
export function templateDraftError(
  draft: TemplateDraft,
  isNew: boolean,
  mapping: TemplateMapping | null,
): string | null {
  const name = draft.name.trim();
  if (name === "") return "Informe o nome do modelo.";
  if (codePoints(name) > NAME_MAX) return "O nome deve ter no máximo 80 caracteres.";
  if (codePoints(draft.description.trim()) > DESCRIPTION_MAX)
    return "A descrição deve ter no máximo 500 caracteres.";
  if (draft.outputs.length === 0) return "Selecione ao menos um formato de saída.";
  if (mapping === null) return isNew ? "Selecione o arquivo DOCX do modelo." : null;
  return mappingError(mapping);
}

export interface TemplateCreateBody {
  name: string;
  description: string;
  applicationId: string;
  outputs: TemplateOutput[];
}

export interface TemplateUpdateBody extends TemplateCreateBody {
  active: boolean;
}

export function templateCreateBody(draft: TemplateDraft): TemplateCreateBody {
  return {
    name: draft.name.trim(),
    description: draft.description.trim(),
    applicationId: draft.applicationId.trim(),
    outputs: TEMPLATE_OUTPUTS.filter((output) => draft.outputs.includes(output)),
  };
}

export function templateUpdateBody(draft: TemplateDraft): TemplateUpdateBody {
  return { ...templateCreateBody(draft), active: draft.active };
}
