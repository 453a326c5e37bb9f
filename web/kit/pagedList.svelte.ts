// The state of one paged list on a screen: the current page, its items, the paginator record and their
// loading and failure flags. Filters survive page changes and a change of filters starts again at page 1.
// Once both answers of a page are in, the list corrects itself when it shrank: a page beyond the paginator's
// last goes to the last one, and an empty page beyond the first steps back one.

import { ApiError, type Query } from "../core/api";
import { errorMessage } from "./feedback";
import { ListWithPaginatorLoader, type RequestFunction } from "./loader";
import { type PaginatorRecord, clampPage } from "./paging";

/** The server's page size: a created record put first never makes the page longer than this. */
export const PAGE_SIZE = 12;

export interface PagedListOptions<T, F> {
  /** Path without the leading "/", e.g. "tasks". */
  readonly resource: string;
  readonly normalize: (item: unknown) => T;
  /**
   * What a failed list shows: a text is the message used when the failure is not the server's; a function
   * decides, and its null keeps the list as it was and shows nothing (a 401 that already left the screen).
   */
  readonly failureText: string | ((error: unknown) => string | null);
  /** The query the filter values stand for; without it the values are the query. */
  readonly query?: (filters: F) => Query;
  readonly silentForbidden?: boolean;
  readonly request?: RequestFunction;
}

export class PagedList<T extends { readonly id: string }, F extends object = Query> {
  page = $state(1);
  // Filter records have optional members only, so the empty one is always one of them.
  filters = $state.raw<F>({} as F);
  items = $state.raw<T[]>([]);
  loading = $state(true);
  /** The list's failure message, or null. */
  error = $state<string | null>(null);
  /** The last failure was a refusal (403). */
  forbidden = $state(false);
  paginator = $state.raw<PaginatorRecord | null>(null);
  paginatorLoading = $state(true);
  paginatorFailed = $state(false);

  readonly #loader: ListWithPaginatorLoader<T>;
  readonly #query: (filters: F) => Query;
  #sequence = 0;
  /** The load in flight keeps the cards and shows no failure of its own. */
  #quiet = false;

  constructor(options: PagedListOptions<T, F>) {
    this.#query = options.query ?? ((filters) => filters as Query);
    const failureText = options.failureText;
    const textOf =
      typeof failureText === "string" ? (error: unknown) => errorMessage(error, failureText) : failureText;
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
        if (this.#quiet) {
          return;
        }
        const text = textOf(error);
        if (text !== null) {
          this.items = [];
          this.forbidden = error instanceof ApiError && error.status === 403;
          this.error = text;
        }
      },
      onPaginator: (record) => {
        this.paginator = record;
        this.paginatorLoading = false;
      },
      onPaginatorError: () => {
        this.paginatorFailed = true;
        this.paginatorLoading = false;
      },
    });
  }

  async showPage(page: number, quiet = false): Promise<void> {
    const sequence = ++this.#sequence;
    this.#quiet = quiet;
    this.page = page;
    this.loading = true;
    this.error = null;
    this.forbidden = false;
    this.paginatorLoading = true;
    this.paginatorFailed = false;
    await this.#loader.load(page, this.#query(this.filters));
    if (sequence !== this.#sequence) {
      return;
    }
    const corrected = this.#correctedPage(page);
    if (corrected !== null) {
      await this.showPage(corrected, quiet);
    }
  }

  /** The page to show instead of `page` now that both of its answers are in, or null. */
  #correctedPage(page: number): number | null {
    const last = this.paginator === null || this.paginatorFailed ? null : clampPage(page, this.paginator);
    if (last !== null) {
      return last;
    }
    return page > 1 && this.error === null && this.items.length === 0 ? page - 1 : null;
  }

  /** New filter values: back to page 1. */
  filter(values: F): Promise<void> {
    this.filters = { ...values };
    return this.showPage(1);
  }

  clear(): Promise<void> {
    return this.filter({} as F);
  }

  /** The current page again (retry, or after a change). */
  reload(): Promise<void> {
    return this.showPage(this.page);
  }

  /** The current page again behind the cards: a failure keeps them and shows no error. */
  reloadQuietly(): Promise<void> {
    return this.showPage(this.page, true);
  }

  /**
   * After a creation: the list filtered for the new record from page 1, and the record put first when the
   * answer does not hold it (the server may order it elsewhere or not have indexed it yet).
   */
  async showCreated(record: T, filters: F): Promise<void> {
    await this.filter(filters);
    if (this.error === null && !this.items.some((item) => item.id === record.id)) {
      this.items = [record, ...this.items].slice(0, PAGE_SIZE);
    }
  }

  /** An edited record takes its card's place at once, before any reload answers. */
  replace(record: T): void {
    this.items = this.items.map((item) => (item.id === record.id ? record : item));
  }

  /** Leaving the screen: nothing in flight may land afterwards. */
  close(): void {
    this.#sequence += 1;
    this.#loader.cancel();
  }
}
