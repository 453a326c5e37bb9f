// What the canvas draws: the spatial index kept in step with the document, the items inside the view and the
// drawing data of each connection. A drag changes one element per frame, so syncing compares the lists by
// reference and re-indexes only what changed; anything larger rebuilds the index.

import { CanvasIndex } from "../canvas/canvas-index";
import { defaultMarkerPoint, routePathData } from "../canvas/routing";
import { visibleWorldRect } from "../canvas/viewport";
import type { Rect, Viewport } from "../canvas/types";
import type { FlowConnection, FlowElement } from "../model";

/** Fewer changed elements than this are re-indexed one by one; more rebuild the index. */
const PATCH_LIMIT = 64;

export interface ConnectionDrawing {
  readonly id: string;
  readonly connection: FlowConnection;
  readonly path: string;
  readonly labelX: number;
  readonly labelY: number;
  /** The dot of a default connection. */
  readonly dot: { x: number; y: number } | null;
  readonly title: string;
  /** The connection's order, shown when its source has more than one way out; "" otherwise. */
  readonly label: string;
}

export interface VisibleScene {
  elements: readonly FlowElement[];
  connections: readonly ConnectionDrawing[];
}

export type SyncResult = "unchanged" | "patched" | "rebuilt";

function nameOrId(element: FlowElement | undefined, id: string): string {
  return element === undefined || element.name.trim() === "" ? id : element.name;
}

export class CanvasScene {
  readonly index = new CanvasIndex<FlowElement, FlowConnection>();
  #elements: readonly FlowElement[] = [];
  #connections: readonly FlowConnection[] = [];
  readonly #drawings = new Map<string, ConnectionDrawing>();
  readonly #outgoing = new Map<string, FlowConnection[]>();
  /** Raised by every rebuild, so derived orders (the Tab order) know when to recompute. */
  #generation = 0;
  readonly #rect: Rect = { x: 0, y: 0, width: 0, height: 0 };
  readonly #found = { elements: [] as FlowElement[], connections: [] as FlowConnection[] };

  get generation(): number {
    return this.#generation;
  }

  get elements(): readonly FlowElement[] {
    return this.#elements;
  }

  get connections(): readonly FlowConnection[] {
    return this.#connections;
  }

  /** Brings the index in step with the document's lists. */
  sync(elements: readonly FlowElement[], connections: readonly FlowConnection[]): SyncResult {
    if (elements === this.#elements && connections === this.#connections) {
      return "unchanged";
    }
    const changed = connections === this.#connections ? this.#changedElements(elements) : null;
    this.#elements = elements;
    this.#connections = connections;
    if (changed === null) {
      this.index.rebuild(elements, connections);
      this.#drawings.clear();
      this.#outgoing.clear();
      for (const connection of connections) {
        const list = this.#outgoing.get(connection.sourceId);
        if (list === undefined) {
          this.#outgoing.set(connection.sourceId, [connection]);
        } else {
          list.push(connection);
        }
      }
      this.#generation += 1;
      return "rebuilt";
    }
    for (const element of changed) {
      this.index.updateElement(element);
      this.#forgetDrawingsOf(element.id);
    }
    return "patched";
  }

  /** The elements at changed places when the ids stayed where they were; null when the index must be rebuilt. */
  #changedElements(elements: readonly FlowElement[]): FlowElement[] | null {
    const previous = this.#elements;
    if (previous.length !== elements.length) {
      return null;
    }
    const changed: FlowElement[] = [];
    for (let i = 0; i < elements.length; i += 1) {
      const next = elements[i];
      const before = previous[i];
      if (next !== before) {
        if (next === undefined || before === undefined || next.id !== before.id) {
          return null;
        }
        // A rename changes the titles of its connections, a resize or move their routes: all are re-drawn.
        changed.push(next);
        if (changed.length > PATCH_LIMIT) {
          return null;
        }
      }
    }
    return changed;
  }

  #forgetDrawingsOf(elementId: string): void {
    for (const connection of this.#connections) {
      if (connection.sourceId === elementId || connection.targetId === elementId) {
        this.#drawings.delete(connection.id);
      }
    }
  }

  /** The connections leaving an element, in list order. */
  outgoingOf(elementId: string): readonly FlowConnection[] {
    return this.#outgoing.get(elementId) ?? [];
  }

  /** What a viewport of width × height pixels shows, in drawing order. */
  visible(viewport: Viewport, width: number, height: number): VisibleScene {
    const rect = visibleWorldRect(viewport, width, height, this.#rect);
    const found = this.index.visibleItems(rect, this.#found);
    const drawings: ConnectionDrawing[] = [];
    for (const connection of found.connections) {
      const drawing = this.drawing(connection);
      if (drawing !== null) {
        drawings.push(drawing);
      }
    }
    return { elements: [...found.elements], connections: drawings };
  }

  /** The drawing of one connection, kept until one of its ends changes. */
  drawing(connection: FlowConnection): ConnectionDrawing | null {
    const kept = this.#drawings.get(connection.id);
    if (kept !== undefined && kept.connection === connection) {
      return kept;
    }
    const route = this.index.route(connection.id);
    if (route === undefined) {
      return null;
    }
    const source = this.index.element(connection.sourceId);
    const target = this.index.element(connection.targetId);
    const drawing: ConnectionDrawing = {
      id: connection.id,
      connection,
      path: routePathData(route),
      labelX: route.labelX,
      labelY: route.labelY,
      dot: connection.isDefault === true ? defaultMarkerPoint(route, { x: 0, y: 0 }) : null,
      title: `${nameOrId(source, connection.sourceId)} → ${nameOrId(target, connection.targetId)}`,
      label: this.outgoingOf(connection.sourceId).length > 1 ? String(connection.order) : "",
    };
    this.#drawings.set(connection.id, drawing);
    return drawing;
  }
}
