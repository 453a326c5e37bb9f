import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { CanvasIndex } from "./canvas-index";
import { elementIntersects, polylineWithin, rectsIntersect } from "./geometry";
import { elementAtPoint } from "./hit";
import { routeBounds, routeConnection } from "./routing";
import type { CanvasConnection, CanvasElement, Point, Rect } from "./types";

interface TestElement extends CanvasElement {
  readonly position: Point;
}

function box(id: string, x: number, y: number, w = 100, h = 60): TestElement {
  return { id, position: { x, y }, size: { w, h } };
}

function link(id: string, sourceId: string, targetId: string, waypoints?: Point[]): CanvasConnection {
  return waypoints === undefined ? { id, sourceId, targetId } : { id, sourceId, targetId, waypoints };
}

function ids(items: readonly { id: string }[]): string[] {
  return items.map((item) => item.id);
}

const everywhere: Rect = { x: -1e6, y: -1e6, width: 2e6, height: 2e6 };

describe("CanvasIndex", () => {
  function sample(): CanvasIndex<TestElement, CanvasConnection> {
    const index = new CanvasIndex<TestElement, CanvasConnection>(100);
    index.rebuild(
      [box("a", 0, 0), box("b", 50, 30), box("c", 400, 0), box("far", 5000, 5000)],
      [link("ab", "a", "b"), link("ac", "a", "c"), link("gone", "a", "missing")],
    );
    return index;
  }

  it.each([
    { point: [10, 10], expected: "a" },
    { point: [60, 40], expected: "b" },
    { point: [450, 30], expected: "c" },
    { point: [5050, 5030], expected: "far" },
    { point: [300, 300], expected: undefined },
  ])("finds the topmost element at $point: $expected", ({ point, expected }) => {
    const [x = 0, y = 0] = point;
    expect(sample().elementAt(x, y)?.id).toBe(expected);
  });

  it("leaves out connections whose end is missing", () => {
    const index = sample();
    expect(index.connectionCount).toBe(2);
    expect(index.route("gone")).toBeUndefined();
    expect(ids(index.visibleItems(everywhere).connections)).toEqual(["ab", "ac"]);
  });

  it("finds a connection near the pointer and not beyond the tolerance", () => {
    const index = sample();
    // ac runs straight from (100, 30) to (400, 30).
    expect(index.connectionAt(250, 37)?.id).toBe("ac");
    expect(index.connectionAt(250, 39)).toBeUndefined();
    expect(index.connectionAt(250, 39, 10)?.id).toBe("ac");
  });

  it("re-routes the connections of a moved element", () => {
    const index = sample();
    index.updateElement(box("c", 400, 300));
    expect(index.route("ac")?.coords).toEqual([100, 30, 250, 30, 250, 330, 400, 330]);
    expect(index.connectionAt(350, 30)).toBeUndefined();
    expect(index.connectionAt(320, 331)?.id).toBe("ac");
    expect(index.elementAt(450, 30)).toBeUndefined();
    expect(index.elementAt(450, 330)?.id).toBe("c");
  });

  it("keeps a moved element's place in the drawing order", () => {
    const index = sample();
    index.updateElement(box("a", 40, 20));
    expect(index.elementAt(60, 40)?.id).toBe("b");
    expect(ids(index.visibleItems(everywhere).elements)).toEqual(["a", "b", "c", "far"]);
  });

  it("puts a new element on top", () => {
    const index = sample();
    index.updateElement(box("d", 0, 0));
    expect(index.elementAt(10, 10)?.id).toBe("d");
  });

  it("stops drawing an element's connections while it is gone and draws them again when it returns", () => {
    const index = sample();
    index.removeElement("c");
    expect(ids(index.visibleItems(everywhere).connections)).toEqual(["ab"]);
    index.updateElement(box("c", 400, 0));
    expect(ids(index.visibleItems(everywhere).connections)).toEqual(["ab", "ac"]);
    index.updateElement(box("missing", 0, 200));
    expect(ids(index.visibleItems(everywhere).connections)).toEqual(["ab", "ac", "gone"]);
  });

  it.each([
    { name: "without a margin", margin: 0, elements: ["a", "b"], connections: ["ab", "ac"] },
    // c starts at x 400, 50 units right of the rectangle.
    { name: "with a margin reaching c", margin: 50, elements: ["a", "b", "c"], connections: ["ab", "ac"] },
    { name: "with a margin short of c", margin: 49, elements: ["a", "b"], connections: ["ab", "ac"] },
  ])("culls to the rectangle $name, keeping the list order", ({ margin, elements, connections }) => {
    const visible = sample().visibleItems({ x: 0, y: 0, width: 350, height: 200 }, undefined, margin);
    expect(ids(visible.elements)).toEqual(elements);
    expect(ids(visible.connections)).toEqual(connections);
  });

  it("culls with a default margin around the view", () => {
    const visible = sample().visibleItems({ x: 0, y: 0, width: 350, height: 200 });
    expect(ids(visible.elements)).toEqual(["a", "b", "c"]);
  });

  it("updates the bounds after a move", () => {
    const index = sample();
    expect(index.bounds()).toEqual({ x: 0, y: 0, width: 5100, height: 5060 });
    index.updateElement(box("far", -100, 0));
    expect(index.bounds()).toEqual({ x: -100, y: 0, width: 600, height: 90 });
  });

  it("is empty after rebuilding with nothing", () => {
    const index = sample();
    index.rebuild([], []);
    expect(index.elementAt(10, 10)).toBeUndefined();
    expect(index.connectionAt(250, 30)).toBeUndefined();
    expect(index.visibleItems(everywhere)).toEqual({ elements: [], connections: [] });
    expect(index.bounds()).toBeNull();
  });

  it("keeps the later of two elements with the same id", () => {
    const index = new CanvasIndex<TestElement, CanvasConnection>();
    index.rebuild([box("a", 0, 0), box("b", 500, 0), box("a", 1000, 0)], [link("ab", "a", "b")]);
    expect(index.elementAt(10, 10)).toBeUndefined();
    expect(index.elementAt(1010, 10)?.id).toBe("a");
    expect(index.route("ab")?.coords).toEqual([1000, 30, 600, 30]);
  });

  it("keeps an element far larger than a cell findable everywhere inside it", () => {
    const index = new CanvasIndex<TestElement, CanvasConnection>(10);
    index.rebuild([box("lane", -50_000, -50_000, 100_000, 100_000), box("small", 0, 0)], []);
    expect(index.elementAt(40_000, -40_000)?.id).toBe("lane");
    expect(index.elementAt(10, 10)?.id).toBe("small");
    expect(ids(index.visibleItems({ x: 30_000, y: 30_000, width: 10, height: 10 }).elements)).toEqual([
      "lane",
    ]);
  });
});

