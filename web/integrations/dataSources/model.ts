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
