// Order numbers of the connections that leave one element.

import type { FlowConnection } from "./types";

/** One more than the highest order among the source's outgoing connections, or 1 when it has none. */
export function nextConnectionOrder(outgoing: readonly FlowConnection[]): number {
  let highest: number | undefined;
  for (const connection of outgoing) {
    if (highest === undefined || connection.order > highest) {
      highest = connection.order;
    }
  }
  return highest === undefined ? 1 : highest + 1;
}

/**
 * The new order of a source's outgoing connections: the requested ids that leave the source (repeats
 * ignored), then the others in their current list order.
 */
export function outgoingOrder(outgoing: readonly FlowConnection[], requested: readonly string[]): string[] {
  const own = new Set(outgoing.map((connection) => connection.id));
  const order: string[] = [];
  const placed = new Set<string>();
  for (const id of requested) {
    if (own.has(id) && !placed.has(id)) {
      placed.add(id);
      order.push(id);
    }
  }
  for (const connection of outgoing) {
    if (!placed.has(connection.id)) {
      placed.add(connection.id);
      order.push(connection.id);
    }
  }
  return order;
}
