import type { CanvasElement, Point } from "./types";

/** Elements are placed on multiples of this many canvas units. */
export const GRID_SIZE = 10;
/** Pixels the pointer must travel from a connection handle before a drag-to-connect shows. */
export const CONNECT_DRAG_THRESHOLD = 6;
/** The connection handle drawn at the middle of an element's right side, and its larger hit area. */
export const HANDLE_RADIUS = 6;
export const HANDLE_HIT_RADIUS = 14;

/** The nearest multiple of the grid; a non-finite value snaps to 0, as positions read from the server do. */
export function snapToGrid(value: number): number {
  if (!Number.isFinite(value)) {
    return 0;
  }
  return Math.round(value / GRID_SIZE) * GRID_SIZE + 0;
}

/**
 * Where a dragged element goes: its start position plus the pointer's travel in pixels converted to
 * canvas units, snapped on each axis. A zoom that is not positive and finite counts as 1.
 */
export function dragPosition(
  start: Readonly<Point>,
  travelX: number,
  travelY: number,
  zoom: number,
  out: Point = { x: 0, y: 0 },
): Point {
  const scale = zoom > 0 && Number.isFinite(zoom) ? zoom : 1;
  out.x = snapToGrid(start.x + travelX / scale);
  out.y = snapToGrid(start.y + travelY / scale);
  return out;
}

/** Whether the pointer has moved further than `threshold` pixels from where it went down. */
export function travelledBeyond(travelX: number, travelY: number, threshold: number): boolean {
  return travelX * travelX + travelY * travelY > threshold * threshold;
}

/** Centre of an element's connection handle, in canvas units. */
export function connectionHandle(element: CanvasElement, out: Point = { x: 0, y: 0 }): Point {
  out.x = element.position.x + element.size.w;
  out.y = element.position.y + element.size.h / 2;
  return out;
}
