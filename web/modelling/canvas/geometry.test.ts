import { describe, expect, it } from "vitest";
import { computeBounds, polylineDistance } from "./geometry";
import type { CanvasElement } from "./types";

function box(x: number, y: number, w: number, h: number): CanvasElement {
  return { id: `${String(x)},${String(y)}`, position: { x, y }, size: { w, h } };
}

describe("computeBounds", () => {
  it.each([
    {
      name: "one element",
      elements: [box(10, 20, 48, 48)],
      expected: { x: 10, y: 20, width: 48, height: 48 },
    },
    {
      name: "elements on both sides of the origin",
      elements: [box(-100, 50, 144, 72), box(200, -30, 56, 56)],
      expected: { x: -100, y: -30, width: 356, height: 152 },
    },
    {
      name: "one element inside another",
      elements: [box(0, 0, 500, 500), box(100, 100, 10, 10)],
      expected: { x: 0, y: 0, width: 500, height: 500 },
    },
    {
      name: "a flat element is at least 1 high",
      elements: [box(5, 5, 0, 0)],
      expected: { x: 5, y: 5, width: 1, height: 1 },
    },
  ])("$name", ({ elements, expected }) => {
    expect(computeBounds(elements)).toEqual(expected);
  });

  it("has no bounds for no elements", () => {
    expect(computeBounds([])).toBeNull();
  });
});

describe("polylineDistance", () => {
  it.each([
    { coords: [0, 0, 100, 0], point: [50, 30], expected: 30 },
    { coords: [0, 0, 100, 0], point: [103, 4], expected: 5 },
    { coords: [0, 0, 0, 0], point: [3, 4], expected: 5 },
    { coords: [7, 7], point: [10, 11], expected: 5 },
    { coords: [0, 0, 50, 0, 50, 100], point: [60, 50], expected: 10 },
    { coords: [], point: [0, 0], expected: Number.POSITIVE_INFINITY },
  ])("from $point to $coords is $expected", ({ coords, point, expected }) => {
    const [x = 0, y = 0] = point;
    expect(polylineDistance(coords, x, y)).toBe(expected);
  });
});
