// The order in which Tab reaches the elements of a diagram.

import type { FlowConnection, FlowElement } from "./types";

/**
 * Breadth-first from the start events (in document order), taking each element's outgoing connections by
 * `order` and then by list position, so that Tab walks the flow level by level as it is read; elements that no
 * start event reaches follow in document order. Every element appears exactly once.
 */
export function keyboardFlowOrder(
  elements: readonly FlowElement[],
  connections: readonly FlowConnection[],
): FlowElement[] {
  const byId = new Map<string, FlowElement>();
  for (const element of elements) {
    if (!byId.has(element.id)) {
      byId.set(element.id, element);
    }
  }
  const outgoing = new Map<string, { connection: FlowConnection; position: number }[]>();
  connections.forEach((connection, position) => {
    const list = outgoing.get(connection.sourceId);
    if (list === undefined) {
      outgoing.set(connection.sourceId, [{ connection, position }]);
    } else {
      list.push({ connection, position });
    }
  });
  for (const list of outgoing.values()) {
    list.sort(
      (left, right) => left.connection.order - right.connection.order || left.position - right.position,
    );
  }

  const reached = new Set<FlowElement>();
  const order: FlowElement[] = [];
  const queue: FlowElement[] = [];
  const visit = (element: FlowElement | undefined): void => {
    if (element !== undefined && !reached.has(element)) {
      reached.add(element);
      order.push(element);
      queue.push(element);
    }
  };
  for (const element of elements) {
    if (element.type === "startEvent" && byId.get(element.id) === element) {
      visit(element);
    }
  }
  for (let head = 0; head < queue.length; head += 1) {
    const current = queue[head];
    for (const { connection } of current === undefined ? [] : (outgoing.get(current.id) ?? [])) {
      visit(byId.get(connection.targetId));
    }
  }
  for (const element of elements) {
    if (!reached.has(element)) {
      reached.add(element);
      order.push(element);
    }
  }
  return order;
}
