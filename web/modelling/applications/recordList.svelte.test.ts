import { describe, expect, it } from "vitest";
import type { ApiRequestOptions } from "../../core";
import { RecordList, activeFilter, choiceFilter, compactQuery, textFilter } from "./recordList.svelte";

interface Item {
  id: string;
}

function harness(pages: Record<number, Item[]>) {
  const calls: { path: string; query: unknown }[] = [];
  const list = new RecordList<Item>({
    resource: "things",
    normalize: (value) => value as Item,
    failureText: "Falhou.",
    query: (filters) => compactQuery({ q: textFilter(filters["q"]) }),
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

describe("RecordList", () => {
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

describe("filter values", () => {
  it.each([
    [textFilter("  a "), "a"],
    [textFilter("   "), undefined],
    [choiceFilter("draft", ["draft"]), "draft"],
    [choiceFilter("other", ["draft"]), undefined],
    [activeFilter("true"), "true"],
    [activeFilter("sim"), undefined],
  ])("reads %j", (value, expected) => {
    expect(value).toBe(expected);
  });
});
