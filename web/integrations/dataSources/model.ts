// Data sources as the page reads them, and how a failed search or look-up is told to the person.

import { ApiError, isRecord, listOf, recordOf, textOf, trimmedOrAbsent } from "../../core";

export const DATA_SOURCE_TYPES = ["fixed", "dynamic"] as const;
export type DataSourceType = (typeof DATA_SOURCE_TYPES)[number];

export const DATA_SOURCE_TYPE_LABELS: Readonly<Record<DataSourceType, string>> = {
  fixed: "Fixa",
  dynamic: "Dinâmica",
};

export interface DataSourceItem {
  id: string;
  label: string;
  /** Extra attributes; present only when the server sent an object. */
  data?: Record<string, unknown>;
}

export interface DataSourceParam {
  name: string;
  /** The form field whose value feeds the parameter. */
  fromFieldId: string;
}

export interface DataSource {
  id: string;
  name: string;
  type: DataSourceType;
  items: DataSourceItem[];
  resolver?: string;
  params: DataSourceParam[];
  active: boolean;
  createdAt: string;
  updatedAt: string;
}

export function normalizeDataSourceItem(value: unknown): DataSourceItem {
  const source = recordOf(value);
  const item: DataSourceItem = { id: textOf(source["id"]), label: textOf(source["label"]) };
  if (isRecord(source["data"])) {
    item.data = { ...source["data"] };
  }
  return item;
}

export function normalizeDataSourceItems(value: unknown): DataSourceItem[] {
  return listOf(value).map(normalizeDataSourceItem);
}

function normalizeParam(value: unknown): DataSourceParam {
  const source = recordOf(value);
  return { name: textOf(source["name"]), fromFieldId: textOf(source["fromFieldId"]) };
}

export function normalizeDataSource(value: unknown): DataSource {
  const source = recordOf(value);
  const dataSource: DataSource = {
    id: textOf(source["id"]),
    name: textOf(source["name"]),
    type: source["type"] === "dynamic" ? "dynamic" : "fixed",
    items: normalizeDataSourceItems(source["items"]),
    params: listOf(source["params"]).map(normalizeParam),
    active: source["active"] !== false,
    createdAt: textOf(source["createdAt"]),
    updatedAt: textOf(source["updatedAt"]),
  };
  const resolver = textOf(source["resolver"]);
  if (resolver !== "") {
    dataSource.resolver = resolver;
  }
  return dataSource;
}

/** An active source as the form builder offers it. */
export interface DataSourceOption {
  value: string;
  label: string;
}

export function dataSourceOption(dataSource: DataSource): DataSourceOption {
  return {
    value: dataSource.id,
    label: `${dataSource.name} (${DATA_SOURCE_TYPE_LABELS[dataSource.type]})`,
  };
}

/**
 * The query values a field sends to its source: for each parameter name, the named field's current value as
 * trimmed text, left out when empty.
 */
export function dataSourceParamValues(
  params: unknown,
  data: Readonly<Record<string, unknown>>,
): Record<string, string> {
  const values: Record<string, string> = {};
  for (const [name, fieldId] of Object.entries(recordOf(params))) {
    const id = trimmedOrAbsent(fieldId);
    if (id === undefined || !Object.hasOwn(data, id)) continue;
    const text = paramText(data[id]);
    if (text !== "") {
      Object.defineProperty(values, name, { value: text, enumerable: true, writable: true });
    }
  }
  return values;
}

function paramText(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value.trim();
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  if (Array.isArray(value)) return value.map(paramText).join(",").trim();
  return "";
}

export type DataSourceErrorKind = "not_found" | "failed" | "error";

export interface DataSourceFailure {
  kind: DataSourceErrorKind;
  retryable: boolean;
  message: string;
}

export const DATA_SOURCE_NOT_FOUND = "Item não encontrado na fonte de dados.";
export const DATA_SOURCE_FAILED = "Falha ao consultar a fonte de dados.";
export const DATA_SOURCE_UNREACHABLE = "Não foi possível consultar a fonte de dados.";

export function classifyDataSourceError(error: unknown): DataSourceFailure {
  if (!(error instanceof ApiError)) {
    return { kind: "error", retryable: true, message: DATA_SOURCE_UNREACHABLE };
  }
  const message = (fallback: string): string => (error.message === "" ? fallback : error.message);
  if (error.status === 404 || error.code === "not_found") {
    return { kind: "not_found", retryable: false, message: message(DATA_SOURCE_NOT_FOUND) };
  }
  if (error.status === 502 || error.code === "datasource_failed" || error.retryable === true) {
    return { kind: "failed", retryable: true, message: message(DATA_SOURCE_FAILED) };
  }
  // A retryable error was taken above, so what remains offers no retry.
  return { kind: "error", retryable: false, message: error.message };
}

// Editing a definition: the editor's draft, its checks and the body it sends.

export const DATA_SOURCE_NAME_MAX = 120;
export const FIELDS_MESSAGE = "Confira os campos destacados.";

/** Query keys the search and the look-up take for themselves; a parameter may not use them. */
export const RESERVED_PARAM_NAMES: readonly string[] = ["q", "id", "page"];

export interface ItemDraft {
  id: string;
  label: string;
  /** The extra attributes as the person types them: JSON text of an object, or blank. */
  data: string;
}

