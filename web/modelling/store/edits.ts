// The editing operations as functions from one document to the next. Each returns the same document when it
// changes nothing, so the store records an undo step exactly when something changed.

import {
  changeElementKind,
  cleanElementConfig,
  defaultSizeOf,
  generateElementId,
  kindLabel,
  nextConnectionOrder,
  normalizeFlowConnection,
  normalizeFlowElement,
  outgoingOrder,
  repairFlowGraph,
  CONNECTION_ID_BASE,
  type ElementTypeInfo,
  type FlowConnection,
  type FlowElement,
  type GraphRepair,
  type Point,
  type RandomSource,
} from "../model";
import { deepFreeze, isRecord, jsonCopy, jsonRecordCopy, sameJson } from "../model/read";
import { snapToGrid } from "../canvas/snap";
import { FlowDocument } from "./document";

export type ConfigChange = Readonly<Record<string, unknown>> | ((config: Record<string, unknown>) => unknown);

export interface ConnectionChange {
  /** null or undefined removes the condition. */
  condition?: unknown;
  isDefault?: boolean;
  order?: number;
}

/** The editor's clean-up of a flow taken in from the server, an import or a foreign snapshot. */
export function prepareFlow(
  elements: readonly unknown[],
  connections: readonly unknown[],
  random: RandomSource = Math.random,
): GraphRepair {
  const cleaned = elements.map((item) => {
    const element = normalizeFlowElement(item);
    if (element.config === undefined) {
      return element;
    }
    const config = cleanElementConfig(element.config);
    return config === undefined ? element : Object.freeze({ ...element, config: deepFreeze(config) });
  });
  const links = connections.map((item, index) => normalizeFlowConnection(item, index));
  return repairFlowGraph(cleaned, links, random);
}

function withoutUndefined(value: Record<string, unknown>): Record<string, unknown> {
  const kept: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    if (member !== undefined) {
      Object.defineProperty(kept, key, {
        value: member,
        enumerable: true,
        writable: true,
        configurable: true,
      });
    }
  }
  return kept;
}

function elementWith(element: FlowElement, change: Partial<FlowElement>): FlowElement {
  return Object.freeze({ ...element, ...change });
}

interface OwnConnectionChange {
  condition?: unknown;
  isDefault?: boolean;
  order?: number;
}

function connectionWith(connection: FlowConnection, change: OwnConnectionChange): FlowConnection {
  const hasCondition = Object.hasOwn(change, "condition");
  const condition = hasCondition ? change.condition : connection.condition;
  const isDefault = change.isDefault ?? connection.isDefault === true;
  const next: FlowConnection = {
    id: connection.id,
    sourceId: connection.sourceId,
    targetId: connection.targetId,
    order: change.order ?? connection.order,
    ...(condition === undefined ? {} : { condition }),
    ...(isDefault ? { isDefault: true as const } : {}),
    ...(connection.waypoints === undefined ? {} : { waypoints: connection.waypoints }),
  };
  return Object.freeze(next);
}

function sameConnection(left: FlowConnection, right: FlowConnection): boolean {
  return (
    left.order === right.order &&
    left.isDefault === right.isDefault &&
    sameJson(left.condition ?? null, right.condition ?? null)
  );
}

function replaceElement(
  doc: FlowDocument,
  id: string,
  change: (element: FlowElement) => FlowElement,
): FlowDocument {
  const index = doc.indexOfElement(id);
  const element = doc.elements[index];
  if (element === undefined) {
    return doc;
  }
  const next = change(element);
  return next === element ? doc : doc.withElementAt(index, next);
}

export function addElementTo(
  doc: FlowDocument,
  type: string,
  position: Point | undefined,
  name: string | undefined,
  catalogue: readonly ElementTypeInfo[],
  random: RandomSource,
): { doc: FlowDocument; element: FlowElement } {
  const count = doc.elements.length;
  const given = name?.trim() ?? "";
  const element: FlowElement = Object.freeze({
    id: generateElementId(type, doc, random),
    type,
    name: given === "" ? kindLabel(type, catalogue) : given,
    position: Object.freeze(
      position === undefined
        ? { x: 100 + (count % 4) * 180, y: 100 + Math.floor(count / 4) * 120 }
        : { x: snapToGrid(position.x), y: snapToGrid(position.y) },
    ),
    size: defaultSizeOf(type),
    config: Object.freeze({}),
  });
  return { doc: doc.withElementAdded(element), element };
}

/** Non-finite coordinates change nothing. */
export function moveIn(doc: FlowDocument, id: string, x: number, y: number): FlowDocument {
  if (!Number.isFinite(x) || !Number.isFinite(y)) {
    return doc;
  }
  return replaceElement(doc, id, (element) =>
    element.position.x === x && element.position.y === y
      ? element
      : elementWith(element, { position: Object.freeze({ x: x + 0, y: y + 0 }) }),
  );
}

export function renameIn(doc: FlowDocument, id: string, name: string): FlowDocument {
  const trimmed = name.trim();
  return replaceElement(doc, id, (element) =>
    element.name === trimmed ? element : elementWith(element, { name: trimmed }),
  );
}

export function retypeIn(doc: FlowDocument, id: string, type: string): FlowDocument {
  return replaceElement(doc, id, (element) => changeElementKind(element, type));
}

