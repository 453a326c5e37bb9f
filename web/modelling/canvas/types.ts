// Minimal shapes the canvas geometry works on. They are structural on purpose: a flow element
// ({id, position, size}) or a flow connection ({id, sourceId, targetId, waypoints?}) can be passed as is.

/** A point in canvas units or in pixels, depending on where it is used. Mutable so it can be reused. */
export interface Point {
  x: number;
  y: number;
}

/** An element's extent in canvas units. */
export interface Size {
  w: number;
  h: number;
}

/** An axis-aligned rectangle: top-left corner and extent. */
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** What the canvas shows: a canvas point (x, y) is drawn at (panX + x × zoom, panY + y × zoom) pixels. */
export interface Viewport {
  zoom: number;
  panX: number;
  panY: number;
}

/** Anything drawn as a box: the position is its top-left corner. */
export interface CanvasElement {
  readonly id: string;
  readonly position: Readonly<Point>;
  readonly size: Readonly<Size>;
}

/** A directed edge between two elements, optionally drawn through its own waypoints. */
export interface CanvasConnection {
  readonly id: string;
  readonly sourceId: string;
  readonly targetId: string;
  readonly waypoints?: readonly Readonly<Point>[] | undefined;
}
