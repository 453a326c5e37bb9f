import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { textOf } from "../core/read";
import { normalizeOption, normalizeOptions } from "./normalize";

describe("textOf", () => {
  it.each([
    { value: "texto", expected: "texto" },
    { value: "", expected: "" },
    { value: 12, expected: "" },
    { value: null, expected: "" },
    { value: undefined, expected: "" },
    { value: ["a"], expected: "" },
    { value: { toString: () => "x" }, expected: "" },
  ])("$value → $expected", ({ value, expected }) => {
    expect(textOf(value)).toBe(expected);
  });
});

describe("normalizeOption", () => {
  it.each([
    { value: { id: "a1", name: "Compras", extra: 1 }, expected: { id: "a1", name: "Compras" } },
    { value: { id: 7, name: null }, expected: { id: "", name: "" } },
    { value: { name: "Sem id" }, expected: { id: "", name: "Sem id" } },
    { value: "a1", expected: { id: "", name: "" } },
    { value: null, expected: { id: "", name: "" } },
  ])("$value → $expected", ({ value, expected }) => {
    expect(normalizeOption(value)).toEqual(expected);
  });
});

describe("normalizeOptions", () => {
  it("normalises every element of a list", () => {
    expect(normalizeOptions([{ id: "a", name: "A" }, 3])).toEqual([
      { id: "a", name: "A" },
      { id: "", name: "" },
    ]);
  });

  it.each([null, undefined, "a", { id: "a", name: "A" }, 3])("gives the empty list for %j", (value) => {
    expect(normalizeOptions(value)).toEqual([]);
  });
});

describe("normalisers on arbitrary values", () => {
  it("never throw and always give texts", () => {
    fc.assert(
      fc.property(fc.anything(), (value) => {
        expect(typeof textOf(value)).toBe("string");
        const option = normalizeOption(value);
        expect([typeof option.id, typeof option.name]).toEqual(["string", "string"]);
        const options = normalizeOptions(value);
        expect(options.every((entry) => typeof entry.id === "string" && typeof entry.name === "string")).toBe(
          true,
        );
      }),
    );
  });

  it("keep the length of a list", () => {
    fc.assert(
      fc.property(fc.array(fc.anything()), (list) => {
        expect(normalizeOptions(list)).toHaveLength(list.length);
      }),
    );
  });
});
