import { describe, expect, it } from "vitest";
import type { CanvasElement, Viewport } from "./types";
import {
  backgroundGrid,
  centerOn,
  clampZoom,
  clientToWorld,
  fitToView,
  panBy,
  pinchViewport,
  screenToWorld,
  startPinch,
  stepZoom,
  visibleWorldRect,
  wheelZoom,
  worldToScreen,
  zoomAbout,
} from "./viewport";

function box(x: number, y: number, w: number, h: number, id = `${String(x)},${String(y)}`): CanvasElement {
  return { id, position: { x, y }, size: { w, h } };
}

function view(zoom: number, panX = 0, panY = 0): Viewport {
  return { zoom, panX, panY };
}

describe("clampZoom", () => {
  it.each([
    [1, 1],
    [0.777, 0.78],
    [1.234, 1.23],
    [0.1, 0.25],
    [-2, 0.25],
    [3, 2.5],
    [Number.NaN, 1],
    [Number.POSITIVE_INFINITY, 1],
  ])("given %s, it gives %s", (zoom, expected) => {
    expect(clampZoom(zoom)).toBe(expected);
  });
});

describe("screen and canvas coordinates", () => {
  it.each([
    { viewport: view(2, 10, -20), world: { x: 5, y: 5 }, screen: { x: 20, y: -10 } },
    { viewport: view(0.5, -100, 40), world: { x: 300, y: -80 }, screen: { x: 50, y: 0 } },
    // A zoom that is not positive converts as zoom 1.
    { viewport: view(0, 10, 10), world: { x: 20, y: 30 }, screen: { x: 30, y: 40 } },
    { viewport: view(-1, 0, 0), world: { x: 7, y: 9 }, screen: { x: 7, y: 9 } },
  ])("at $viewport.zoom, canvas $world is drawn at $screen and back", ({ viewport, world, screen }) => {
    expect(worldToScreen(viewport, world.x, world.y)).toEqual(screen);
    expect(screenToWorld(viewport, screen.x, screen.y)).toEqual(world);
  });

  it("subtracts the canvas's client corner from a pointer position", () => {
    expect(clientToWorld(view(2, 10, 20), 300, 100, 330, 140)).toEqual({ x: 10, y: 10 });
  });

  it("writes into the point it is given", () => {
    const out = { x: 0, y: 0 };
    expect(screenToWorld(view(1, 5, 5), 10, 10, out)).toBe(out);
  });

  it.each([
    { viewport: view(2, 100, 50), rect: { x: -50, y: -25, width: 400, height: 260 } },
    { viewport: view(0.5, 0, 0), rect: { x: 0, y: 0, width: 1600, height: 1040 } },
  ])("the visible canvas at $viewport.zoom is $rect", ({ viewport, rect }) => {
    expect(visibleWorldRect(viewport, 800, 520)).toEqual(rect);
  });
});

describe("zoom about a point", () => {
  // Pans are whole pixels, so the anchored point may drift by up to half a pixel.
  it.each([
    { start: view(1, 0, 0), zoom: 1.1, anchor: { x: 100, y: 50 } },
    { start: view(1, 37, -12), zoom: 2.5, anchor: { x: 400, y: 260 } },
    { start: view(2.3, -500, 300), zoom: 0.25, anchor: { x: 13, y: 517 } },
    { start: view(0.4, 120, 80), zoom: 0.9, anchor: { x: 0, y: 0 } },
  ])(
    "keeps the canvas point under $anchor in place going from $start.zoom to $zoom",
    ({ start, zoom, anchor }) => {
      const under = screenToWorld(start, anchor.x, anchor.y);
      const next = zoomAbout(start, zoom, anchor.x, anchor.y);
      expect(next?.zoom).toBe(zoom);
      if (next === null) return;
      const drawn = worldToScreen(next, under.x, under.y);
      expect(Math.abs(drawn.x - anchor.x)).toBeLessThanOrEqual(0.5);
      expect(Math.abs(drawn.y - anchor.y)).toBeLessThanOrEqual(0.5);
      expect(Number.isInteger(next.panX) && Number.isInteger(next.panY)).toBe(true);
    },
  );

  it("does nothing when the clamped zoom is the current one", () => {
    expect(zoomAbout(view(1.5, 3, 4), 1.501, 0, 0)).toBeNull();
  });

  it.each([
    { name: "one notch up at 1", start: view(1), deltaY: -100, expected: view(1.1, -10, -5) },
    { name: "one notch down at 1", start: view(1), deltaY: 3, expected: view(0.9, 10, 5) },
    { name: "up near the top", start: view(2.4, 0, 0), deltaY: -1, expected: view(2.5, -4, -2) },
  ])("wheel: $name, about the pointer at (100, 50)", ({ start, deltaY, expected }) => {
    expect(wheelZoom(start, deltaY, 100, 50)).toEqual(expected);
  });

  it.each([
    { name: "up at the largest zoom", start: view(2.5, 10, 10), deltaY: -1 },
    { name: "down at the smallest zoom", start: view(0.25, 10, 10), deltaY: 1 },
    { name: "a wheel event without vertical travel", start: view(1), deltaY: 0 },
    { name: "an undefined delta", start: view(1), deltaY: Number.NaN },
  ])("wheel: $name changes nothing", ({ start, deltaY }) => {
    expect(wheelZoom(start, deltaY, 100, 50)).toBeNull();
  });

  it.each([
    { start: view(1), direction: "in" as const, expected: view(1.15, -60, -39) },
    { start: view(1), direction: "out" as const, expected: view(0.85, 60, 39) },
    // 0.3 − 0.15 is below the range: the step stops at the smallest zoom.
    { start: view(0.3, 0, 0), direction: "out" as const, expected: view(0.25, 67, 43) },
  ])("toolbar $direction from $start.zoom zooms about the centre of an 800 × 520 canvas", (row) => {
    expect(stepZoom(row.start, row.direction, 800, 520)).toEqual(row.expected);
  });

  it.each([
    { start: view(2.5), direction: "in" as const },
    { start: view(0.25), direction: "out" as const },
  ])("toolbar $direction at $start.zoom changes nothing", ({ start, direction }) => {
    expect(stepZoom(start, direction, 800, 520)).toBeNull();
  });
});

