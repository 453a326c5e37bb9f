// The document of the flow editor: elements, connections, selection, viewport and undo history.
//
// Elements and connections are frozen values. A change builds new ones and a new list, so history entries
// share every item they did not touch, and nothing this store hands out can be used to change it.
//
// Dragging: call `beginGesture()` when the pointer goes down, `updateElementPosition` on every move (no
// history entry) and `endGesture()` on release, which records one undo step when the document changed and
// none when the element came back to where it started. `captureSnapshot()` / `commitSnapshot(before)` is the
// same pair for callers that keep the snapshot themselves.

import {
  canonicalSnapshot,
  serializeFlow,
  EMPTY_SNAPSHOT_TEXT,
  type ElementTypeInfo,
  type FlowConnection,
  type FlowDefinition,
  type FlowElement,
  type FlowPayload,
  type FlowSnapshot,
  type GraphRepair,
  type Point,
  type RandomSource,
} from "../model";
import { UndoHistory } from "../../core";
import { clampZoom } from "../canvas/viewport";
import { FlowDocument } from "./document";
import {
  addElementTo,
  configureIn,
  connectIn,
  existingElementIds,
  moveIn,
  prepareFlow,
  removeConnectionFrom,
  removeElementsFrom,
  renameIn,
  reorderOutgoingIn,
  retypeIn,
  updateConnectionIn,
  type ConfigChange,
  type ConnectionChange,
} from "./edits";

export const HISTORY_LIMIT = 80;

export interface FlowStoreOptions {
  random?: RandomSource;
}

const NO_IDS: readonly string[] = Object.freeze([]);

function frozenIds(ids: readonly string[]): readonly string[] {
  return ids.length === 0 ? NO_IDS : Object.freeze([...ids]);
}

