// Paged lists: the paginator record every "/paginator" endpoint answers, and the arithmetic of the page control.

import { isRecord } from "../core/read";

export interface PaginatorRecord {
  readonly total: number;
  readonly pages: number;
  readonly perPage: number;
}

export const DEFAULT_PER_PAGE = 12;

/** How many numbered buttons the page control shows at most. */
export const PAGE_WINDOW_SIZE = 5;

function wholeAtLeast(value: unknown, minimum: number, fallback: number): number {
  if (typeof value !== "number" || !Number.isFinite(value)) {
    return fallback;
  }
  const whole = Math.trunc(value);
  return whole >= minimum ? whole : fallback;
}

/** Missing or unusable members read as 0 items, 1 page and 12 per page. */
export function normalizePaginator(value: unknown): PaginatorRecord {
  const source = isRecord(value) ? value : {};
  return {
    total: wholeAtLeast(source["total"], 0, 0),
    pages: wholeAtLeast(source["pages"], 1, 1),
    perPage: wholeAtLeast(source["perPage"], 1, DEFAULT_PER_PAGE),
  };
}

/** `pages` truncated when it is a finite number above 1; anything else is a single page. */
export function pageCount(record: { readonly pages?: unknown } | null | undefined): number {
  const pages = record?.pages;
  return typeof pages === "number" && Number.isFinite(pages) && pages > 1 ? Math.trunc(pages) : 1;
}

/** The last page when `page` lies beyond it (the list shrank under the screen), else null. */
export function clampPage(
  page: number,
  record: { readonly pages?: unknown } | null | undefined,
): number | null {
  const last = pageCount(record);
  return page > last ? last : null;
}

/** The numbered pages the control shows, keeping the current one centred where the ends allow. */
export function pageWindow(page: number, pages: number): number[] {
  const count = Math.min(PAGE_WINDOW_SIZE, pages);
  const start = Math.max(1, Math.min(page - 2, pages - (PAGE_WINDOW_SIZE - 1)));
  return Array.from({ length: Math.max(0, count) }, (_, index) => start + index);
}

export function pageStatusText(page: number, record: PaginatorRecord): string {
  return `Página ${String(page)} de ${String(pageCount(record))} · ${String(record.total)} itens`;
}

export function perPageText(record: PaginatorRecord): string {
  return `${String(record.perPage)} itens por página`;
}
