import { centerOn, visibleWorldRect } from "./viewport";
import type { CanvasElement, Point, Rect, Viewport } from "./types";

export const MINIMAP_WIDTH = 160;
export const MINIMAP_HEIGHT = 104;
/** Canvas units added around the elements on every side. */
export const MINIMAP_PADDING = 40;
/** The smallest world the minimap shows, in canvas units. */
export const MINIMAP_MIN_WORLD_WIDTH = 400;
export const MINIMAP_MIN_WORLD_HEIGHT = 260;
/** The world of an empty flow. */
export const MINIMAP_EMPTY_WORLD: Readonly<Rect> = { x: 0, y: 0, width: 800, height: 520 };
/** Elements are at least this many pixels wide and high on the minimap. */
export const MINIMAP_MIN_ITEM = 4;
/** The visible-area rectangle is at least this many pixels wide and high. */
export const MINIMAP_MIN_VIEW = 8;

/**
 * How the minimap maps canvas units to its pixels: minimap = offset + (world point − world corner) ×
 * scale. The world is centred in the minimap box along the axis it does not fill.
 */
export interface MinimapFrame {
  world: Rect;
  scale: number;
  offsetX: number;
  offsetY: number;
}

export function createMinimapFrame(): MinimapFrame {
  return { world: { x: 0, y: 0, width: 0, height: 0 }, scale: 1, offsetX: 0, offsetY: 0 };
}

/**
 * The minimap's world for the elements' bounds (null for an empty flow): the bounds grown by the
 * padding on every side and, when smaller than the minimum, widened evenly around their centre.
 */
export function minimapWorld(bounds: Rect | null, out: Rect = { x: 0, y: 0, width: 0, height: 0 }): Rect {
  if (bounds === null) {
    out.x = MINIMAP_EMPTY_WORLD.x;
    out.y = MINIMAP_EMPTY_WORLD.y;
    out.width = MINIMAP_EMPTY_WORLD.width;
    out.height = MINIMAP_EMPTY_WORLD.height;
    return out;
  }
  const width = bounds.width + 2 * MINIMAP_PADDING;
  const height = bounds.height + 2 * MINIMAP_PADDING;
  const finalWidth = Math.max(MINIMAP_MIN_WORLD_WIDTH, width);
  const finalHeight = Math.max(MINIMAP_MIN_WORLD_HEIGHT, height);
  out.x = bounds.x - MINIMAP_PADDING - (finalWidth - width) / 2;
  out.y = bounds.y - MINIMAP_PADDING - (finalHeight - height) / 2;
  out.width = finalWidth;
  out.height = finalHeight;
  return out;
}

/** The frame for the elements' bounds (null for an empty flow). */
export function minimapFrame(bounds: Rect | null, out: MinimapFrame = createMinimapFrame()): MinimapFrame {
  const world = minimapWorld(bounds, out.world);
  const scale = Math.min(MINIMAP_WIDTH / world.width, MINIMAP_HEIGHT / world.height);
  out.scale = scale;
  out.offsetX = (MINIMAP_WIDTH - world.width * scale) / 2;
  out.offsetY = (MINIMAP_HEIGHT - world.height * scale) / 2;
  return out;
}

export function worldToMinimap(
  frame: MinimapFrame,
  x: number,
  y: number,
  out: Point = { x: 0, y: 0 },
): Point {
  out.x = frame.offsetX + (x - frame.world.x) * frame.scale;
  out.y = frame.offsetY + (y - frame.world.y) * frame.scale;
  return out;
}

export function minimapToWorld(
  frame: MinimapFrame,
  mx: number,
  my: number,
  out: Point = { x: 0, y: 0 },
): Point {
  out.x = frame.world.x + (mx - frame.offsetX) / frame.scale;
  out.y = frame.world.y + (my - frame.offsetY) / frame.scale;
  return out;
}

/** Maps a rectangle to the minimap, then widens it evenly around its centre to `minimum` pixels. */
function rectToMinimap(
  frame: MinimapFrame,
  x: number,
  y: number,
  width: number,
  height: number,
  minimum: number,
  out: Rect,
): Rect {
  const scaledWidth = width * frame.scale;
  const scaledHeight = height * frame.scale;
  const finalWidth = Math.max(minimum, scaledWidth);
  const finalHeight = Math.max(minimum, scaledHeight);
  out.x = frame.offsetX + (x - frame.world.x) * frame.scale - (finalWidth - scaledWidth) / 2;
  out.y = frame.offsetY + (y - frame.world.y) * frame.scale - (finalHeight - scaledHeight) / 2;
  out.width = finalWidth;
  out.height = finalHeight;
  return out;
}

/** An element's rectangle on the minimap, at least the minimum item size. */
export function minimapElementRect(
  frame: MinimapFrame,
  element: CanvasElement,
  out: Rect = { x: 0, y: 0, width: 0, height: 0 },
): Rect {
  return rectToMinimap(
    frame,
    element.position.x,
    element.position.y,
    element.size.w,
    element.size.h,
    MINIMAP_MIN_ITEM,
    out,
  );
}

const scratchVisible: Rect = { x: 0, y: 0, width: 0, height: 0 };

/** The area a canvas of width × height pixels shows, on the minimap, at least the minimum view size. */
export function minimapViewportRect(
  frame: MinimapFrame,
  viewport: Viewport,
  width: number,
  height: number,
  out: Rect = { x: 0, y: 0, width: 0, height: 0 },
): Rect {
  const visible = visibleWorldRect(viewport, width, height, scratchVisible);
  return rectToMinimap(frame, visible.x, visible.y, visible.width, visible.height, MINIMAP_MIN_VIEW, out);
}

const scratchPoint: Point = { x: 0, y: 0 };

/**
 * The viewport after pressing or dragging the minimap at (mx, my) pixels: same zoom, panned so that
 * the canvas point under the minimap pointer is at the centre of a width × height canvas.
 */
export function minimapPointToViewport(
  frame: MinimapFrame,
  viewport: Viewport,
  mx: number,
  my: number,
  width: number,
  height: number,
  out?: Viewport,
): Viewport {
  const world = minimapToWorld(frame, mx, my, scratchPoint);
  return centerOn(viewport, world.x, world.y, width, height, out);
}
