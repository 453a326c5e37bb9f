// The data-source calls: search and look-up of items and the builder's option list, which forms make, and
// the definitions' own writes.

import { type ApiRequestOptions, apiRequest } from "../../core";
import {
  IDEMPOTENCY_HEADER,
  type IdempotencyKeeper,
  type RequestFunction,
  canonicalText,
} from "../../kit/logic";
import {
  type DataSource,
  type DataSourceBody,
  type DataSourceItem,
  type DataSourceOption,
  dataSourceOption,
  normalizeDataSource,
  normalizeDataSourceItem,
  normalizeDataSourceItems,
} from "./model";

function sourcePath(dataSourceId: string, action: "search" | "lookup"): string {
  return `/data-sources/${encodeURIComponent(dataSourceId)}/${action}`;
}

export interface ItemQuery {
  /** Parameter name → value, sent before the search text or item id. */
  params: Readonly<Record<string, string>>;
  signal?: AbortSignal;
}

export async function searchDataSource(
  dataSourceId: string,
  text: string,
  query: ItemQuery,
  request: RequestFunction = apiRequest,
): Promise<DataSourceItem[]> {
  const answer = await request(sourcePath(dataSourceId, "search"), {
    query: { ...query.params, q: text },
    silentForbidden: true,
    ...(query.signal === undefined ? {} : { signal: query.signal }),
  });
  return normalizeDataSourceItems(answer);
}

export async function lookupDataSourceItem(
  dataSourceId: string,
  itemId: string,
  query: ItemQuery,
  request: RequestFunction = apiRequest,
): Promise<DataSourceItem> {
  const answer = await request(sourcePath(dataSourceId, "lookup"), {
    query: { ...query.params, id: itemId },
    silentForbidden: true,
    ...(query.signal === undefined ? {} : { signal: query.signal }),
  });
  return normalizeDataSourceItem(answer);
}

/** The active sources a field may use, as options. */
export async function listDataSourceOptions(
  text: string,
  signal?: AbortSignal,
  request: RequestFunction = apiRequest,
): Promise<DataSourceOption[]> {
  const answer = await request("/data-sources", {
    query: { q: text.trim(), active: "true" },
    silentForbidden: true,
    ...(signal === undefined ? {} : { signal }),
  });
  return (Array.isArray(answer) ? answer : []).map((item) => dataSourceOption(normalizeDataSource(item)));
}

// The definition screen's calls.

export const DATA_SOURCES_RESOURCE = "data-sources";

export async function createDataSource(
  body: DataSourceBody,
  keeper?: IdempotencyKeeper,
  request: RequestFunction = apiRequest,
): Promise<DataSource> {
  const options: ApiRequestOptions = { method: "POST", body };
  if (keeper !== undefined) {
    options.headers = { [IDEMPOTENCY_HEADER]: keeper.begin(canonicalText(body)).key };
  }
  const answer = await request("/data-sources", options);
  keeper?.finish();
  return normalizeDataSource(answer);
}

export async function updateDataSource(
  id: string,
  body: DataSourceBody,
  request: RequestFunction = apiRequest,
): Promise<DataSource> {
  return normalizeDataSource(
    await request(`/data-sources/${encodeURIComponent(id)}`, { method: "PUT", body }),
  );
}

export async function inactivateDataSource(
  id: string,
  request: RequestFunction = apiRequest,
): Promise<DataSource> {
  return normalizeDataSource(await request(`/data-sources/${encodeURIComponent(id)}`, { method: "DELETE" }));
}