describe("fitToView", () => {
  it.each([
    {
      name: "one 48 × 48 event at the origin is centred at the fit maximum",
      elements: [box(0, 0, 48, 48)],
      size: [800, 520],
      expected: view(1.25, 370, 230),
    },
    {
      name: "the same event elsewhere is centred too",
      elements: [box(100, 200, 48, 48)],
      size: [800, 520],
      expected: view(1.25, 245, -20),
    },
    {
      name: "a wide flow is shrunk to the available width",
      elements: [box(0, 0, 100, 100), box(1900, 900, 100, 100)],
      size: [800, 520],
      expected: view(0.35, 50, 85),
    },
    {
      name: "a flow too large for the smallest zoom stops there",
      elements: [box(-5000, 0, 10000, 100)],
      size: [800, 520],
      expected: view(0.25, 400, 248),
    },
    {
      name: "a canvas smaller than the margins still gets 40 pixels of room",
      elements: [box(0, 0, 48, 48)],
      size: [60, 60],
      expected: view(0.83, 10, 10),
    },
    { name: "an empty flow", elements: [], size: [800, 520], expected: view(1, 0, 0) },
    { name: "a canvas of no width", elements: [box(5, 5, 48, 48)], size: [0, 520], expected: view(1, 0, 0) },
    {
      name: "a canvas of negative height",
      elements: [box(5, 5, 48, 48)],
      size: [800, -1],
      expected: view(1, 0, 0),
    },
  ])("$name", ({ elements, size, expected }) => {
    const [width = 0, height = 0] = size;
    expect(fitToView(elements, width, height)).toEqual(expected);
  });

  it("uses the margin it is given", () => {
    // 400 × 200 in a 456 × 456 canvas: 48 leaves 360 → 0.9, the preview's 28 leaves 400 → 1.
    const elements = [box(0, 0, 400, 200)];
    expect(fitToView(elements, 456, 456).zoom).toBe(0.9);
    expect(fitToView(elements, 456, 456, 28).zoom).toBe(1);
  });
});

describe("panning and centring", () => {
  it("adds the pointer travel to the start pan", () => {
    expect(panBy(view(1.5, 10, 20), -30, 45)).toEqual(view(1.5, -20, 65));
  });

  it("centres a canvas point at the current zoom", () => {
    const next = centerOn(view(2, 0, 0), 100, 50, 800, 520);
    expect(worldToScreen(next, 100, 50)).toEqual({ x: 400, y: 260 });
    expect(next.zoom).toBe(2);
  });
});

describe("pinch", () => {
  const start = view(1, 0, 0);

  it("does not start with pointers 4 pixels apart or closer", () => {
    expect(startPinch(start, { x: 100, y: 100 }, { x: 104, y: 100 })).toBeNull();
  });

  it.each([
    {
      name: "spreading to twice the distance doubles the zoom",
      b: { x: 120, y: 100 },
      expected: view(2, -105, -100),
    },
    { name: "closing to half halves it", b: { x: 105, y: 100 }, expected: view(0.5, 53, 50) },
    {
      name: "spreading far stops at the largest zoom",
      b: { x: 400, y: 100 },
      expected: view(2.5, -157, -150),
    },
    {
      name: "returning to the start distance gives the start viewport",
      b: { x: 110, y: 100 },
      expected: start,
    },
  ])("$name, about the start midpoint", ({ b, expected }) => {
    const pinch = startPinch(start, { x: 100, y: 100 }, { x: 110, y: 100 });
    expect(pinch).not.toBeNull();
    if (pinch === null) return;
    expect(pinchViewport(pinch, { x: 100, y: 100 }, b)).toEqual(expected);
  });

  it("is computed from the start, not from the last move", () => {
    const pinch = startPinch(view(1, 20, 30), { x: 0, y: 0 }, { x: 10, y: 0 });
    if (pinch === null) throw new Error("the pinch should start");
    pinchViewport(pinch, { x: 0, y: 0 }, { x: 25, y: 0 });
    expect(pinchViewport(pinch, { x: 0, y: 0 }, { x: 20, y: 0 })).toEqual(
      zoomAbout(view(1, 20, 30), 2, 5, 0),
    );
  });

  it("ignores a move that brings the pointers within the threshold", () => {
    const pinch = startPinch(start, { x: 0, y: 0 }, { x: 50, y: 0 });
    if (pinch === null) throw new Error("the pinch should start");
    expect(pinchViewport(pinch, { x: 0, y: 0 }, { x: 3, y: 0 })).toBeNull();
  });
});

describe("backgroundGrid", () => {
  it.each([
    { viewport: view(1, 0, 0), expected: { spacing: 20, offsetX: 0, offsetY: 0 } },
    { viewport: view(1.5, -7, 95), expected: { spacing: 30, offsetX: 23, offsetY: 5 } },
    { viewport: view(0.5, 25, -40), expected: { spacing: 10, offsetX: 5, offsetY: 0 } },
  ])("at zoom $viewport.zoom and pan ($viewport.panX, $viewport.panY)", ({ viewport, expected }) => {
    expect(backgroundGrid(viewport)).toEqual(expected);
  });
});
