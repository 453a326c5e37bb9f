// The canonical text of a document: two documents are the same exactly when their texts are equal. Items are
// frozen values, so the text of each one is worked out once and kept beside it.

import { sortKeysDeep } from "./read";
import type { FlowConnection, FlowElement, FlowSnapshot } from "./types";

const collator = new Intl.Collator();

/** Id order of the canonical text (locale comparison). */
export function compareIds(left: string, right: string): number {
  return collator.compare(left, right);
}

function twoDecimals(value: number): number {
  return Math.round(value * 100) / 100 + 0;
}

const elementTexts = new WeakMap<FlowElement, string>();
const connectionTexts = new WeakMap<FlowConnection, string>();

export function canonicalElementText(element: FlowElement): string {
  let text = elementTexts.get(element);
  if (text === undefined) {
    text = JSON.stringify({
      id: element.id,
      type: element.type,
      name: element.name,
      x: twoDecimals(element.position.x),
      y: twoDecimals(element.position.y),
      w: twoDecimals(element.size.w),
      h: twoDecimals(element.size.h),
      config: sortKeysDeep(element.config ?? {}),
    });
    if (Object.isFrozen(element)) {
      elementTexts.set(element, text);
    }
  }
  return text;
}

export function canonicalConnectionText(connection: FlowConnection): string {
  let text = connectionTexts.get(connection);
  if (text === undefined) {
    const condition = connection.condition;
    text = JSON.stringify({
      id: connection.id,
      sourceId: connection.sourceId,
      targetId: connection.targetId,
      order: connection.order,
      isDefault: connection.isDefault === true,
      condition: condition === undefined || condition === null ? null : sortKeysDeep(condition),
      waypoints: connection.waypoints ?? [],
    });
    if (Object.isFrozen(connection)) {
      connectionTexts.set(connection, text);
    }
  }
  return text;
}

/** Positions of the items sorted by id; items with the same id keep their list order. */
export function idOrder(items: readonly { readonly id: string }[]): number[] {
  return items
    .map((_item, index) => index)
    .sort((left, right) => {
      const byId = compareIds(items[left]?.id ?? "", items[right]?.id ?? "");
      return byId === 0 ? left - right : byId;
    });
}

/** Joins the items' texts in the given order into the document's text. */
export function writeCanonical(
  snapshot: FlowSnapshot,
  elementOrder: readonly number[],
  connectionOrder: readonly number[],
): string {
  const elements = elementOrder.map((index) => {
    const element = snapshot.elements[index];
    return element === undefined ? "" : canonicalElementText(element);
  });
  const connections = connectionOrder.map((index) => {
    const connection = snapshot.connections[index];
    return connection === undefined ? "" : canonicalConnectionText(connection);
  });
  return `{"elements":[${elements.join(",")}],"connections":[${connections.join(",")}]}`;
}

export function canonicalSnapshot(snapshot: FlowSnapshot): string {
  return writeCanonical(snapshot, idOrder(snapshot.elements), idOrder(snapshot.connections));
}

export const EMPTY_SNAPSHOT_TEXT = canonicalSnapshot({ elements: [], connections: [] });