export function configureIn(doc: FlowDocument, id: string, change: ConfigChange): FlowDocument {
  return replaceElement(doc, id, (element) => {
    const copy = jsonRecordCopy(element.config) ?? {};
    const result = typeof change === "function" ? change(copy) : { ...copy, ...change };
    if (!isRecord(result)) {
      return element;
    }
    const config = jsonRecordCopy(withoutUndefined(result)) ?? {};
    if (sameJson(element.config ?? {}, config)) {
      return element;
    }
    return elementWith(element, { config: deepFreeze(config) });
  });
}

/** Removes the elements and every connection that starts or ends at one of them. */
export function removeElementsFrom(doc: FlowDocument, removed: Iterable<string>): FlowDocument {
  const ids = new Set(removed);
  const elements = doc.elements.filter((element) => !ids.has(element.id));
  if (elements.length === doc.elements.length) {
    return doc;
  }
  const connections = doc.connections.filter(
    (connection) => !ids.has(connection.sourceId) && !ids.has(connection.targetId),
  );
  return new FlowDocument(
    elements,
    connections.length === doc.connections.length ? doc.connections : connections,
  );
}

/** Null when refused: an empty, unknown or equal pair of ids, or a pair already joined. */
export function connectIn(
  doc: FlowDocument,
  sourceId: string,
  targetId: string,
  random: RandomSource,
): { doc: FlowDocument; connection: FlowConnection } | null {
  if (sourceId === "" || targetId === "" || sourceId === targetId) {
    return null;
  }
  if (!doc.hasElement(sourceId) || !doc.hasElement(targetId)) {
    return null;
  }
  const outgoing = doc.outgoing(sourceId);
  if (outgoing.some((connection) => connection.targetId === targetId)) {
    return null;
  }
  const connection: FlowConnection = Object.freeze({
    id: generateElementId(CONNECTION_ID_BASE, doc, random),
    sourceId,
    targetId,
    order: nextConnectionOrder(outgoing),
  });
  return { doc: doc.withConnectionAdded(connection), connection };
}

export function removeConnectionFrom(doc: FlowDocument, id: string): FlowDocument {
  if (doc.connection(id) === undefined) {
    return doc;
  }
  return doc.withConnections(doc.connections.filter((connection) => connection.id !== id));
}

/** Marking a connection as the default takes the mark off its siblings in the same step. */
export function updateConnectionIn(doc: FlowDocument, id: string, change: ConnectionChange): FlowDocument {
  const target = doc.connection(id);
  if (target === undefined) {
    return doc;
  }
  const own: OwnConnectionChange = {};
  if (Object.hasOwn(change, "condition")) {
    const condition = change.condition === null ? undefined : jsonCopy(change.condition);
    own.condition = condition === undefined ? undefined : deepFreeze(condition);
  }
  if (change.isDefault !== undefined) {
    own.isDefault = change.isDefault;
  }
  if (change.order !== undefined && Number.isFinite(change.order)) {
    own.order = Math.trunc(change.order) + 0;
  }
  const clearSiblings = change.isDefault === true;
  let changed = false;
  const connections: FlowConnection[] = [];
  for (const connection of doc.connections) {
    let next = connection;
    if (connection === target) {
      next = connectionWith(connection, own);
    } else if (clearSiblings && connection.sourceId === target.sourceId && connection.isDefault === true) {
      next = connectionWith(connection, { isDefault: false });
    }
    if (next !== connection && !sameConnection(next, connection)) {
      changed = true;
      connections.push(next);
    } else {
      connections.push(connection);
    }
  }
  return changed ? doc.withConnections(connections) : doc;
}

/**
 * Renumbers the source's outgoing connections 0, 1, 2… in the requested order; a `conditionOrder` list in
 * the source's config follows. Needs two or more outgoing connections.
 */
export function reorderOutgoingIn(
  doc: FlowDocument,
  sourceId: string,
  orderedIds: readonly string[],
): FlowDocument {
  const outgoing = doc.outgoing(sourceId);
  if (outgoing.length < 2) {
    return doc;
  }
  const order = outgoingOrder(outgoing, orderedIds);
  const rank = new Map(order.map((id, index) => [id, index]));
  let changed = false;
  const connections: FlowConnection[] = [];
  for (const connection of doc.connections) {
    const index = connection.sourceId === sourceId ? rank.get(connection.id) : undefined;
    if (index === undefined || connection.order === index) {
      connections.push(connection);
    } else {
      changed = true;
      connections.push(connectionWith(connection, { order: index }));
    }
  }
  let next = changed ? doc.withConnections(connections) : doc;
  const sourceIndex = next.indexOfElement(sourceId);
  const source = next.elements[sourceIndex];
  const conditionOrder = source?.config?.["conditionOrder"];
  if (source !== undefined && Array.isArray(conditionOrder) && !sameJson(conditionOrder, order)) {
    const config = deepFreeze({ ...source.config, conditionOrder: [...order] });
    next = next.withElementAt(sourceIndex, elementWith(source, { config }));
  }
  return next;
}

/** The ids that name elements of the document, first occurrence only. */
export function existingElementIds(doc: FlowDocument, ids: Iterable<string>): string[] {
  const kept = new Set<string>();
  for (const id of ids) {
    if (doc.hasElement(id)) {
      kept.add(id);
    }
  }
  return [...kept];
}
