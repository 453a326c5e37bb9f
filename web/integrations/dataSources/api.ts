// The data-source calls that forms make: search and look-up of items, and the builder's option list.

import { apiRequest } from "../../core";
import type { RequestFunction } from "../../kit/logic";
import {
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
