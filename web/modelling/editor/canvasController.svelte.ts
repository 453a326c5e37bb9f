// Pointer, wheel and touch input on the canvas turned into document and viewport operations. Coordinates come
// in pixels from the canvas's top-left corner; the screen finds which item a pointer went down on.

import { CONNECT_DRAG_THRESHOLD, connectionHandle, dragPosition, travelledBeyond } from "../canvas/snap";
import {
  panBy,
  pinchViewport,
  screenToWorld,
  startPinch,
  wheelZoom,
  type PinchStart,
} from "../canvas/viewport";
import type { Point, Viewport } from "../canvas/types";
import type { FlowStore } from "../store";
import type { CanvasScene } from "./canvasView";

/** What a pointer went down on. */
export type CanvasTarget =
  | { kind: "background" }
  | { kind: "element"; id: string }
  | { kind: "handle"; id: string }
  | { kind: "connection"; id: string };

export interface CanvasPointer {
  pointerId: number;
  /** 0 left, 1 middle. */
  button: number;
  x: number;
  y: number;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
}

/** The dashed line of a drag-to-connect, in canvas units. */
export interface ConnectPreview {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

type Gesture =
  | { kind: "none" }
  | { kind: "pan"; pointerId: number; startX: number; startY: number; start: Viewport }
  | {
      kind: "drag";
      pointerId: number;
      id: string;
      startX: number;
      startY: number;
      origin: Point;
    }
  | { kind: "connect"; pointerId: number; sourceId: string; startX: number; startY: number; moved: boolean }
  | { kind: "pinch"; start: PinchStart };

export interface CanvasControllerOptions {
  editable: () => boolean;
}

export class CanvasController {
  /** The source of a click-to-connect in progress. */
  connectSource = $state.raw<string | null>(null);
  preview = $state.raw<ConnectPreview | null>(null);
  /** True while the document changes without undo entries (a drag), so heavy redraws can wait. */
  dragging = $state.raw(false);

  #gesture: Gesture = { kind: "none" };
  // eslint-disable-next-line svelte/prefer-svelte-reactivity -- the pointers down now; nothing draws from it
  readonly #pointers = new Map<number, Point>();
  readonly #store: FlowStore;
  readonly #scene: CanvasScene;
  readonly #editable: () => boolean;
  readonly #scratch: Point = { x: 0, y: 0 };

  constructor(store: FlowStore, scene: CanvasScene, options: CanvasControllerOptions) {
    this.#store = store;
    this.#scene = scene;
    this.#editable = options.editable;
  }

  #viewport(): Viewport {
    const store = this.#store;
    return { zoom: store.zoom, panX: store.panX, panY: store.panY };
  }

  #toWorld(x: number, y: number): Point {
    return screenToWorld(this.#viewport(), x, y, { x: 0, y: 0 });
  }

  cancelConnect(): void {
    this.connectSource = null;
  }

  /** Clicking a handle (or Enter on it): starts click-to-connect, or cancels it when it is the same source. */
  toggleConnect(sourceId: string): void {
    if (!this.#editable()) {
      return;
    }
    this.connectSource = this.connectSource === sourceId ? null : sourceId;
  }

  /** In click-to-connect, choosing another element connects it and ends the mode. */
  completeConnect(targetId: string): boolean {
    const source = this.connectSource;
    if (source === null || source === targetId) {
      return false;
    }
    this.#store.connect(source, targetId);
    this.connectSource = null;
    return true;
  }

