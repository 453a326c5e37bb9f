import { describe, expect, it } from "vitest";
import { moveIndex } from "./roving";

describe("moveIndex", () => {
  it.each([
    { key: "ArrowDown", current: 0, count: 3, orientation: "vertical", expected: 1 },
    { key: "ArrowDown", current: 2, count: 3, orientation: "vertical", expected: 0 },
    { key: "ArrowUp", current: 0, count: 3, orientation: "vertical", expected: 2 },
    { key: "ArrowDown", current: -1, count: 3, orientation: "vertical", expected: 0 },
    { key: "ArrowUp", current: -1, count: 3, orientation: "vertical", expected: 2 },
    { key: "ArrowRight", current: 1, count: 3, orientation: "horizontal", expected: 2 },
    { key: "ArrowLeft", current: 0, count: 3, orientation: "horizontal", expected: 2 },
    { key: "ArrowRight", current: 1, count: 3, orientation: "vertical", expected: null },
    { key: "ArrowDown", current: 1, count: 3, orientation: "horizontal", expected: null },
    { key: "Home", current: 2, count: 3, orientation: "vertical", expected: 0 },
    { key: "End", current: 0, count: 3, orientation: "horizontal", expected: 2 },
    { key: "Enter", current: 0, count: 3, orientation: "vertical", expected: null },
    { key: "ArrowDown", current: -1, count: 0, orientation: "vertical", expected: null },
  ] as const)(
    "$key from $current of $count ($orientation) → $expected",
    ({ key, current, count, orientation, expected }) => {
      expect(moveIndex(current, count, key, orientation)).toBe(expected);
    },
  );
});
