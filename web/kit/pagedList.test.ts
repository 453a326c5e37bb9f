import { describe, expect, it } from "vitest";
import type { ApiRequestOptions } from "../core/api";
import type { FilterValues } from "./filters";
import { PagedList } from "./pagedList.svelte";

/** Answers every list with `items` and every paginator with `total`, recording the queries. */
function server(items: unknown[], total: number) {
  const queries: { path: string; query: ApiRequestOptions["query"] }[] = [];
  const request = (path: string, options: ApiRequestOptions): Promise<unknown> => {
    queries.push({ path, query: options.query });
    return Promise.resolve(
      path.endsWith("/paginator") ? { total, pages: Math.ceil(total / 12), perPage: 12 } : items,
    );
  };
  return { queries, request };
}

describe("PagedList", () => {
  it("keeps its filters across pages and starts again at page 1 when they change", async () => {
    const { queries, request } = server([{ id: "a" }], 40);
    const list = new PagedList({
      resource: "categories",
      request,
      normalize: (item) => item as { id: string },
      failureText: () => "x",
    });
    await list.filter({ q: "compras" });
    await list.showPage(3);
    await list.filter({ q: "rh", active: "true" });
    expect(queries.filter((call) => call.path === "/categories").map((call) => call.query)).toEqual([
      { q: "compras", page: 1 },
      { q: "compras", page: 3 },
      { q: "rh", active: "true", page: 1 },
    ]);
    expect([list.page, list.items, list.loading, list.paginator?.total]).toEqual([
      1,
      [{ id: "a" }],
      false,
      40,
    ]);
  });

  it("a quiet reload keeps the cards through a failure and takes a later answer", async () => {
    let answer: () => Promise<unknown> = () => Promise.resolve([{ id: "antes" }]);
    const request = (path: string): Promise<unknown> =>
      path.endsWith("/paginator") ? Promise.resolve({ total: 1 }) : answer();
    const list = new PagedList({
      resource: "api-credentials",
      request,
      normalize: (item) => item as { id: string },
      failureText: "Não foi possível carregar.",
    });
    await list.showPage(1);
    answer = () => Promise.reject(new Error("rede"));
    await list.reloadQuietly();
    expect([list.items, list.error, list.loading]).toEqual([[{ id: "antes" }], null, false]);
    answer = () => Promise.resolve([{ id: "depois" }]);
    await list.reloadQuietly();
    expect(list.items).toEqual([{ id: "depois" }]);
    // A plain reload shows its failure again.
    answer = () => Promise.reject(new Error("rede"));
    await list.reload();
    expect([list.items, list.error]).toEqual([[], "Não foi possível carregar."]);
  });

  it.each([
    { text: "Não foi possível carregar.", items: [], error: "Não foi possível carregar." },
    { text: null, items: [{ id: "antes" }], error: null },
  ])("a failure whose text is $text leaves items $items", async ({ text, items, error }) => {
    let fail = false;
    const request = (path: string): Promise<unknown> =>
      fail && !path.endsWith("/paginator")
        ? Promise.reject(new Error("rede"))
        : Promise.resolve(path.endsWith("/paginator") ? { total: 1 } : [{ id: "antes" }]);
    const list = new PagedList({
      resource: "sessions",
      request,
      normalize: (item) => item as { id: string },
      failureText: () => text,
    });
    await list.showPage(1);
    fail = true;
    await list.reload();
    expect([list.items, list.error, list.loading]).toEqual([items, error, false]);
  });
});

interface Item {
  id: string;
}

function harness(pages: Record<number, Item[]>) {
  const calls: { path: string; query: unknown }[] = [];
  const list = new PagedList<Item, FilterValues>({
    resource: "things",
    normalize: (value) => value as Item,
    failureText: "Falhou.",
    query: (filters) => (filters["q"] === undefined ? {} : { q: filters["q"].trim() }),
    request: (path: string, options: ApiRequestOptions) => {
      calls.push({ path, query: options.query });
      if (path.endsWith("/paginator")) {
        return Promise.resolve({ total: 20, pages: 2, perPage: 12 });
      }
      const page = (options.query as { page?: number } | undefined)?.page ?? 1;
      return Promise.resolve(pages[page] ?? []);
    },
  });
  return { list, calls };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("PagedList corrections and created records", () => {
  it("an empty page beyond the first steps back one page", async () => {
    const { list } = harness({ 1: [{ id: "a" }] });
    await list.showPage(2);
    await settle();
    expect(list.page).toBe(1);
    expect(list.items).toEqual([{ id: "a" }]);
  });

  it("a created record missing from the answer is put first, the page kept at twelve", async () => {
    const twelve = Array.from({ length: 12 }, (_, index) => ({ id: `i${String(index)}` }));
    const { list, calls } = harness({ 1: twelve });
    await list.showCreated({ id: "new" }, { q: " Novo " });
    expect(list.items[0]).toEqual({ id: "new" });
    expect(list.items).toHaveLength(12);
    expect(calls[0]).toEqual({ path: "/things", query: { q: "Novo", page: 1 } });
  });

  it("a created record the answer holds stays where the server put it", async () => {
    const { list } = harness({ 1: [{ id: "x" }, { id: "new" }] });
    await list.showCreated({ id: "new" }, {});
    expect(list.items.map((item) => item.id)).toEqual(["x", "new"]);
  });
});
