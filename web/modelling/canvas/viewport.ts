import { computeBounds, roundUnit } from "./geometry";
import type { CanvasElement, Point, Rect, Viewport } from "./types";

export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 2.5;
/** Added or taken away by the toolbar's zoom buttons. */
export const ZOOM_STEP = 0.15;
/** Multiplies the zoom per wheel notch. */
export const WHEEL_ZOOM_IN = 1.1;
export const WHEEL_ZOOM_OUT = 0.9;
/** Pixels kept free on each side when fitting the flow into the canvas. */
export const FIT_MARGIN = 48;
/** The same margin in the read-only preview of an imported diagram. */
export const PREVIEW_FIT_MARGIN = 28;
/** Fitting never enlarges a small diagram beyond this zoom. */
export const FIT_MAX_ZOOM = 1.25;
/** Fitting always leaves at least this much room, however small the canvas is. */
const FIT_MIN_AVAILABLE = 40;
/** Canvas size assumed until the canvas has been measured. */
export const DEFAULT_VIEWPORT_WIDTH = 800;
export const DEFAULT_VIEWPORT_HEIGHT = 520;
export const CANVAS_HEIGHT = 420;
/** Canvas height from the small breakpoint up. */
export const CANVAS_HEIGHT_WIDE = 540;
/** Two pointers closer than this are not a pinch. */
export const PINCH_THRESHOLD = 4;
/** Spacing of the background grid in canvas units. */
export const BACKGROUND_GRID_SIZE = 20;

export type ZoomDirection = "in" | "out";

/** Rounds a zoom to two decimals and keeps it in range; a non-finite zoom becomes 1. */
export function clampZoom(zoom: number): number {
  if (!Number.isFinite(zoom)) {
    return 1;
  }
  const rounded = Math.round(zoom * 100) / 100;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, rounded));
}

/** The zoom used to convert coordinates: anything not positive and finite counts as 1. */
function effectiveZoom(zoom: number): number {
  return zoom > 0 && Number.isFinite(zoom) ? zoom : 1;
}

/** Where a canvas point is drawn, in pixels from the canvas's top-left corner. */
export function worldToScreen(viewport: Viewport, x: number, y: number, out: Point = { x: 0, y: 0 }): Point {
  const zoom = effectiveZoom(viewport.zoom);
  out.x = viewport.panX + x * zoom;
  out.y = viewport.panY + y * zoom;
  return out;
}

/** The canvas point under a pixel given from the canvas's top-left corner. */
export function screenToWorld(
  viewport: Viewport,
  sx: number,
  sy: number,
  out: Point = { x: 0, y: 0 },
): Point {
  const zoom = effectiveZoom(viewport.zoom);
  out.x = (sx - viewport.panX) / zoom;
  out.y = (sy - viewport.panY) / zoom;
  return out;
}

/** The canvas point under a pointer at client (cx, cy), the canvas's own corner being at (left, top). */
export function clientToWorld(
  viewport: Viewport,
  left: number,
  top: number,
  cx: number,
  cy: number,
  out: Point = { x: 0, y: 0 },
): Point {
  return screenToWorld(viewport, cx - left, cy - top, out);
}

/** The part of the canvas a viewport of width × height pixels shows, in canvas units. */
export function visibleWorldRect(
  viewport: Viewport,
  width: number,
  height: number,
  out: Rect = { x: 0, y: 0, width: 0, height: 0 },
): Rect {
  const zoom = effectiveZoom(viewport.zoom);
  out.x = 0 - viewport.panX / zoom;
  out.y = 0 - viewport.panY / zoom;
  out.width = Math.max(0, width) / zoom;
  out.height = Math.max(0, height) / zoom;
  return out;
}

function writeViewport(out: Viewport | undefined, zoom: number, panX: number, panY: number): Viewport {
  const result = out ?? { zoom: 0, panX: 0, panY: 0 };
  result.zoom = zoom;
  result.panX = panX;
  result.panY = panY;
  return result;
}

/**
 * Zooms to `requestedZoom` (clamped) keeping the canvas point under the anchor pixel (ax, ay) in place.
 * Null when the clamped zoom equals the current one: nothing is to change.
 */
export function zoomAbout(
  viewport: Viewport,
  requestedZoom: number,
  ax: number,
  ay: number,
  out?: Viewport,
): Viewport | null {
  const next = clampZoom(requestedZoom);
  if (next === viewport.zoom) {
    return null;
  }
  const zoom = effectiveZoom(viewport.zoom);
  const panX = roundUnit(ax - ((ax - viewport.panX) / zoom) * next);
  const panY = roundUnit(ay - ((ay - viewport.panY) / zoom) * next);
  return writeViewport(out, next, panX, panY);
}

/** One wheel notch about the pointer: up (negative deltaY) zooms in, down zooms out, zero does nothing. */
export function wheelZoom(
  viewport: Viewport,
  deltaY: number,
  ax: number,
  ay: number,
  out?: Viewport,
): Viewport | null {
  if (!(deltaY < 0) && !(deltaY > 0)) {
    return null;
  }
  const factor = deltaY < 0 ? WHEEL_ZOOM_IN : WHEEL_ZOOM_OUT;
  return zoomAbout(viewport, effectiveZoom(viewport.zoom) * factor, ax, ay, out);
}

