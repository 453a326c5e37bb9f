// Geometry of the flow canvas without any screen: viewport maths, snapping, routing, hit testing,
// the spatial index used for hit tests and culling, and the minimap.
export type { CanvasConnection, CanvasElement, Point, Rect, Size, Viewport } from "./types";
export {
  computeBounds,
  elementCenter,
  elementContains,
  elementIntersects,
  polylineDistance,
  polylineWithin,
  rectsIntersect,
  roundUnit,
  segmentDistanceSquared,
} from "./geometry";
export {
  BACKGROUND_GRID_SIZE,
  CANVAS_HEIGHT,
  CANVAS_HEIGHT_WIDE,
  DEFAULT_VIEWPORT_HEIGHT,
  DEFAULT_VIEWPORT_WIDTH,
  FIT_MARGIN,
  FIT_MAX_ZOOM,
  MAX_ZOOM,
  MIN_ZOOM,
  PINCH_THRESHOLD,
  PREVIEW_FIT_MARGIN,
  WHEEL_ZOOM_IN,
  WHEEL_ZOOM_OUT,
  ZOOM_STEP,
  backgroundGrid,
  centerOn,
  clampZoom,
  clientToWorld,
  fitBounds,
  fitToView,
  panBy,
  pinchViewport,
  pointerDistance,
  screenToWorld,
  startPinch,
  stepZoom,
  visibleWorldRect,
  wheelZoom,
  worldToScreen,
  zoomAbout,
} from "./viewport";
export type { BackgroundGrid, PinchStart, ZoomDirection } from "./viewport";
export {
  CONNECT_DRAG_THRESHOLD,
  GRID_SIZE,
  HANDLE_HIT_RADIUS,
  HANDLE_RADIUS,
  connectionHandle,
  dragPosition,
  snapToGrid,
  travelledBeyond,
} from "./snap";
export {
  CONNECTION_HIT_TOLERANCE,
  DEFAULT_MARKER_FRACTION,
  createRoute,
  defaultMarkerPoint,
  edgeAnchors,
  pointAlongRoute,
  routeBounds,
  routeConnection,
  routeLength,
  routePathData,
} from "./routing";
export type { EdgeAnchors, EdgeOrientation, EdgeRoute } from "./routing";
export { elementAtPoint, routeAtPoint } from "./hit";
export { DEFAULT_CELL_SIZE, GridIndex } from "./spatial-index";
export { CULL_MARGIN, CanvasIndex } from "./canvas-index";
export type { VisibleItems } from "./canvas-index";
export {
  MINIMAP_EMPTY_WORLD,
  MINIMAP_HEIGHT,
  MINIMAP_MIN_ITEM,
  MINIMAP_MIN_VIEW,
  MINIMAP_MIN_WORLD_HEIGHT,
  MINIMAP_MIN_WORLD_WIDTH,
  MINIMAP_PADDING,
  MINIMAP_WIDTH,
  createMinimapFrame,
  minimapElementRect,
  minimapFrame,
  minimapPointToViewport,
  minimapToWorld,
  minimapViewportRect,
  minimapWorld,
  worldToMinimap,
} from "./minimap";
export type { MinimapFrame } from "./minimap";