export class FlowStore {
  #doc = $state.raw<FlowDocument>(FlowDocument.EMPTY);
  #selectedIds = $state.raw<readonly string[]>(NO_IDS);
  #selectedConnectionId = $state.raw<string | null>(null);
  #zoom = $state.raw(1);
  #panX = $state.raw(0);
  #panY = $state.raw(0);
  #revision = $state.raw(0);
  #savedSnapshot = $state.raw(EMPTY_SNAPSHOT_TEXT);
  /** Its baseline is a document whose text is `savedSnapshot`, so `dirty` compares documents, not texts. */
  readonly #history = new UndoHistory<FlowDocument>({
    limit: HISTORY_LIMIT,
    retire: (doc) => {
      doc.forgetText();
    },
  });
  #lastRepair = $state.raw<GraphRepair | null>(null);

  #gestureStart: FlowDocument | null = null;
  readonly #random: RandomSource;

  constructor(options: FlowStoreOptions = {}) {
    this.#random = options.random ?? Math.random;
    this.#history.setBaseline(FlowDocument.EMPTY);
  }

  // ---- State ----

  get elements(): readonly FlowElement[] {
    return this.#doc.elements;
  }

  get connections(): readonly FlowConnection[] {
    return this.#doc.connections;
  }

  get selectedIds(): readonly string[] {
    return this.#selectedIds;
  }

  get selectedConnectionId(): string | null {
    return this.#selectedConnectionId;
  }

  get zoom(): number {
    return this.#zoom;
  }

  get panX(): number {
    return this.#panX;
  }

  get panY(): number {
    return this.#panY;
  }

  get revision(): number {
    return this.#revision;
  }

  get savedSnapshot(): string {
    return this.#savedSnapshot;
  }

  get undoDepth(): number {
    return this.#history.undoDepth;
  }

  get redoDepth(): number {
    return this.#history.redoDepth;
  }

  /** What the last load or save answer needed repairing, for a notice; null when nothing was loaded. */
  get lastRepair(): GraphRepair | null {
    return this.#lastRepair;
  }

  get canUndo(): boolean {
    return this.#history.canUndo;
  }

  get canRedo(): boolean {
    return this.#history.canRedo;
  }

  /** The canonical text of the current document. */
  get snapshotText(): string {
    return this.#doc.text();
  }

  get dirty(): boolean {
    return this.#history.isDirty(this.#doc, (current, saved) => current.sameAs(saved));
  }

  /** Selected elements in document order. */
  get selectedElements(): FlowElement[] {
    const doc = this.#doc;
    return this.#selectedIds
      .map((id) => doc.indexOfElement(id))
      .filter((index) => index >= 0)
      .sort((left, right) => left - right)
      .map((index) => doc.elements[index])
      .filter((element): element is FlowElement => element !== undefined);
  }

  get primarySelected(): FlowElement | null {
    return this.#selectedIds.length === 1 ? (this.#doc.element(this.#selectedIds[0] ?? "") ?? null) : null;
  }

  get selectedConnection(): FlowConnection | null {
    const id = this.#selectedConnectionId;
    return id === null ? null : (this.#doc.connection(id) ?? null);
  }

  // ---- Lookups ----

  elementById(id: string): FlowElement | undefined {
    return this.#doc.element(id);
  }

  connectionById(id: string): FlowConnection | undefined {
    return this.#doc.connection(id);
  }

  outgoing(elementId: string): readonly FlowConnection[] {
    return this.#doc.outgoing(elementId);
  }

  incoming(elementId: string): readonly FlowConnection[] {
    return this.#doc.incoming(elementId);
  }

  // ---- Loading and saving ----

  load(flow: Pick<FlowDefinition, "revision" | "elements" | "connections">): void {
    const repair = prepareFlow(flow.elements, flow.connections, this.#random);
    this.#lastRepair = repair;
    this.#doc = new FlowDocument(repair.elements, repair.connections);
    this.#revision = flow.revision;
    this.#selectedIds = NO_IDS;
    this.#selectedConnectionId = null;
    this.#history.clear();
    this.#gestureStart = null;
    this.#history.setBaseline(this.#doc);
    this.#savedSnapshot = this.#doc.text();
  }

  /**
   * After a successful save: the server's document replaces the local one only when nothing changed while the
   * save was in flight, so edits made meanwhile survive and leave the document unsaved.
   */
  markSaved(
    saved: Pick<FlowDefinition, "revision" | "elements" | "connections">,
    snapshotAtSave?: string,
  ): void {
    const repair = prepareFlow(saved.elements, saved.connections, this.#random);
    const stored = new FlowDocument(repair.elements, repair.connections);
    if (snapshotAtSave === undefined || this.#doc.text() === snapshotAtSave) {
      this.#lastRepair = repair;
      this.#doc = stored;
      this.#pruneSelection();
    }
    this.#revision = saved.revision;
    this.#history.setBaseline(stored);
    this.#savedSnapshot = stored.text();
  }

  toPayload(): FlowPayload {
    return serializeFlow(this.#revision, this.#doc.elements, this.#doc.connections);
  }

  // ---- History ----

  /** The current document; frozen, so it can be kept and handed back to `commitSnapshot`. */
  captureSnapshot(): FlowSnapshot {
    return this.#doc;
  }

  /** Records `before` as one undo step when it differs from the current document. */
  commitSnapshot(before: FlowSnapshot): boolean {
    const previous = before instanceof FlowDocument ? before : this.#adopt(before);
    if (previous.sameAs(this.#doc)) {
      return false;
    }
    this.#push(previous);
    return true;
  }

  get gestureActive(): boolean {
    return this.#gestureStart !== null;
  }

  beginGesture(): void {
    this.#gestureStart ??= this.#doc;
  }

  /** Ends the gesture; true when it recorded an undo step. */
  endGesture(): boolean {
    const start = this.#gestureStart;
    this.#gestureStart = null;
    return start === null ? false : this.commitSnapshot(start);
  }

  /** Puts the document back as it was when the gesture began, without an undo step. */
  cancelGesture(): void {
    const start = this.#gestureStart;
    this.#gestureStart = null;
    if (start !== null) {
      this.#doc = start;
      this.#pruneSelection();
    }
  }

  undo(): boolean {
    const previous = this.#history.undo(this.#doc);
    if (previous === undefined) {
      return false;
    }
    this.#gestureStart = null;
    this.#doc = previous;
    this.#pruneSelection();
    return true;
  }

  redo(): boolean {
    const next = this.#history.redo(this.#doc);
    if (next === undefined) {
      return false;
    }
    this.#gestureStart = null;
    this.#doc = next;
    this.#pruneSelection();
    return true;
  }

  #push(previous: FlowDocument): void {
    this.#history.record(previous);
  }

  /** Makes `next` the document, recording the current one as an undo step. */
  #change(next: FlowDocument): void {
    // A recorded change ends a gesture still open, so the gesture's own step is never lost.
    this.endGesture();
    this.#push(this.#doc);
    this.#doc = next;
  }

  #adopt(snapshot: FlowSnapshot): FlowDocument {
    // A snapshot that did not come from this store is read like any outside document.
    const repair = prepareFlow(snapshot.elements, snapshot.connections, this.#random);
    return new FlowDocument(repair.elements, repair.connections);
  }

  #pruneSelection(): void {
    const doc = this.#doc;
    const kept = this.#selectedIds.filter((id) => doc.hasElement(id));
    if (kept.length !== this.#selectedIds.length) {
      this.#selectedIds = frozenIds(kept);
    }
    if (this.#selectedConnectionId !== null && doc.connection(this.#selectedConnectionId) === undefined) {
      this.#selectedConnectionId = null;
    }
  }

  // ---- Elements ----

  /** Records the current document as an undo step and makes `next` current, when they differ. */
  #apply(next: FlowDocument): boolean {
    if (next === this.#doc) {
      return false;
    }
    this.#change(next);
    return true;
  }

  addElement(
    type: string,
    position?: Point,
    name?: string,
    catalogue: readonly ElementTypeInfo[] = [],
  ): FlowElement {
    const { doc, element } = addElementTo(this.#doc, type, position, name, catalogue, this.#random);
    this.#change(doc);
    this.#selectedIds = frozenIds([element.id]);
    this.#selectedConnectionId = null;
    return element;
  }

  /** No-op when the element is missing or already there. */
  moveElement(id: string, x: number, y: number): boolean {
    return this.#apply(moveIn(this.#doc, id, x, y));
  }

  /** A move without an undo step, for the frames of a drag. */
  updateElementPosition(id: string, x: number, y: number): boolean {
    const next = moveIn(this.#doc, id, x, y);
    if (next === this.#doc) {
      return false;
    }
    this.#doc = next;
    return true;
  }

  renameElement(id: string, name: string): boolean {
    return this.#apply(renameIn(this.#doc, id, name));
  }

  setElementType(id: string, type: string): boolean {
    return this.#apply(retypeIn(this.#doc, id, type));
  }

  /**
   * A patch merges over a copy of the config; a function gets the copy and returns the new config. Members
   * left undefined are removed. Nothing is recorded when the result equals the old config.
   */
  updateElementConfig(id: string, change: ConfigChange): boolean {
    return this.#apply(configureIn(this.#doc, id, change));
  }

  removeElement(id: string): boolean {
    const removed = this.#apply(removeElementsFrom(this.#doc, [id]));
    this.#pruneSelection();
    return removed;
  }

  /** The selected elements with their connections, or else the selected connection. */
  removeSelected(): boolean {
    if (this.#selectedIds.length > 0) {
      const removed = this.#apply(removeElementsFrom(this.#doc, this.#selectedIds));
      this.#selectedIds = NO_IDS;
      this.#pruneSelection();
      return removed;
    }
    const connectionId = this.#selectedConnectionId;
    return connectionId === null ? false : this.removeConnection(connectionId);
  }

  // ---- Connections ----

  connect(sourceId: string, targetId: string): FlowConnection | null {
    const made = connectIn(this.#doc, sourceId, targetId, this.#random);
    if (made === null) {
      return null;
    }
    this.#change(made.doc);
    this.#selectedIds = NO_IDS;
    this.#selectedConnectionId = made.connection.id;
    return made.connection;
  }

  removeConnection(id: string): boolean {
    const removed = this.#apply(removeConnectionFrom(this.#doc, id));
    this.#pruneSelection();
    return removed;
  }

  updateConnection(id: string, change: ConnectionChange): boolean {
    return this.#apply(updateConnectionIn(this.#doc, id, change));
  }

  reorderOutgoingConnections(sourceId: string, orderedIds: readonly string[]): boolean {
    return this.#apply(reorderOutgoingIn(this.#doc, sourceId, orderedIds));
  }

  // ---- Selection and viewport (not part of the document) ----

  select(ids: readonly string[]): void {
    this.#selectedIds = frozenIds(existingElementIds(this.#doc, ids));
    this.#selectedConnectionId = null;
  }

  toggleSelect(id: string): void {
    const current = this.#selectedIds;
    if (current.includes(id)) {
      this.#selectedIds = frozenIds(current.filter((selected) => selected !== id));
    } else if (this.#doc.hasElement(id)) {
      this.#selectedIds = frozenIds([...current, id]);
    }
    this.#selectedConnectionId = null;
  }

  selectConnection(id: string | null): void {
    this.#selectedConnectionId = id !== null && this.#doc.connection(id) !== undefined ? id : null;
    if (id !== null) {
      this.#selectedIds = NO_IDS;
    }
  }

  clearSelection(): void {
    this.#selectedIds = NO_IDS;
    this.#selectedConnectionId = null;
  }

  setViewport(zoom: number, panX: number, panY: number): void {
    this.#zoom = clampZoom(zoom);
    this.#panX = Number.isFinite(panX) ? panX : 0;
    this.#panY = Number.isFinite(panY) ? panY : 0;
  }

  /** Selects the element and, for a measured viewport, centres it at the current zoom. */
  focusElement(id: string, viewportWidth: number, viewportHeight: number): boolean {
    const element = this.#doc.element(id);
    if (element === undefined) {
      return false;
    }
    this.select([id]);
    if (viewportWidth > 0 && viewportHeight > 0) {
      const zoom = this.#zoom;
      const centreX = element.position.x + element.size.w / 2;
      const centreY = element.position.y + element.size.h / 2;
      this.setViewport(
        zoom,
        Math.round(viewportWidth / 2 - centreX * zoom),
        Math.round(viewportHeight / 2 - centreY * zoom),
      );
    }
    return true;
  }
}

/** The canonical text of any snapshot, for callers outside the store (a save compares with it). */
export function snapshotTextOf(snapshot: FlowSnapshot): string {
  return snapshot instanceof FlowDocument ? snapshot.text() : canonicalSnapshot(snapshot);
}
