// The order in which Tab walks the canvas: each element in flow order, then its connection handle (when the
// flow is editable), then the connections that leave it.

import { keyboardFlowOrder, type FlowConnection, type FlowElement } from "../model";

export type FocusKind = "element" | "handle" | "connection";

export interface FocusStop {
  kind: FocusKind;
  id: string;
}

/** The key a focus stop is found by in the drawing. */
export function focusKey(stop: FocusStop): string {
  return `${stop.kind}:${stop.id}`;
}

export function canvasFocusOrder(
  elements: readonly FlowElement[],
  connections: readonly FlowConnection[],
  editable: boolean,
): FocusStop[] {
  const ids = new Set(elements.map((element) => element.id));
  const outgoing = new Map<string, FlowConnection[]>();
  for (const connection of connections) {
    if (!ids.has(connection.targetId)) {
      continue;
    }
    const list = outgoing.get(connection.sourceId);
    if (list === undefined) {
      outgoing.set(connection.sourceId, [connection]);
    } else {
      list.push(connection);
    }
  }
  const stops: FocusStop[] = [];
  for (const element of keyboardFlowOrder(elements, connections)) {
    stops.push({ kind: "element", id: element.id });
    if (editable) {
      stops.push({ kind: "handle", id: element.id });
    }
    const leaving = [...(outgoing.get(element.id) ?? [])].sort((left, right) => left.order - right.order);
    for (const connection of leaving) {
      stops.push({ kind: "connection", id: connection.id });
    }
  }
  return stops;
}

/**
 * The stop after (or before) the current one; null past either end, so that focus leaves the canvas. Coming
 * from outside (no current stop), forward starts at the first stop and backward at the last.
 */
export function nextFocusStop(
  stops: readonly FocusStop[],
  current: FocusStop | null,
  backward: boolean,
): FocusStop | null {
  if (current === null) {
    return (backward ? stops.at(-1) : stops[0]) ?? null;
  }
  const index = stops.findIndex((stop) => stop.kind === current.kind && stop.id === current.id);
  if (index < 0) {
    return stops[0] ?? null;
  }
  return stops[backward ? index - 1 : index + 1] ?? null;
}
