import { roundUnit } from "./geometry";
import type { CanvasElement, Point, Rect } from "./types";

/** Ends closer than this on either axis are joined by a straight segment instead of an elbow. */
const STRAIGHT_LIMIT = 2;
/** How far along its path a default connection carries its dot. */
export const DEFAULT_MARKER_FRACTION = 0.15;
/** Half the width of the invisible stroke that catches the pointer over a connection. */
export const CONNECTION_HIT_TOLERANCE = 8;

export type EdgeOrientation = "horizontal" | "vertical";

/** Where a connection leaves its source and enters its target, in canvas units. */
export interface EdgeAnchors {
  orientation: EdgeOrientation;
  startX: number;
  startY: number;
  endX: number;
  endY: number;
}

/**
 * A routed connection: the drawn polyline as flat coordinates [x0, y0, x1, y1, …] and the point its
 * label is centred on. Reusable: routing into an existing route overwrites it.
 */
export interface EdgeRoute {
  coords: number[];
  labelX: number;
  labelY: number;
}

export function createRoute(): EdgeRoute {
  return { coords: [], labelX: 0, labelY: 0 };
}

/**
 * The sides a connection uses. Centres further apart horizontally than vertically (ties included)
 * join the source's right or left side to the target's facing side at the centres' heights; otherwise
 * the bottom or top at the centres' x.
 */
export function edgeAnchors(
  source: CanvasElement,
  target: CanvasElement,
  out: EdgeAnchors = { orientation: "horizontal", startX: 0, startY: 0, endX: 0, endY: 0 },
): EdgeAnchors {
  const sx = source.position.x;
  const sy = source.position.y;
  const sw = source.size.w;
  const sh = source.size.h;
  const tx = target.position.x;
  const ty = target.position.y;
  const tw = target.size.w;
  const th = target.size.h;
  const dx = tx + tw / 2 - (sx + sw / 2);
  const dy = ty + th / 2 - (sy + sh / 2);
  if (Math.abs(dx) >= Math.abs(dy)) {
    out.orientation = "horizontal";
    out.startX = dx >= 0 ? sx + sw : sx;
    out.startY = sy + sh / 2;
    out.endX = dx >= 0 ? tx : tx + tw;
    out.endY = ty + th / 2;
  } else {
    out.orientation = "vertical";
    out.startX = sx + sw / 2;
    out.startY = dy >= 0 ? sy + sh : sy;
    out.endX = tx + tw / 2;
    out.endY = dy >= 0 ? ty : ty + th;
  }
  return out;
}

const scratchAnchors: EdgeAnchors = { orientation: "horizontal", startX: 0, startY: 0, endX: 0, endY: 0 };

/**
 * Routes a connection. With two or more waypoints the path runs through the waypoints alone and the
 * label sits between the middle two; otherwise it runs from the source's anchor to the target's,
 * straight when the ends are nearly aligned, else with one orthogonal elbow split halfway along the
 * longer axis, in whole units, with the label halfway between the ends.
 */
export function routeConnection(
  source: CanvasElement,
  target: CanvasElement,
  waypoints?: readonly Readonly<Point>[],
  out: EdgeRoute = createRoute(),
): EdgeRoute {
  const coords = out.coords;
  coords.length = 0;
  if (waypoints !== undefined && waypoints.length >= 2) {
    for (const point of waypoints) {
      coords.push(point.x, point.y);
    }
    const half = waypoints.length >> 1;
    const a = waypoints[half - 1];
    const b = waypoints[half];
    if (a !== undefined && b !== undefined) {
      out.labelX = (a.x + b.x) / 2;
      out.labelY = (a.y + b.y) / 2;
    }
    return out;
  }
  const anchors = edgeAnchors(source, target, scratchAnchors);
  const sx = anchors.startX;
  const sy = anchors.startY;
  const ex = anchors.endX;
  const ey = anchors.endY;
  const ddx = ex - sx;
  const ddy = ey - sy;
  coords.push(roundUnit(sx), roundUnit(sy));
  if (Math.abs(ddx) >= STRAIGHT_LIMIT && Math.abs(ddy) >= STRAIGHT_LIMIT) {
    if (Math.abs(ddx) >= Math.abs(ddy)) {
      const midX = roundUnit(sx + ddx / 2);
      coords.push(midX, roundUnit(sy), midX, roundUnit(ey));
    } else {
      const midY = roundUnit(sy + ddy / 2);
      coords.push(roundUnit(sx), midY, roundUnit(ex), midY);
    }
  }
  coords.push(roundUnit(ex), roundUnit(ey));
  out.labelX = (sx + ex) / 2;
  out.labelY = (sy + ey) / 2;
  return out;
}

/** SVG path data for a route: "M x y L x y …". */
export function routePathData(route: EdgeRoute): string {
  const coords = route.coords;
  let data = "";
  for (let i = 0; i + 1 < coords.length; i += 2) {
    data += `${i === 0 ? "M" : " L"} ${String(coords[i])} ${String(coords[i + 1])}`;
  }
  return data;
}

/** Total length of a route's polyline. */
export function routeLength(route: EdgeRoute): number {
  const coords = route.coords;
  let length = 0;
  for (let i = 2; i + 1 < coords.length; i += 2) {
    length += Math.hypot(
      (coords[i] ?? 0) - (coords[i - 2] ?? 0),
      (coords[i + 1] ?? 0) - (coords[i - 1] ?? 0),
    );
  }
  return length;
}

/**
 * The point `fraction` of the way along a route, measured along the drawn path so that it lies on an
 * elbow too. A zero-length route answers its first point; an empty route answers (0, 0).
 */
export function pointAlongRoute(route: EdgeRoute, fraction: number, out: Point = { x: 0, y: 0 }): Point {
  const coords = route.coords;
  out.x = coords[0] ?? 0;
  out.y = coords[1] ?? 0;
  const total = routeLength(route);
  if (!(total > 0)) {
    return out;
  }
  const clamped = Math.min(1, Math.max(0, fraction));
  let remaining = total * clamped;
  for (let i = 2; i + 1 < coords.length; i += 2) {
    const ax = coords[i - 2] ?? 0;
    const ay = coords[i - 1] ?? 0;
    const bx = coords[i] ?? 0;
    const by = coords[i + 1] ?? 0;
    const segment = Math.hypot(bx - ax, by - ay);
    if (remaining <= segment && segment > 0) {
      const t = remaining / segment;
      out.x = ax + (bx - ax) * t;
      out.y = ay + (by - ay) * t;
      return out;
    }
    remaining -= segment;
    out.x = bx;
    out.y = by;
  }
  return out;
}

/** Where a default connection carries its dot. */
export function defaultMarkerPoint(route: EdgeRoute, out: Point = { x: 0, y: 0 }): Point {
  return pointAlongRoute(route, DEFAULT_MARKER_FRACTION, out);
}

/** The box around a route's points; an empty route gives an empty box at the origin. */
export function routeBounds(route: EdgeRoute, out: Rect = { x: 0, y: 0, width: 0, height: 0 }): Rect {
  const coords = route.coords;
  if (coords.length < 2) {
    out.x = 0;
    out.y = 0;
    out.width = 0;
    out.height = 0;
    return out;
  }
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i + 1 < coords.length; i += 2) {
    const x = coords[i] ?? 0;
    const y = coords[i + 1] ?? 0;
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
  }
  out.x = minX;
  out.y = minY;
  out.width = maxX - minX;
  out.height = maxY - minY;
  return out;
}
