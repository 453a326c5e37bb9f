import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  MINIMAP_HEIGHT,
  MINIMAP_WIDTH,
  minimapElementRect,
  minimapFrame,
  minimapPointToViewport,
  minimapToWorld,
  minimapViewportRect,
  minimapWorld,
  worldToMinimap,
} from "./minimap";
import { visibleWorldRect } from "./viewport";

describe("minimapWorld", () => {
  it.each([
    { name: "an empty flow", bounds: null, world: { x: 0, y: 0, width: 800, height: 520 } },
    {
      name: "a large flow grows by 40 on every side",
      bounds: { x: 0, y: 0, width: 1000, height: 500 },
      world: { x: -40, y: -40, width: 1080, height: 580 },
    },
    {
      name: "a small flow is widened to 400 × 260 around its centre",
      bounds: { x: 100, y: 100, width: 48, height: 48 },
      world: { x: -76, y: -6, width: 400, height: 260 },
    },
    {
      name: "a tall narrow flow is widened only across",
      bounds: { x: 0, y: 0, width: 100, height: 900 },
      world: { x: -150, y: -40, width: 400, height: 980 },
    },
  ])("$name", ({ bounds, world }) => {
    expect(minimapWorld(bounds)).toEqual(world);
  });
});

describe("minimapFrame", () => {
  it.each([
    // 800 × 520 fills 160 × 104 exactly at 0.2.
    { name: "the empty world", bounds: null, scale: 0.2, offset: [0, 0] },
    // 1080 wide limits the scale to 160 / 1080; the height then leaves room above and below.
    {
      name: "a wide world",
      bounds: { x: 0, y: 0, width: 1000, height: 500 },
      scale: 160 / 1080,
      offset: [0, (104 - 580 * (160 / 1080)) / 2],
    },
    {
      name: "a tall world",
      bounds: { x: 0, y: 0, width: 100, height: 900 },
      scale: 104 / 980,
      offset: [(160 - 400 * (104 / 980)) / 2, 0],
    },
  ])("$name", ({ bounds, scale, offset }) => {
    const frame = minimapFrame(bounds);
    expect(frame.scale).toBeCloseTo(scale, 12);
    expect(frame.offsetX).toBeCloseTo(offset[0] ?? 0, 9);
    expect(frame.offsetY).toBeCloseTo(offset[1] ?? 0, 9);
  });

  it("fits the whole world inside the minimap", () => {
    const frame = minimapFrame({ x: -300, y: 250, width: 5000, height: 700 });
    const topLeft = worldToMinimap(frame, frame.world.x, frame.world.y);
    const bottomRight = worldToMinimap(
      frame,
      frame.world.x + frame.world.width,
      frame.world.y + frame.world.height,
    );
    expect(topLeft.x).toBeGreaterThanOrEqual(-1e-9);
    expect(topLeft.y).toBeGreaterThanOrEqual(-1e-9);
    expect(bottomRight.x).toBeLessThanOrEqual(MINIMAP_WIDTH + 1e-9);
    expect(bottomRight.y).toBeLessThanOrEqual(MINIMAP_HEIGHT + 1e-9);
  });
});

const boundsArbitrary = fc.option(
  fc.record({
    x: fc.integer({ min: -20_000, max: 20_000 }),
    y: fc.integer({ min: -20_000, max: 20_000 }),
    width: fc.integer({ min: 1, max: 50_000 }),
    height: fc.integer({ min: 1, max: 50_000 }),
  }),
  { nil: null },
);

describe("minimap round trips", () => {
  it("maps a canvas point to the minimap and back", () => {
    fc.assert(
      fc.property(
        boundsArbitrary,
        fc.double({ min: -50_000, max: 50_000, noNaN: true }),
        fc.double({ min: -50_000, max: 50_000, noNaN: true }),
        (bounds, x, y) => {
          const frame = minimapFrame(bounds);
          const on = worldToMinimap(frame, x, y);
          const back = minimapToWorld(frame, on.x, on.y);
          expect(back.x).toBeCloseTo(x, 6);
          expect(back.y).toBeCloseTo(y, 6);
        },
      ),
    );
  });

  it("centres the canvas on the pressed point, which then is the centre of the visible-area rectangle", () => {
    fc.assert(
      fc.property(
        boundsArbitrary,
        fc.double({ min: 0, max: MINIMAP_WIDTH, noNaN: true }),
        fc.double({ min: 0, max: MINIMAP_HEIGHT, noNaN: true }),
        fc.constantFrom(0.25, 0.5, 1, 1.75, 2.5),
        (bounds, mx, my, zoom) => {
          const frame = minimapFrame(bounds);
          const next = minimapPointToViewport(frame, { zoom, panX: 13, panY: -7 }, mx, my, 800, 520);
          expect(next.zoom).toBe(zoom);
          const pressed = minimapToWorld(frame, mx, my);
          const visible = visibleWorldRect(next, 800, 520);
          expect(visible.x + visible.width / 2).toBeCloseTo(pressed.x, 6);
          expect(visible.y + visible.height / 2).toBeCloseTo(pressed.y, 6);
          const view = minimapViewportRect(frame, next, 800, 520);
          expect(view.x + view.width / 2).toBeCloseTo(mx, 6);
          expect(view.y + view.height / 2).toBeCloseTo(my, 6);
        },
      ),
    );
  });
});

describe("minimap rectangles", () => {
  const frame = minimapFrame(null);

  it.each([
    // At scale 0.2 a 144 × 72 task is 28.8 × 14.4 pixels.
    { name: "a task", element: [100, 50, 144, 72], rect: { x: 20, y: 10, width: 28.8, height: 14.4 } },
    // A 10 × 10 box would be 2 × 2: it is widened to 4 × 4 around its centre.
    { name: "a tiny box", element: [100, 50, 10, 10], rect: { x: 19, y: 9, width: 4, height: 4 } },
  ])("$name", ({ element, rect }) => {
    const [x = 0, y = 0, w = 0, h = 0] = element;
    const result = minimapElementRect(frame, { id: "e", position: { x, y }, size: { w, h } });
    expect(result.x).toBeCloseTo(rect.x, 9);
    expect(result.y).toBeCloseTo(rect.y, 9);
    expect(result.width).toBeCloseTo(rect.width, 9);
    expect(result.height).toBeCloseTo(rect.height, 9);
  });

  it.each([
    {
      name: "the default view",
      viewport: { zoom: 1, panX: 0, panY: 0 },
      rect: { x: 0, y: 0, width: 160, height: 104 },
    },
    {
      name: "zoomed in, panned",
      viewport: { zoom: 2, panX: -400, panY: -260 },
      rect: { x: 40, y: 26, width: 80, height: 52 },
    },
    // 20 × 20 pixels at zoom 2.5 cover 8 × 8 units, 1.6 pixels: widened to 8 around (0.8, 0.8).
    {
      name: "a narrow canvas keeps 8 pixels",
      viewport: { zoom: 2.5, panX: 0, panY: 0 },
      size: [20, 20],
      rect: { x: -3.2, y: -3.2, width: 8, height: 8 },
    },
  ])("the visible area for $name", ({ viewport, rect, size }) => {
    const [width = 800, height = 520] = size ?? [];
    const result = minimapViewportRect(frame, viewport, width, height);
    expect(result.x).toBeCloseTo(rect.x, 9);
    expect(result.y).toBeCloseTo(rect.y, 9);
    expect(result.width).toBeCloseTo(rect.width, 9);
    expect(result.height).toBeCloseTo(rect.height, 9);
  });
});
