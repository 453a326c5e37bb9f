import { describe, expect, it } from "vitest";
import { activeFilter, choiceFilter, textFilter } from "./listFilters";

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
