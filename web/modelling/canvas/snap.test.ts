import { describe, expect, it } from "vitest";
import { connectionHandle, dragPosition, snapToGrid, travelledBeyond } from "./snap";

describe("snapToGrid", () => {
  it.each([
    [0, 0],
    [14, 10],
    [15, 20],
    [16, 20],
    [-4, 0],
    [-16, -20],
    [1234.9, 1230],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
  ])("%s snaps to %s", (value, expected) => {
    expect(snapToGrid(value)).toBe(expected);
  });
});

describe("dragPosition", () => {
  it.each([
    {
      name: "14 pixels at zoom 1",
      start: { x: 100, y: 200 },
      travel: [14, 14],
      zoom: 1,
      expected: { x: 110, y: 210 },
    },
    {
      name: "16 pixels at zoom 1",
      start: { x: 100, y: 200 },
      travel: [16, -16],
      zoom: 1,
      expected: { x: 120, y: 180 },
    },
    {
      name: "a start off the grid",
      start: { x: 103, y: 7 },
      travel: [14, 0],
      zoom: 1,
      expected: { x: 120, y: 10 },
    },
    {
      name: "30 pixels at zoom 2 are 15 units",
      start: { x: 100, y: 0 },
      travel: [30, 0],
      zoom: 2,
      expected: { x: 120, y: 0 },
    },
    {
      name: "10 pixels at zoom 0.25 are 40 units",
      start: { x: 0, y: 0 },
      travel: [10, -10],
      zoom: 0.25,
      expected: { x: 40, y: -40 },
    },
    {
      name: "a zoom of 0 counts as 1",
      start: { x: 0, y: 0 },
      travel: [14, 26],
      zoom: 0,
      expected: { x: 10, y: 30 },
    },
  ])("$name", ({ start, travel, zoom, expected }) => {
    const [travelX = 0, travelY = 0] = travel;
    expect(dragPosition(start, travelX, travelY, zoom)).toEqual(expected);
  });
});

describe("travelledBeyond", () => {
  it.each([
    { travel: [0, 0], expected: false },
    { travel: [6, 0], expected: false },
    { travel: [0, -6.01], expected: true },
    { travel: [4, 5], expected: true },
    { travel: [4, 4], expected: false },
  ])("a travel of $travel is beyond 6 pixels: $expected", ({ travel, expected }) => {
    const [x = 0, y = 0] = travel;
    expect(travelledBeyond(x, y, 6)).toBe(expected);
  });
});

describe("connectionHandle", () => {
  it("sits at the middle of the element's right side", () => {
    expect(connectionHandle({ id: "a", position: { x: 10, y: 20 }, size: { w: 144, h: 72 } })).toEqual({
      x: 154,
      y: 56,
    });
  });
});