/** A toolbar zoom step about the centre of a canvas of width × height pixels. */
export function stepZoom(
  viewport: Viewport,
  direction: ZoomDirection,
  width: number,
  height: number,
  out?: Viewport,
): Viewport | null {
  const zoom = effectiveZoom(viewport.zoom);
  const requested = direction === "in" ? zoom + ZOOM_STEP : zoom - ZOOM_STEP;
  return zoomAbout(viewport, requested, width / 2, height / 2, out);
}

/** The viewport after dragging the background by (travelX, travelY) pixels from `start`. */
export function panBy(start: Viewport, travelX: number, travelY: number, out?: Viewport): Viewport {
  return writeViewport(out, start.zoom, start.panX + travelX, start.panY + travelY);
}

/** Pans, at the current zoom, so that the canvas point (x, y) is at the centre of the viewport. */
export function centerOn(
  viewport: Viewport,
  x: number,
  y: number,
  width: number,
  height: number,
  out?: Viewport,
): Viewport {
  const zoom = effectiveZoom(viewport.zoom);
  return writeViewport(out, viewport.zoom, width / 2 - x * zoom, height / 2 - y * zoom);
}

/**
 * The viewport that centres `bounds` in a canvas of width × height pixels with `margin` pixels on each
 * side, never above the fit maximum zoom. Zoom 1 and no pan when there is nothing to fit or no room.
 */
export function fitBounds(
  bounds: Rect | null,
  width: number,
  height: number,
  margin: number = FIT_MARGIN,
  out?: Viewport,
): Viewport {
  if (bounds === null || !(width > 0) || !(height > 0)) {
    return writeViewport(out, 1, 0, 0);
  }
  const availableWidth = Math.max(FIT_MIN_AVAILABLE, width - 2 * margin);
  const availableHeight = Math.max(FIT_MIN_AVAILABLE, height - 2 * margin);
  const zoom = clampZoom(
    Math.min(availableWidth / bounds.width, availableHeight / bounds.height, FIT_MAX_ZOOM),
  );
  const panX = roundUnit((width - bounds.width * zoom) / 2 - bounds.x * zoom);
  const panY = roundUnit((height - bounds.height * zoom) / 2 - bounds.y * zoom);
  return writeViewport(out, zoom, panX, panY);
}

/** Fit to view of a set of elements; see `fitBounds`. */
export function fitToView(
  elements: Iterable<CanvasElement>,
  width: number,
  height: number,
  margin: number = FIT_MARGIN,
  out?: Viewport,
): Viewport {
  return fitBounds(computeBounds(elements), width, height, margin, out);
}

/** The background grid pattern: its spacing in pixels and where the first line falls, in [0, spacing). */
export interface BackgroundGrid {
  spacing: number;
  offsetX: number;
  offsetY: number;
}

export function backgroundGrid(
  viewport: Viewport,
  out: BackgroundGrid = { spacing: 0, offsetX: 0, offsetY: 0 },
): BackgroundGrid {
  const spacing = BACKGROUND_GRID_SIZE * effectiveZoom(viewport.zoom);
  out.spacing = spacing;
  out.offsetX = positiveModulo(viewport.panX, spacing);
  out.offsetY = positiveModulo(viewport.panY, spacing);
  return out;
}

function positiveModulo(value: number, modulus: number): number {
  if (!Number.isFinite(value)) {
    return 0;
  }
  const rest = value % modulus;
  return (rest < 0 ? rest + modulus : rest) + 0;
}

/** A pinch in progress: everything it is computed from is fixed when it starts. */
export interface PinchStart {
  readonly distance: number;
  readonly zoom: number;
  readonly panX: number;
  readonly panY: number;
  readonly midX: number;
  readonly midY: number;
}

/** Distance between two pointers in pixels. */
export function pointerDistance(ax: number, ay: number, bx: number, by: number): number {
  return Math.hypot(bx - ax, by - ay);
}

/**
 * Starts a pinch from two pointer positions (pixels relative to the canvas), or null when they are
 * not more than the pinch threshold apart.
 */
export function startPinch(viewport: Viewport, a: Point, b: Point): PinchStart | null {
  const distance = pointerDistance(a.x, a.y, b.x, b.y);
  if (!(distance > PINCH_THRESHOLD)) {
    return null;
  }
  return {
    distance,
    zoom: effectiveZoom(viewport.zoom),
    panX: viewport.panX,
    panY: viewport.panY,
    midX: (a.x + b.x) / 2,
    midY: (a.y + b.y) / 2,
  };
}

/**
 * The viewport for the pointers' current positions: the start zoom scaled by how far the pointers
 * have spread, about the start midpoint. Null while they are not more than the threshold apart.
 */
export function pinchViewport(start: PinchStart, a: Point, b: Point, out?: Viewport): Viewport | null {
  const distance = pointerDistance(a.x, a.y, b.x, b.y);
  if (!(distance > PINCH_THRESHOLD)) {
    return null;
  }
  const origin = writeViewport(undefined, start.zoom, start.panX, start.panY);
  return (
    zoomAbout(origin, (start.zoom * distance) / start.distance, start.midX, start.midY, out) ??
    writeViewport(out, start.zoom, start.panX, start.panY)
  );
}
