import { describe, expect, it } from "vitest";
import type { ApiRequestOptions } from "../core/api";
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
      normalize: (item) => item,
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
      normalize: (item) => item,
      failureText: () => text,
    });
    await list.showPage(1);
    fail = true;
    await list.reload();
    expect([list.items, list.error, list.loading]).toEqual([items, error, false]);
  });
});
