import type { CanvasElement, Point, Rect } from "./types";

/** Rounds to a whole unit without producing -0, so results compare equal to literal zeros. */
export function roundUnit(value: number): number {
  return Math.round(value) + 0;
}

/** The centre of an element's box. */
export function elementCenter(element: CanvasElement, out: Point = { x: 0, y: 0 }): Point {
  out.x = element.position.x + element.size.w / 2;
  out.y = element.position.y + element.size.h / 2;
  return out;
}

/** Whether the point lies in the element's box, edges included. */
export function elementContains(element: CanvasElement, x: number, y: number): boolean {
  const { position, size } = element;
  return x >= position.x && x <= position.x + size.w && y >= position.y && y <= position.y + size.h;
}

/** Whether two rectangles overlap or touch. */
export function rectsIntersect(
  ax: number,
  ay: number,
  aw: number,
  ah: number,
  bx: number,
  by: number,
  bw: number,
  bh: number,
): boolean {
  return ax <= bx + bw && bx <= ax + aw && ay <= by + bh && by <= ay + ah;
}

/** Whether an element's box overlaps or touches the rectangle. */
export function elementIntersects(element: CanvasElement, rect: Rect): boolean {
  const { position, size } = element;
  return rectsIntersect(position.x, position.y, size.w, size.h, rect.x, rect.y, rect.width, rect.height);
}

/**
 * The box around a set of elements: the smallest x and y of the positions and the largest
 * position + size, at least 1 × 1. Null for an empty set.
 */
export function computeBounds(elements: Iterable<CanvasElement>, out?: Rect): Rect | null {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  let any = false;
  for (const element of elements) {
    any = true;
    const { position, size } = element;
    if (position.x < minX) minX = position.x;
    if (position.y < minY) minY = position.y;
    if (position.x + size.w > maxX) maxX = position.x + size.w;
    if (position.y + size.h > maxY) maxY = position.y + size.h;
  }
  if (!any) {
    return null;
  }
  const rect = out ?? { x: 0, y: 0, width: 0, height: 0 };
  rect.x = minX;
  rect.y = minY;
  rect.width = Math.max(1, maxX - minX);
  rect.height = Math.max(1, maxY - minY);
  return rect;
}

/** Squared distance from (px, py) to the segment (ax, ay)–(bx, by). */
export function segmentDistanceSquared(
  px: number,
  py: number,
  ax: number,
  ay: number,
  bx: number,
  by: number,
): number {
  const dx = bx - ax;
  const dy = by - ay;
  const lengthSquared = dx * dx + dy * dy;
  let t = lengthSquared > 0 ? ((px - ax) * dx + (py - ay) * dy) / lengthSquared : 0;
  if (t < 0) t = 0;
  else if (t > 1) t = 1;
  const cx = ax + t * dx - px;
  const cy = ay + t * dy - py;
  return cx * cx + cy * cy;
}

/**
 * Distance from (px, py) to a polyline given as flat coordinates [x0, y0, x1, y1, …].
 * A single point counts as a zero-length segment; no points is infinitely far.
 */
export function polylineDistance(coords: readonly number[], px: number, py: number): number {
  return Math.sqrt(polylineDistanceSquared(coords, px, py, 0));
}

/** Whether (px, py) lies within `tolerance` of the polyline, stopping at the first close segment. */
export function polylineWithin(
  coords: readonly number[],
  px: number,
  py: number,
  tolerance: number,
): boolean {
  if (!(tolerance >= 0)) {
    return false;
  }
  const limit = tolerance * tolerance;
  return polylineDistanceSquared(coords, px, py, limit) <= limit;
}

function polylineDistanceSquared(coords: readonly number[], px: number, py: number, enough: number): number {
  const count = coords.length >> 1;
  if (count === 0) {
    return Infinity;
  }
  let best = Infinity;
  let ax = coords[0] ?? 0;
  let ay = coords[1] ?? 0;
  if (count === 1) {
    return (ax - px) * (ax - px) + (ay - py) * (ay - py);
  }
  for (let i = 1; i < count; i++) {
    const bx = coords[2 * i] ?? 0;
    const by = coords[2 * i + 1] ?? 0;
    const d = segmentDistanceSquared(px, py, ax, ay, bx, by);
    if (d < best) {
      best = d;
      if (best <= enough) {
        return best;
      }
    }
    ax = bx;
    ay = by;
  }
  return best;
}
