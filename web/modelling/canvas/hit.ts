import { elementContains, polylineWithin } from "./geometry";
import type { EdgeRoute } from "./routing";
import type { CanvasElement } from "./types";

/**
 * The element whose box contains the point, edges included; where boxes overlap the one later in
 * the list (drawn on top) wins. A plain scan, for small diagrams; the canvas index answers the same
 * question for large ones.
 */
export function elementAtPoint<E extends CanvasElement>(
  elements: readonly E[],
  x: number,
  y: number,
): E | undefined {
  for (let i = elements.length - 1; i >= 0; i--) {
    const element = elements[i];
    if (element !== undefined && elementContains(element, x, y)) {
      return element;
    }
  }
  return undefined;
}

/**
 * Position in `routes` of the route within `tolerance` canvas units of the point, the later one
 * winning where several are; -1 when none is.
 */
export function routeAtPoint(routes: readonly EdgeRoute[], x: number, y: number, tolerance: number): number {
  for (let i = routes.length - 1; i >= 0; i--) {
    const route = routes[i];
    if (route !== undefined && polylineWithin(route.coords, x, y, tolerance)) {
      return i;
    }
  }
  return -1;
}
