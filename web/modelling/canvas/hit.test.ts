import { describe, expect, it } from "vitest";
import { elementAtPoint, routeAtPoint } from "./hit";
import type { EdgeRoute } from "./routing";
import type { CanvasElement } from "./types";

function box(id: string, x: number, y: number, w: number, h: number): CanvasElement {
  return { id, position: { x, y }, size: { w, h } };
}

function route(...coords: number[]): EdgeRoute {
  return { coords, labelX: 0, labelY: 0 };
}

describe("elementAtPoint", () => {
  // b overlaps the lower-right quarter of a and comes later in the list.
  const elements = [box("a", 0, 0, 100, 100), box("b", 50, 50, 100, 100), box("c", 300, 0, 48, 48)];

  it.each([
    { point: [25, 25], expected: "a" },
    { point: [75, 75], expected: "b" },
    { point: [149, 149], expected: "b" },
    { point: [0, 0], expected: "a" },
    { point: [100, 100], expected: "b" },
    { point: [150, 150], expected: "b" },
    { point: [150.01, 150], expected: undefined },
    { point: [200, 20], expected: undefined },
    { point: [348, 48], expected: "c" },
    { point: [-0.01, 10], expected: undefined },
  ])("at $point it finds $expected", ({ point, expected }) => {
    const [x = 0, y = 0] = point;
    expect(elementAtPoint(elements, x, y)?.id).toBe(expected);
  });

  it("finds nothing in an empty flow", () => {
    expect(elementAtPoint<CanvasElement>([], 0, 0)).toBeUndefined();
  });

  it("prefers the later element when the order is reversed", () => {
    expect(elementAtPoint([...elements].reverse(), 75, 75)?.id).toBe("a");
  });
});

describe("routeAtPoint", () => {
  const horizontal = route(0, 0, 100, 0);
  const elbow = route(0, 0, 50, 0, 50, 100, 100, 100);

  it.each([
    { name: "on the line", routes: [horizontal], point: [50, 0], expected: 0 },
    { name: "exactly at the tolerance", routes: [horizontal], point: [50, 8], expected: 0 },
    { name: "just beyond the tolerance", routes: [horizontal], point: [50, 8.01], expected: -1 },
    { name: "past the end, within the tolerance", routes: [horizontal], point: [-8, 0], expected: 0 },
    { name: "diagonally past the end, beyond it", routes: [horizontal], point: [-6, -6], expected: -1 },
    { name: "beside the elbow's middle leg", routes: [elbow], point: [57, 50], expected: 0 },
    {
      name: "inside the elbow's corner, away from every leg",
      routes: [elbow],
      point: [30, 50],
      expected: -1,
    },
    {
      name: "where two routes cross, the later",
      routes: [horizontal, route(50, -50, 50, 50)],
      point: [50, 0],
      expected: 1,
    },
    {
      name: "near only the earlier of two",
      routes: [horizontal, route(50, -50, 50, 50)],
      point: [90, 2],
      expected: 0,
    },
    { name: "an empty route", routes: [route()], point: [0, 0], expected: -1 },
    { name: "no routes", routes: [], point: [0, 0], expected: -1 },
  ])("$name", ({ routes, point, expected }) => {
    const [x = 0, y = 0] = point;
    expect(routeAtPoint(routes, x, y, 8)).toBe(expected);
  });

  it("finds nothing with a negative tolerance", () => {
    expect(routeAtPoint([horizontal], 50, 0, -1)).toBe(-1);
  });
});
