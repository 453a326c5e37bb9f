// One paged list: the page's items and its paginator record, fetched together. Only the latest load may
// deliver, so a slow answer for an old page or old filters never overwrites a newer one.

import { type ApiRequestOptions, type Query, apiRequest } from "../core/api";
import { type PaginatorRecord, normalizePaginator } from "./paging";

export type RequestFunction = (path: string, options: ApiRequestOptions) => Promise<unknown>;

/** The page size is the server's; a filter with this name never leaves the page. */
const SERVER_OWNED_FILTERS = new Set(["limit"]);

export interface ListLoaderOptions<T> {
  /** Path without the leading "/", e.g. "tasks". */
  readonly resource: string;
  readonly onList: (items: T[]) => void;
  readonly onPaginator: (record: PaginatorRecord) => void;
  readonly onListError?: (error: unknown) => void;
  readonly onPaginatorError?: (error: unknown) => void;
  /** Turns each answered item into the screen's record; items pass unchanged without it. */
  readonly normalize?: (item: unknown) => T;
  readonly silentForbidden?: boolean;
  readonly request?: RequestFunction;
}

function isAbort(error: unknown, signal: AbortSignal): boolean {
  return signal.aborted || (error instanceof DOMException && error.name === "AbortError");
}

export class ListWithPaginatorLoader<T = unknown> {
  #version = 0;
  #controller: AbortController | null = null;
  readonly #options: ListLoaderOptions<T>;
  readonly #request: RequestFunction;

  constructor(options: ListLoaderOptions<T>) {
    this.#options = options;
    this.#request = options.request ?? apiRequest;
  }

  /** Raised by every `load` and `cancel`. */
  get version(): number {
    return this.#version;
  }

  async load(page: number, filters: Query = {}): Promise<void> {
    this.#controller?.abort();
    const controller = new AbortController();
    this.#controller = controller;
    this.#version += 1;
    const version = this.#version;
    const signal = controller.signal;

    const query: Record<string, Query[string]> = {};
    for (const [name, value] of Object.entries(filters)) {
      if (!SERVER_OWNED_FILTERS.has(name)) {
        query[name] = value;
      }
    }
    const base = `/${this.#options.resource}`;
    const shared: ApiRequestOptions = { signal };
    if (this.#options.silentForbidden === true) {
      shared.silentForbidden = true;
    }
    const current = (): boolean => version === this.#version;

    const list = this.#request(base, { ...shared, query: { ...query, page } }).then(
      (answer) => {
        if (current()) {
          const items: unknown[] = Array.isArray(answer) ? answer : [];
          const normalize = this.#options.normalize;
          this.#options.onList(normalize === undefined ? (items as T[]) : items.map(normalize));
        }
      },
      (error: unknown) => {
        if (current() && !isAbort(error, signal)) {
          this.#options.onListError?.(error);
        }
      },
    );
    const paginator = this.#request(`${base}/paginator`, { ...shared, query }).then(
      (answer) => {
        if (current()) {
          this.#options.onPaginator(normalizePaginator(answer));
        }
      },
      (error: unknown) => {
        if (current() && !isAbort(error, signal)) {
          this.#options.onPaginatorError?.(error);
        }
      },
    );
    await Promise.all([list, paginator]);
    if (this.#controller === controller) {
      this.#controller = null;
    }
  }

  /** Leaving the screen: whatever is in flight is aborted and delivers nothing. */
  cancel(): void {
    this.#version += 1;
    this.#controller?.abort();
    this.#controller = null;
  }
}
