// One paged list of records on a modelling screen: page, filters, items and the paginator, with the two
// corrections every such list makes (an empty page beyond the first steps back; a page beyond the end goes
// to the last one) and the placement of a record the user just created.

import { errorMessage } from "../../kit/feedback";
import { type FilterValues } from "../../kit/filters";
import { ListWithPaginatorLoader, type RequestFunction } from "../../kit/loader";
import { type PaginatorRecord, clampPage } from "../../kit/paging";
import { ApiError, type Query } from "../../core/api";

/** The server's page size: a created record put first never makes the page longer than this. */
export const PAGE_SIZE = 12;

export interface RecordListOptions<T> {
  readonly resource: string;
  readonly normalize: (item: unknown) => T;
  /** The list's own message for a failure that is not the server's. */
  readonly failureText: string;
  /** The query the filter values stand for (trimmed texts, known enumerations only). */
  readonly query: (filters: FilterValues) => Query;
  readonly silentForbidden?: boolean;
  readonly request?: RequestFunction;
}

export class RecordList<T extends { readonly id: string }> {
  page = $state(1);
  filters = $state.raw<FilterValues>({});
  items = $state.raw<T[]>([]);
  loading = $state(true);
  error = $state<string | null>(null);
  /** The last failure was a refusal (403). */
  forbidden = $state(false);
  paginator = $state.raw<PaginatorRecord | null>(null);
  paginatorLoading = $state(true);
  paginatorFailed = $state(false);

  readonly #loader: ListWithPaginatorLoader<T>;
  readonly #query: (filters: FilterValues) => Query;

  constructor(options: RecordListOptions<T>) {
    this.#query = options.query;
    this.#loader = new ListWithPaginatorLoader<T>({
      resource: options.resource,
      normalize: options.normalize,
      ...(options.request === undefined ? {} : { request: options.request }),
      ...(options.silentForbidden === undefined ? {} : { silentForbidden: options.silentForbidden }),
      onList: (items) => {
        if (items.length === 0 && this.page > 1) {
          void this.showPage(this.page - 1);
          return;
        }
        this.items = items;
        this.loading = false;
      },
      onListError: (error) => {
        this.loading = false;
        // A 401 already left the screen for the sign-in.
        if (error instanceof ApiError && error.status === 401) {
          return;
        }
        this.items = [];
        this.forbidden = error instanceof ApiError && error.status === 403;
        this.error = errorMessage(error, options.failureText);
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

  async showPage(page: number): Promise<void> {
    this.page = page;
    this.loading = true;
    this.error = null;
    this.forbidden = false;
    this.paginatorLoading = true;
    this.paginatorFailed = false;
    await this.#loader.load(page, this.#query(this.filters));
  }

  /** New filter values: back to page 1. */
  filter(values: FilterValues): Promise<void> {
    this.filters = { ...values };
    return this.showPage(1);
  }

  clear(): Promise<void> {
    return this.filter({});
  }

  reload(): Promise<void> {
    return this.showPage(this.page);
  }

  /**
   * After a creation: the list searched for the new record's name from page 1, and the record put first when
   * the answer does not hold it (the server may order it elsewhere or not have indexed it yet).
   */
  async showCreated(record: T, filters: FilterValues): Promise<void> {
    await this.filter(filters);
    if (this.error === null && !this.items.some((item) => item.id === record.id)) {
      this.items = [record, ...this.items].slice(0, PAGE_SIZE);
    }
  }

  /** An edited record takes its card's place at once, before the reload answers. */
  replace(record: T): void {
    this.items = this.items.map((item) => (item.id === record.id ? record : item));
  }

  close(): void {
    this.#loader.cancel();
  }
}

/** A trimmed text filter, or nothing. */
export function textFilter(value: string | undefined): string | undefined {
  const trimmed = value?.trim() ?? "";
  return trimmed === "" ? undefined : trimmed;
}

/** A list filter whose value is sent only when it is one of the known choices. */
export function choiceFilter(value: string | undefined, choices: readonly string[]): string | undefined {
  return value !== undefined && choices.includes(value) ? value : undefined;
}

/** Filters of "Situação" on categories and templates: only "true" and "false" go to the server. */
export const ACTIVE_CHOICES = [
  { id: "true", name: "Ativa" },
  { id: "false", name: "Inativa" },
] as const;

export function activeFilter(value: string | undefined): string | undefined {
  return choiceFilter(
    value,
    ACTIVE_CHOICES.map((choice) => choice.id),
  );
}

/** Drops absent members, so a query holds only what is sent. */
export function compactQuery(query: Record<string, string | undefined>): Query {
  const result: Record<string, string> = {};
  for (const [key, value] of Object.entries(query)) {
    if (value !== undefined) {
      result[key] = value;
    }
  }
  return result;
}
