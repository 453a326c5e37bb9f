import { describe, expect, it, vi } from "vitest";
import type { ApiRequestOptions } from "../core/api";
import { fetchOptions, filterOptions } from "./options";

const people = [
  { id: "1", name: "João da Silva" },
  { id: "2", name: "Maria Conceição" },
  { id: "3", name: "Joana Souza" },
];

describe("filterOptions", () => {
  it.each([
    { query: "", expected: ["1", "2", "3"] },
    { query: "   ", expected: ["1", "2", "3"] },
    { query: "joao", expected: ["1"] },
    { query: "JOÃO", expected: ["1"] },
    { query: "jo", expected: ["1", "3"] },
    { query: "conceicao maria", expected: ["2"] },
    { query: "silva souza", expected: [] },
    { query: "x", expected: [] },
  ])("$query → $expected", ({ query, expected }) => {
    expect(filterOptions(people, query).map((option) => option.id)).toEqual(expected);
  });
});

describe("fetchOptions", () => {
  it("searches /{resource}/options with q and silentForbidden, and normalises the answer", async () => {
    const request = vi.fn<(path: string, options: ApiRequestOptions) => Promise<unknown>>(() =>
      Promise.resolve([{ id: "t1", name: "Financeiro" }, { id: 2 }]),
    );
    const signal = new AbortController().signal;
    const found = await fetchOptions("teams", "  fin ", signal, request);
    expect(request).toHaveBeenCalledExactlyOnceWith("/teams/options", {
      query: { q: "fin" },
      signal,
      silentForbidden: true,
    });
    expect(found).toEqual([
      { id: "t1", name: "Financeiro" },
      { id: "", name: "" },
    ]);
  });
});
