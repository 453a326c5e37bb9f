import { describe, expect, it } from "vitest";
import {
  defaultMarkerPoint,
  edgeAnchors,
  pointAlongRoute,
  routeBounds,
  routeConnection,
  routeLength,
  routePathData,
} from "./routing";
import type { EdgeRoute } from "./routing";
import type { CanvasElement } from "./types";

function box(x: number, y: number, w = 100, h = 60): CanvasElement {
  return { id: `${String(x)},${String(y)}`, position: { x, y }, size: { w, h } };
}

function route(coords: number[]): EdgeRoute {
  return { coords, labelX: 0, labelY: 0 };
}

// The source is 100 × 60 at the origin: centre (50, 30).
const source = box(0, 0);

describe("edgeAnchors", () => {
  it.each([
    {
      name: "target to the right",
      target: box(300, 0),
      orientation: "horizontal",
      start: [100, 30],
      end: [300, 30],
    },
    {
      name: "target to the left",
      target: box(-300, 0),
      orientation: "horizontal",
      start: [0, 30],
      end: [-200, 30],
    },
    { name: "target below", target: box(0, 300), orientation: "vertical", start: [50, 60], end: [50, 300] },
    { name: "target above", target: box(0, -300), orientation: "vertical", start: [50, 0], end: [50, -240] },
    {
      name: "equal |dx| and |dy|",
      target: box(200, 200),
      orientation: "horizontal",
      start: [100, 30],
      end: [200, 230],
    },
    {
      name: "equal |dx| and |dy| up-left",
      target: box(-200, -200),
      orientation: "horizontal",
      start: [0, 30],
      end: [-100, -170],
    },
    { name: "same centre", target: box(0, 0), orientation: "horizontal", start: [100, 30], end: [0, 30] },
  ])("$name: $orientation from $start to $end", ({ target, orientation, start, end }) => {
    const anchors = edgeAnchors(source, target);
    expect(anchors.orientation).toBe(orientation);
    expect([anchors.startX, anchors.startY]).toEqual(start);
    expect([anchors.endX, anchors.endY]).toEqual(end);
  });
});

describe("routeConnection without waypoints", () => {
  it.each([
    { name: "right, same row: straight", target: box(300, 0), coords: [100, 30, 300, 30], label: [200, 30] },
    { name: "left, same row: straight", target: box(-300, 0), coords: [0, 30, -200, 30], label: [-100, 30] },
    {
      name: "below, same column: straight",
      target: box(0, 300),
      coords: [50, 60, 50, 300],
      label: [50, 180],
    },
    {
      name: "above, same column: straight",
      target: box(0, -300),
      coords: [50, 0, 50, -240],
      label: [50, -120],
    },
    {
      name: "right and lower: elbow split along x",
      target: box(300, 100),
      coords: [100, 30, 200, 30, 200, 130, 300, 130],
      label: [200, 80],
    },
    {
      name: "left and higher: elbow split along x",
      target: box(-300, -100),
      coords: [0, 30, -100, 30, -100, -70, -200, -70],
      label: [-100, -20],
    },
    {
      name: "lower and right: elbow split along y",
      target: box(100, 300),
      coords: [50, 60, 50, 180, 150, 180, 150, 300],
      label: [100, 180],
    },
    {
      name: "higher and left: elbow split along y",
      target: box(-100, -300),
      coords: [50, 0, 50, -120, -50, -120, -50, -240],
      label: [0, -120],
    },
    {
      // Horizontal anchors, but the ends are further apart vertically: the elbow splits along y.
      name: "equal |dx| and |dy|",
      target: box(200, 200),
      coords: [100, 30, 100, 130, 200, 130, 200, 230],
      label: [150, 130],
    },
    {
      name: "ends 1.5 apart vertically: straight",
      target: box(300, 1.5),
      coords: [100, 30, 300, 32],
      label: [200, 30.75],
    },
    {
      name: "ends 1.9 apart horizontally: straight",
      target: box(1.9, 300),
      coords: [50, 60, 52, 300],
      label: [50.95, 180],
    },
    {
      name: "ends exactly 2 apart: elbow",
      target: box(300, 2),
      coords: [100, 30, 200, 30, 200, 32, 300, 32],
      label: [200, 31],
    },
  ])("$name", ({ target, coords, label }) => {
    const result = routeConnection(source, target);
    expect(result.coords).toEqual(coords);
    expect([result.labelX, result.labelY]).toEqual(label);
  });

  it("rounds every coordinate of the path to whole units", () => {
    // 45 × 45 boxes: centres at 22.5, ends at (45, 22.5) and (201, 122.5).
    const result = routeConnection(box(0, 0, 45, 45), box(201, 100, 45, 45));
    expect(result.coords).toEqual([45, 23, 123, 23, 123, 123, 201, 123]);
    expect([result.labelX, result.labelY]).toEqual([123, 72.5]);
  });

  it("overwrites the route it is given", () => {
    const out = routeConnection(source, box(300, 100));
    const again = routeConnection(source, box(300, 0), undefined, out);
    expect(again).toBe(out);
    expect(again.coords).toEqual([100, 30, 300, 30]);
  });
});