  pointerDown(pointer: CanvasPointer, target: CanvasTarget): void {
    this.#pointers.set(pointer.pointerId, { x: pointer.x, y: pointer.y });
    if (this.#pointers.size === 2 && this.#beginPinch()) {
      return;
    }
    if (this.#pointers.size > 1) {
      return;
    }
    const store = this.#store;
    if (pointer.button === 1) {
      this.#beginPan(pointer);
      return;
    }
    if (pointer.button !== 0) {
      return;
    }
    switch (target.kind) {
      case "background":
        this.connectSource = null;
        store.clearSelection();
        this.#beginPan(pointer);
        return;
      case "connection":
        store.selectConnection(target.id);
        return;
      case "handle":
        if (this.#editable()) {
          this.#gesture = {
            kind: "connect",
            pointerId: pointer.pointerId,
            sourceId: target.id,
            startX: pointer.x,
            startY: pointer.y,
            moved: false,
          };
        }
        return;
      case "element":
        this.#pressElement(pointer, target.id);
        return;
    }
  }

  #pressElement(pointer: CanvasPointer, id: string): void {
    const store = this.#store;
    if (this.connectSource !== null && this.connectSource !== id) {
      this.completeConnect(id);
      return;
    }
    if (pointer.shiftKey === true || pointer.ctrlKey === true || pointer.metaKey === true) {
      store.toggleSelect(id);
    } else if (!store.selectedIds.includes(id)) {
      store.select([id]);
    }
    const element = store.elementById(id);
    if (!this.#editable() || element === undefined) {
      return;
    }
    store.beginGesture();
    this.#gesture = {
      kind: "drag",
      pointerId: pointer.pointerId,
      id,
      startX: pointer.x,
      startY: pointer.y,
      origin: { x: element.position.x, y: element.position.y },
    };
    this.dragging = true;
  }

  #beginPan(pointer: CanvasPointer): void {
    this.#gesture = {
      kind: "pan",
      pointerId: pointer.pointerId,
      startX: pointer.x,
      startY: pointer.y,
      start: this.#viewport(),
    };
  }

  #beginPinch(): boolean {
    const [a, b] = [...this.#pointers.values()];
    if (a === undefined || b === undefined) {
      return false;
    }
    const start = startPinch(this.#viewport(), a, b);
    if (start === null) {
      return false;
    }
    this.#dropGesture();
    this.#gesture = { kind: "pinch", start };
    return true;
  }

  /** Abandons a drag or pan; a dragged element goes back to where it was. */
  #dropGesture(): void {
    if (this.#gesture.kind === "drag") {
      this.#store.cancelGesture();
    }
    this.#gesture = { kind: "none" };
    this.preview = null;
    this.dragging = false;
  }

  pointerMove(pointer: CanvasPointer): void {
    const known = this.#pointers.get(pointer.pointerId);
    if (known !== undefined) {
      known.x = pointer.x;
      known.y = pointer.y;
    }
    const gesture = this.#gesture;
    const store = this.#store;
    switch (gesture.kind) {
      case "none":
        return;
      case "pan": {
        if (gesture.pointerId !== pointer.pointerId) return;
        const next = panBy(gesture.start, pointer.x - gesture.startX, pointer.y - gesture.startY);
        store.setViewport(next.zoom, next.panX, next.panY);
        return;
      }
      case "drag": {
        if (gesture.pointerId !== pointer.pointerId) return;
        const next = dragPosition(
          gesture.origin,
          pointer.x - gesture.startX,
          pointer.y - gesture.startY,
          store.zoom,
          this.#scratch,
        );
        store.updateElementPosition(gesture.id, next.x, next.y);
        return;
      }
      case "connect": {
        if (gesture.pointerId !== pointer.pointerId) return;
        if (!gesture.moved) {
          gesture.moved = travelledBeyond(
            pointer.x - gesture.startX,
            pointer.y - gesture.startY,
            CONNECT_DRAG_THRESHOLD,
          );
        }
        const source = store.elementById(gesture.sourceId);
        if (gesture.moved && source !== undefined) {
          const from = connectionHandle(source);
          const to = this.#toWorld(pointer.x, pointer.y);
          this.preview = { x1: from.x, y1: from.y, x2: to.x, y2: to.y };
        }
        return;
      }
      case "pinch": {
        const [a, b] = [...this.#pointers.values()];
        if (a === undefined || b === undefined) return;
        const next = pinchViewport(gesture.start, a, b);
        if (next !== null) {
          store.setViewport(next.zoom, next.panX, next.panY);
        }
        return;
      }
    }
  }

  pointerUp(pointer: CanvasPointer): void {
    this.#pointers.delete(pointer.pointerId);
    const gesture = this.#gesture;
    const store = this.#store;
    if (gesture.kind === "pinch") {
      if (this.#pointers.size < 2) {
        this.#gesture = { kind: "none" };
      }
      return;
    }
    if (gesture.kind === "none" || gesture.pointerId !== pointer.pointerId) {
      return;
    }
    this.#gesture = { kind: "none" };
    if (gesture.kind === "drag") {
      this.dragging = false;
      store.endGesture();
    } else if (gesture.kind === "connect") {
      this.preview = null;
      if (gesture.moved) {
        const point = this.#toWorld(pointer.x, pointer.y);
        const target = this.#scene.index.elementAt(point.x, point.y);
        if (target !== undefined && target.id !== gesture.sourceId) {
          store.connect(gesture.sourceId, target.id);
        }
      } else {
        this.toggleConnect(gesture.sourceId);
      }
    }
  }

  /** A pointer the browser took away (a touch turned into a scroll, a lost capture). */
  pointerCancel(pointer: CanvasPointer): void {
    this.#pointers.delete(pointer.pointerId);
    const gesture = this.#gesture;
    if (gesture.kind === "drag" && gesture.pointerId === pointer.pointerId) {
      // What was dragged so far stays, as one undo step.
      this.#store.endGesture();
      this.dragging = false;
      this.#gesture = { kind: "none" };
    } else if (gesture.kind !== "pinch" || this.#pointers.size < 2) {
      this.#dropGesture();
    }
  }

  /** One wheel notch about the pointer. */
  wheel(deltaY: number, x: number, y: number): void {
    const next = wheelZoom(this.#viewport(), deltaY, x, y);
    if (next !== null) {
      this.#store.setViewport(next.zoom, next.panX, next.panY);
    }
  }
}