// Coordinates on a coarse lattice as often as not, so that boxes and queries sit exactly on cell
// edges; small extents so that items overlap and straddle cells; now and then one huge box.
const coordinate = fc.oneof(
  fc.integer({ min: -40, max: 40 }).map((v) => v * 10),
  fc.integer({ min: -400, max: 400 }),
);
const extent = fc.oneof(
  fc.integer({ min: 0, max: 12 }).map((v) => v * 10),
  fc.integer({ min: 0, max: 120 }),
  fc.constant(2000),
);
const elementArbitrary = fc.record({ x: coordinate, y: coordinate, w: extent, h: extent });
const rectArbitrary = fc.record({
  x: coordinate,
  y: coordinate,
  width: fc.oneof(extent, fc.integer({ min: 0, max: 900 })),
  height: fc.oneof(extent, fc.integer({ min: 0, max: 900 })),
});
const pointArbitrary = fc.record({ x: coordinate, y: coordinate });
// A point on an element's edge, corner or centre, where an off-by-one cell range would show.
const anchorArbitrary = fc.record({
  of: fc.nat(65),
  fx: fc.constantFrom(0, 0.5, 1),
  fy: fc.constantFrom(0, 0.5, 1),
});
const cellSizeArbitrary = fc.oneof(fc.constantFrom(10, 20, 50, 100), fc.integer({ min: 7, max: 300 }));

describe("CanvasIndex against a plain scan", () => {
  it("answers what scanning every element and connection answers, through moves", () => {
    fc.assert(
      fc.property(
        fc.array(elementArbitrary, { minLength: 0, maxLength: 60 }),
        fc.array(
          fc.record({
            source: fc.nat(65),
            target: fc.nat(65),
            waypoints: fc.option(fc.array(pointArbitrary, { minLength: 2, maxLength: 4 }), {
              nil: undefined,
            }),
          }),
          { maxLength: 40 },
        ),
        fc.array(
          fc.record({
            move: fc.nat(65),
            to: pointArbitrary,
            rect: rectArbitrary,
            point: pointArbitrary,
            anchor: fc.option(anchorArbitrary, { nil: undefined }),
          }),
          { minLength: 1, maxLength: 8 },
        ),
        cellSizeArbitrary,
        (shapes, links, steps, cellSize) => {
          const elements = shapes.map((shape, i) => box(`e${String(i)}`, shape.x, shape.y, shape.w, shape.h));
          const connections = links.map((l, i) =>
            link(`c${String(i)}`, `e${String(l.source)}`, `e${String(l.target)}`, l.waypoints),
          );
          const index = new CanvasIndex<TestElement, CanvasConnection>(cellSize);
          index.rebuild(elements, connections);

          for (const step of steps) {
            const moved = elements[step.move];
            if (moved !== undefined) {
              const copy = box(moved.id, step.to.x, step.to.y, moved.size.w, moved.size.h);
              elements[step.move] = copy;
              index.updateElement(copy);
            }
            const byId = new Map(elements.map((element) => [element.id, element]));
            const drawn = connections.flatMap((connection) => {
              const source = byId.get(connection.sourceId);
              const target = byId.get(connection.targetId);
              if (source === undefined || target === undefined) return [];
              return [{ connection, route: routeConnection(source, target, connection.waypoints) }];
            });
            const anchored = step.anchor === undefined ? undefined : elements[step.anchor.of];
            const point =
              anchored === undefined || step.anchor === undefined
                ? step.point
                : {
                    x: anchored.position.x + anchored.size.w * step.anchor.fx,
                    y: anchored.position.y + anchored.size.h * step.anchor.fy,
                  };
            // The rectangle starts where the point is, so it touches that element's edge too.
            const rect = { ...step.rect, x: point.x, y: point.y };

            const visible = index.visibleItems(rect, undefined, 0);
            expect(ids(visible.elements)).toEqual(
              ids(elements.filter((element) => elementIntersects(element, rect))),
            );
            expect(ids(visible.connections)).toEqual(
              drawn
                .filter(({ route }) => {
                  const b = routeBounds(route);
                  return rectsIntersect(b.x, b.y, b.width, b.height, rect.x, rect.y, rect.width, rect.height);
                })
                .map(({ connection }) => connection.id),
            );
            expect(index.elementAt(point.x, point.y)?.id).toBe(
              elementAtPoint(elements, point.x, point.y)?.id,
            );
            const near = drawn.filter(({ route }) => polylineWithin(route.coords, point.x, point.y, 8));
            expect(index.connectionAt(point.x, point.y, 8)?.id).toBe(near.at(-1)?.connection.id);
          }
        },
      ),
      { numRuns: 300 },
    );
  });
});