describe("routeConnection with waypoints", () => {
  const target = box(300, 100);
  const plain = routeConnection(source, target);

  it.each([
    { name: "an empty list", waypoints: [] },
    { name: "one waypoint", waypoints: [{ x: 999, y: -999 }] },
  ])("$name routes as if there were none", ({ waypoints }) => {
    expect(routeConnection(source, target, waypoints)).toEqual(plain);
  });

  it.each([
    {
      name: "two",
      waypoints: [
        [10, 10],
        [20, 21],
      ],
      label: [15, 15.5],
    },
    {
      name: "three",
      waypoints: [
        [0, 0],
        [100, 0],
        [100, 100],
      ],
      label: [50, 0],
    },
    {
      name: "four",
      waypoints: [
        [0, 0],
        [100, 0],
        [100, 100],
        [200, 100],
      ],
      label: [100, 50],
    },
    {
      name: "five",
      waypoints: [
        [0, 0],
        [10, 0],
        [10, 10],
        [30, 10],
        [30, 30],
      ],
      label: [10, 5],
    },
  ])("$name waypoints are the whole path, ends included", ({ waypoints, label }) => {
    const points = waypoints.map(([x = 0, y = 0]) => ({ x, y }));
    const result = routeConnection(source, target, points);
    expect(result.coords).toEqual(waypoints.flat());
    expect([result.labelX, result.labelY]).toEqual(label);
  });
});

describe("points along a route", () => {
  it.each([
    { name: "straight", coords: [0, 0, 100, 0], fraction: 0.15, expected: { x: 15, y: 0 } },
    // 300 units long: 15 % is 45 units, still on the first leg of the elbow.
    {
      name: "elbow",
      coords: [100, 30, 200, 30, 200, 130, 300, 130],
      fraction: 0.15,
      expected: { x: 145, y: 30 },
    },
    {
      name: "elbow, second leg",
      coords: [100, 30, 200, 30, 200, 130, 300, 130],
      fraction: 0.5,
      expected: { x: 200, y: 80 },
    },
    { name: "the end", coords: [0, 0, 0, 40, 30, 40], fraction: 1, expected: { x: 30, y: 40 } },
    { name: "a fraction beyond the end", coords: [0, 0, 0, 40], fraction: 7, expected: { x: 0, y: 40 } },
    { name: "a zero-length route", coords: [5, 5, 5, 5], fraction: 0.15, expected: { x: 5, y: 5 } },
    { name: "repeated points", coords: [0, 0, 0, 0, 100, 0], fraction: 0.5, expected: { x: 50, y: 0 } },
    { name: "an empty route", coords: [], fraction: 0.15, expected: { x: 0, y: 0 } },
  ])("$name at $fraction", ({ coords, fraction, expected }) => {
    expect(pointAlongRoute(route(coords), fraction)).toEqual(expected);
  });

  it("puts the default marker 15 % along the drawn path", () => {
    expect(defaultMarkerPoint(routeConnection(source, box(300, 0)))).toEqual({ x: 130, y: 30 });
  });

  it("measures the path", () => {
    expect(routeLength(route([0, 0, 3, 4, 3, 10]))).toBe(11);
  });
});

describe("routePathData and routeBounds", () => {
  it.each([
    {
      coords: [100, 30, 200, 30, 200, 130],
      data: "M 100 30 L 200 30 L 200 130",
      bounds: { x: 100, y: 30, width: 100, height: 100 },
    },
    { coords: [0, 0, -50, 20], data: "M 0 0 L -50 20", bounds: { x: -50, y: 0, width: 50, height: 20 } },
    { coords: [], data: "", bounds: { x: 0, y: 0, width: 0, height: 0 } },
  ])("$coords", ({ coords, data, bounds }) => {
    expect(routePathData(route(coords))).toBe(data);
    expect(routeBounds(route(coords))).toEqual(bounds);
  });
});