export interface DataSourceDraft {
  name: string;
  type: DataSourceType;
  items: ItemDraft[];
  resolver: string;
  params: DataSourceParam[];
  active: boolean;
}

export function emptyItemDraft(): ItemDraft {
  return { id: "", label: "", data: "" };
}

export function emptyParamDraft(): DataSourceParam {
  return { name: "", fromFieldId: "" };
}

/** The editor's starting values: blank for a new source, the stored definition otherwise. */
export function dataSourceDraft(source: DataSource | null): DataSourceDraft {
  if (source === null) {
    return { name: "", type: "fixed", items: [], resolver: "", params: [], active: true };
  }
  return {
    name: source.name,
    type: source.type,
    items: source.items.map((item) => ({
      id: item.id,
      label: item.label,
      data: item.data === undefined ? "" : JSON.stringify(item.data, null, 2),
    })),
    resolver: source.resolver ?? "",
    params: source.params.map((param) => ({ ...param })),
    active: source.active,
  };
}

type ItemData =
  { kind: "none" } | { kind: "object"; value: Record<string, unknown> } | { kind: "error"; message: string };

function readItemData(text: string): ItemData {
  if (text.trim() === "") {
    return { kind: "none" };
  }
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { kind: "error", message: "JSON inválido." };
  }
  return isRecord(value)
    ? { kind: "object", value }
    : { kind: "error", message: "Informe um objeto JSON válido." };
}

/** Every error of the draft at once, keyed the way the server keys its own. */
export function dataSourceDraftErrors(draft: DataSourceDraft): Record<string, string> {
  const errors: Record<string, string> = {};
  const name = draft.name.trim();
  if (name === "") {
    errors["name"] = "Informe o nome.";
  } else if (Array.from(name).length > DATA_SOURCE_NAME_MAX) {
    errors["name"] = `O nome deve ter no máximo ${String(DATA_SOURCE_NAME_MAX)} caracteres.`;
  }
  if (draft.type === "fixed") {
    const seen = new Set<string>();
    draft.items.forEach((item, i) => {
      const id = item.id.trim();
      if (id === "") {
        errors[`items.${String(i)}.id`] = "Informe o identificador.";
      } else if (seen.has(id)) {
        errors[`items.${String(i)}.id`] = "Identificador duplicado.";
      }
      seen.add(id);
      if (item.label.trim() === "") {
        errors[`items.${String(i)}.label`] = "Informe o rótulo.";
      }
      const data = readItemData(item.data);
      if (data.kind === "error") {
        errors[`items.${String(i)}.data`] = data.message;
      }
    });
  } else if (draft.resolver.trim() === "") {
    errors["resolver"] = "Informe o resolvedor dinâmico.";
  }
  const names = new Set<string>();
  draft.params.forEach((param, i) => {
    const paramName = param.name.trim();
    const key = `params.${String(i)}.name`;
    if (paramName === "") {
      errors[key] = "Informe o nome do parâmetro.";
    } else if (RESERVED_PARAM_NAMES.includes(paramName)) {
      errors[key] = "Os nomes q, id e page são reservados para a consulta; escolha outro nome.";
    } else if (names.has(paramName)) {
      errors[key] = "Parâmetro duplicado.";
    }
    names.add(paramName);
  });
  return errors;
}

export interface DataSourceBody {
  name: string;
  type: DataSourceType;
  items: DataSourceItem[];
  resolver?: string;
  params: DataSourceParam[];
  active?: boolean;
}

/**
 * The definition as sent. Only a checked draft comes here: attributes that do not read as an object are left
 * out. `editing` adds the active flag, which a new source does not send.
 */
export function dataSourceBody(draft: DataSourceDraft, editing: boolean): DataSourceBody {
  const body: DataSourceBody = {
    name: draft.name.trim(),
    type: draft.type,
    items:
      draft.type === "fixed"
        ? draft.items.map((item) => {
            const sent: DataSourceItem = { id: item.id.trim(), label: item.label.trim() };
            const data = readItemData(item.data);
            if (data.kind === "object") {
              sent.data = data.value;
            }
            return sent;
          })
        : [],
    params: draft.params.map((param) => ({ name: param.name.trim(), fromFieldId: param.fromFieldId.trim() })),
  };
  if (draft.type === "dynamic") {
    body.resolver = draft.resolver.trim();
  }
  if (editing) {
    body.active = draft.active;
  }
  return body;
}

/** A stored source sent back unchanged but active again. */
export function reactivationBody(source: DataSource): DataSourceBody {
  const body: DataSourceBody = {
    name: source.name,
    type: source.type,
    items: source.items.map((item) => ({ ...item })),
    params: source.params.map((param) => ({ ...param })),
    active: true,
  };
  if (source.resolver !== undefined) {
    body.resolver = source.resolver;
  }
  return body;
}

/** The card's line under the name. */
export function dataSourceSummary(source: DataSource): string {
  if (source.type === "dynamic") {
    return `Resolvedor: ${source.resolver ?? "—"}`;
  }
  return `${String(source.items.length)} item(ns) fixo(s) configurado(s).`;
}

export function inactivationMessage(source: DataSource): string {
  return `A fonte ${source.name} deixa de aceitar novas consultas. O histórico e os registros existentes são preservados.`;
}
