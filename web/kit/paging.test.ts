import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { clampPage, normalizePaginator, pageCount, pageStatusText, pageWindow, perPageText } from "./paging";

describe("pageCount", () => {
  it.each([
    { pages: 0, expected: 1 },
    { pages: "x", expected: 1 },
    { pages: "4", expected: 1 },
    { pages: -3, expected: 1 },
    { pages: 1, expected: 1 },
    { pages: 1.5, expected: 1 },
    { pages: 2, expected: 2 },
    { pages: 7.9, expected: 7 },
    { pages: Number.POSITIVE_INFINITY, expected: 1 },
    { pages: Number.NaN, expected: 1 },
    { pages: null, expected: 1 },
  ])("reads pages $pages as $expected", ({ pages, expected }) => {
    expect(pageCount({ pages })).toBe(expected);
  });

  it("counts a missing record as one page", () => {
    expect(pageCount(null)).toBe(1);
    expect(pageCount(undefined)).toBe(1);
    expect(pageCount({})).toBe(1);
  });
});

describe("clampPage", () => {
  it.each([
    { page: 7, pages: 3, expected: 3 },
    { page: 4, pages: 3, expected: 3 },
    { page: 3, pages: 3, expected: null },
    { page: 1, pages: 3, expected: null },
    { page: 2, pages: 0, expected: 1 },
    { page: 1, pages: 0, expected: null },
  ])("page $page of $pages pages gives $expected", ({ page, pages, expected }) => {
    expect(clampPage(page, { pages })).toBe(expected);
  });
});

describe("normalizePaginator", () => {
  it.each([
    { value: { total: 30, pages: 3, perPage: 12 }, expected: { total: 30, pages: 3, perPage: 12 } },
    { value: {}, expected: { total: 0, pages: 1, perPage: 12 } },
    { value: null, expected: { total: 0, pages: 1, perPage: 12 } },
    { value: [1, 2], expected: { total: 0, pages: 1, perPage: 12 } },
    { value: { total: "30", pages: "3", perPage: "20" }, expected: { total: 0, pages: 1, perPage: 12 } },
    { value: { total: -4, pages: 0, perPage: 0 }, expected: { total: 0, pages: 1, perPage: 12 } },
    { value: { total: 25.7, pages: 2.2, perPage: 10.9 }, expected: { total: 25, pages: 2, perPage: 10 } },
  ])("reads $value", ({ value, expected }) => {
    expect(normalizePaginator(value)).toEqual(expected);
  });

  it("never throws and always gives a usable record", () => {
    fc.assert(
      fc.property(fc.anything(), (value) => {
        const record = normalizePaginator(value);
        expect(Number.isInteger(record.total) && record.total >= 0).toBe(true);
        expect(Number.isInteger(record.pages) && record.pages >= 1).toBe(true);
        expect(Number.isInteger(record.perPage) && record.perPage >= 1).toBe(true);
      }),
    );
  });
});

describe("pageWindow", () => {
  it.each([
    { page: 1, pages: 1, expected: [1] },
    { page: 1, pages: 3, expected: [1, 2, 3] },
    { page: 1, pages: 10, expected: [1, 2, 3, 4, 5] },
    { page: 2, pages: 10, expected: [1, 2, 3, 4, 5] },
    { page: 3, pages: 10, expected: [1, 2, 3, 4, 5] },
    { page: 4, pages: 10, expected: [2, 3, 4, 5, 6] },
    { page: 8, pages: 10, expected: [6, 7, 8, 9, 10] },
    { page: 10, pages: 10, expected: [6, 7, 8, 9, 10] },
    { page: 5, pages: 5, expected: [1, 2, 3, 4, 5] },
    { page: 4, pages: 6, expected: [2, 3, 4, 5, 6] },
  ])("page $page of $pages shows $expected", ({ page, pages, expected }) => {
    expect(pageWindow(page, pages)).toEqual(expected);
  });

  it("holds the current page whenever it is a valid page", () => {
    fc.assert(
      fc.property(fc.integer({ min: 1, max: 500 }), fc.integer({ min: 1, max: 500 }), (pages, raw) => {
        const page = ((raw - 1) % pages) + 1;
        const window = pageWindow(page, pages);
        expect(window).toContain(page);
        expect(window.length).toBe(Math.min(5, pages));
        expect(window[0]).toBeGreaterThanOrEqual(1);
        expect(window[window.length - 1]).toBeLessThanOrEqual(pages);
      }),
    );
  });
});

describe("page control texts", () => {
  it("states the page, the page count and the total", () => {
    expect(pageStatusText(2, { total: 30, pages: 3, perPage: 12 })).toBe("Página 2 de 3 · 30 itens");
  });

  it("states the page size", () => {
    expect(perPageText({ total: 30, pages: 3, perPage: 12 })).toBe("12 itens por página");
  });
});
