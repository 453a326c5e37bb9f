import { computeBounds, elementContains, polylineWithin } from "./geometry";
import { CONNECTION_HIT_TOLERANCE, createRoute, routeBounds, routeConnection } from "./routing";
import type { EdgeRoute } from "./routing";
import { DEFAULT_CELL_SIZE, GridIndex } from "./spatial-index";
import type { CanvasConnection, CanvasElement, Rect } from "./types";

/** Canvas units around the view within which items still count as visible. */
export const CULL_MARGIN = 64;

/** What a viewport shows, each list in drawing order. */
export interface VisibleItems<E, C> {
  elements: E[];
  connections: C[];
}

interface RoutedConnection<C> {
  readonly connection: C;
  readonly route: EdgeRoute;
}

/**
 * The canvas's lookup structure: elements and routed connections in two grids, so hit tests and
 * culling look at a few buckets instead of every item. Rebuild it when the lists change; while an
 * element is dragged, `updateElement` moves it and re-routes only the connections that touch it.
 * Connections whose source or target is missing are left out, as they are not drawn.
 */
export class CanvasIndex<E extends CanvasElement, C extends CanvasConnection> {
  readonly #elements: GridIndex<E>;
  readonly #connections: GridIndex<RoutedConnection<C>>;
  /** Every known connection by id, drawn or not, with its place in the list. */
  readonly #allConnections = new Map<string, { connection: C; order: number }>();
  /** Connection ids by the element ids they start or end at. */
  readonly #attached = new Map<string, string[]>();
  readonly #boundsBox: Rect = { x: 0, y: 0, width: 0, height: 0 };
  readonly #routeBox: Rect = { x: 0, y: 0, width: 0, height: 0 };
  #bounds: Rect | null = null;
  #boundsStale = true;
  readonly #acceptPoint = { x: 0, y: 0, tolerance: 0 };

  constructor(cellSize: number = DEFAULT_CELL_SIZE) {
    this.#elements = new GridIndex<E>(cellSize);
    this.#connections = new GridIndex<RoutedConnection<C>>(cellSize);
  }

  get elementCount(): number {
    return this.#elements.size;
  }

  /** Connections that are drawn: both ends exist. */
  get connectionCount(): number {
    return this.#connections.size;
  }

