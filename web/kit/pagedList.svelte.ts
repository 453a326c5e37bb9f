// The state of one paged list on a screen: the current page, its items, the paginator record and
// their loading and failure flags. A page beyond the end (the list shrank) is corrected to the last
// one; filters survive page changes and a filter change starts again at page 1.

import type { Query } from "../core/api";
import { ListWithPaginatorLoader, type RequestFunction } from "./loader";
import { type PaginatorRecord, clampPage } from "./paging";

export interface PagedListOptions<T> {
  /** Path without the leading "/", e.g. "tasks". */
  readonly resource: string;
  readonly normalize: (item: unknown) => T;
  /** The text a failed list shows; null keeps the list as it was and shows nothing (e.g. a 401 that already left the screen). */
  readonly failureText: (error: unknown) => string | null;
  readonly silentForbidden?: boolean;
  readonly request?: RequestFunction;
}

export class PagedList<T> {
  page = $state(1);
  items = $state.raw<T[]>([]);
  loading = $state(true);
  /** The list's failure message, or null. */
  error = $state<string | null>(null);
  paginator = $state.raw<PaginatorRecord | null>(null);
  paginatorLoading = $state(true);
  paginatorFailed = $state(false);

  #filters: Query = {};
  readonly #loader: ListWithPaginatorLoader<T>;

  constructor(options: PagedListOptions<T>) {
    this.#loader = new ListWithPaginatorLoader<T>({
      resource: options.resource,
      normalize: options.normalize,
      ...(options.request === undefined ? {} : { request: options.request }),
      ...(options.silentForbidden === undefined ? {} : { silentForbidden: options.silentForbidden }),
      onList: (items) => {
        this.items = items;
        this.loading = false;
      },
      onListError: (error) => {
        this.loading = false;
        const text = options.failureText(error);
        if (text !== null) {
          this.items = [];
          this.error = text;
        }
      },
      onPaginator: (record) => {
        this.paginator = record;
        this.paginatorLoading = false;
        const last = clampPage(this.page, record);
        if (last !== null) {
          void this.showPage(last);
        }
      },
      onPaginatorError: () => {
        this.paginatorFailed = true;
        this.paginatorLoading = false;
      },
    });
  }

  get filters(): Query {
    return this.#filters;
  }

  async showPage(page: number): Promise<void> {
    this.page = page;
    this.loading = true;
    this.error = null;
    this.paginatorLoading = true;
    this.paginatorFailed = false;
    await this.#loader.load(page, this.#filters);
  }

  /** New filters: back to page 1. */
  filter(filters: Query): Promise<void> {
    this.#filters = { ...filters };
    return this.showPage(1);
  }

  /** The current page again (retry, or after a change). */
  reload(): Promise<void> {
    return this.showPage(this.page);
  }

  /** Leaving the screen: nothing in flight may land afterwards. */
  close(): void {
    this.#loader.cancel();
  }
}