  /** Replaces everything. Where ids repeat, the later item wins. */
  rebuild(elements: readonly E[], connections: readonly C[]): void {
    this.#elements.clear();
    this.#connections.clear();
    this.#allConnections.clear();
    this.#attached.clear();
    this.#boundsStale = true;
    elements.forEach((element, order) => {
      this.#elements.set(
        element.id,
        element,
        element.position.x,
        element.position.y,
        element.size.w,
        element.size.h,
        order,
      );
    });
    connections.forEach((connection, order) => {
      const previous = this.#allConnections.get(connection.id);
      if (previous !== undefined) {
        this.#detach(previous.connection);
      }
      this.#allConnections.set(connection.id, { connection, order });
      this.#attach(connection.sourceId, connection.id);
      if (connection.targetId !== connection.sourceId) {
        this.#attach(connection.targetId, connection.id);
      }
    });
    for (const { connection, order } of this.#allConnections.values()) {
      this.#placeConnection(connection, order);
    }
  }

  /**
   * Stores the element under its id (a moved or resized copy replaces the old one; a new id goes on
   * top) and re-routes the connections that start or end at it.
   */
  updateElement(element: E): void {
    this.#elements.set(
      element.id,
      element,
      element.position.x,
      element.position.y,
      element.size.w,
      element.size.h,
    );
    this.#boundsStale = true;
    this.#rerouteAttached(element.id);
  }

  /** Forgets the element; connections at it stop being drawn until it comes back. */
  removeElement(id: string): void {
    if (this.#elements.delete(id)) {
      this.#boundsStale = true;
      this.#rerouteAttached(id);
    }
  }

  element(id: string): E | undefined {
    return this.#elements.get(id);
  }

  /** The route a drawn connection follows; undefined when it is not drawn. */
  route(connectionId: string): EdgeRoute | undefined {
    return this.#connections.get(connectionId)?.route;
  }

  /** The topmost element whose box contains the point. */
  elementAt(x: number, y: number): E | undefined {
    this.#acceptPoint.x = x;
    this.#acceptPoint.y = y;
    return this.#elements.topmost(x, y, 0, 0, this.#containsPoint);
  }

  /** The topmost drawn connection passing within `tolerance` canvas units of the point. */
  connectionAt(x: number, y: number, tolerance: number = CONNECTION_HIT_TOLERANCE): C | undefined {
    if (!(tolerance >= 0)) {
      return undefined;
    }
    this.#acceptPoint.x = x;
    this.#acceptPoint.y = y;
    this.#acceptPoint.tolerance = tolerance;
    return this.#connections.topmost(
      x - tolerance,
      y - tolerance,
      2 * tolerance,
      2 * tolerance,
      this.#nearRoute,
    )?.connection;
  }

  /**
   * Elements and connections whose boxes come within `margin` canvas units of the rectangle, for
   * culling. The default margin keeps what is drawn outside a box (outlines, markers, the labels
   * under events and gateways, a stroke's width) from disappearing at the edge of the view.
   */
  visibleItems(
    rect: Rect,
    out: VisibleItems<E, C> = { elements: [], connections: [] },
    margin: number = CULL_MARGIN,
  ): VisibleItems<E, C> {
    out.elements.length = 0;
    out.connections.length = 0;
    const grow = margin > 0 ? margin : 0;
    const x = rect.x - grow;
    const y = rect.y - grow;
    const width = rect.width + 2 * grow;
    const height = rect.height + 2 * grow;
    this.#elements.query(x, y, width, height, out.elements);
    for (const routed of this.#connections.query(x, y, width, height, this.#routedScratch)) {
      out.connections.push(routed.connection);
    }
    this.#routedScratch.length = 0;
    return out;
  }

  /** The bounds of every element, recomputed only after something moved; the rectangle is reused. */
  bounds(): Rect | null {
    if (this.#boundsStale) {
      this.#bounds = computeBounds(this.#elements.values(), this.#boundsBox);
      this.#boundsStale = false;
    }
    return this.#bounds;
  }

  readonly #routedScratch: RoutedConnection<C>[] = [];

  readonly #containsPoint = (element: E): boolean =>
    elementContains(element, this.#acceptPoint.x, this.#acceptPoint.y);

  readonly #nearRoute = (routed: RoutedConnection<C>): boolean =>
    polylineWithin(
      routed.route.coords,
      this.#acceptPoint.x,
      this.#acceptPoint.y,
      this.#acceptPoint.tolerance,
    );

  #attach(elementId: string, connectionId: string): void {
    const list = this.#attached.get(elementId);
    if (list === undefined) {
      this.#attached.set(elementId, [connectionId]);
    } else if (!list.includes(connectionId)) {
      list.push(connectionId);
    }
  }

  #detach(connection: C): void {
    for (const elementId of [connection.sourceId, connection.targetId]) {
      const list = this.#attached.get(elementId);
      const index = list?.indexOf(connection.id) ?? -1;
      if (list !== undefined && index >= 0) {
        list.splice(index, 1);
      }
    }
  }

  #rerouteAttached(elementId: string): void {
    const ids = this.#attached.get(elementId);
    if (ids === undefined) return;
    for (const id of ids) {
      const known = this.#allConnections.get(id);
      if (known !== undefined) {
        this.#placeConnection(known.connection, known.order);
      }
    }
  }

  #placeConnection(connection: C, order: number): void {
    const source = this.#elements.get(connection.sourceId);
    const target = this.#elements.get(connection.targetId);
    if (source === undefined || target === undefined) {
      this.#connections.delete(connection.id);
      return;
    }
    const existing = this.#connections.get(connection.id);
    const route = existing?.route ?? createRoute();
    routeConnection(source, target, connection.waypoints, route);
    const box = routeBounds(route, this.#routeBox);
    const routed = existing?.connection === connection ? existing : { connection, route };
    this.#connections.set(connection.id, routed, box.x, box.y, box.width, box.height, order);
  }
}
