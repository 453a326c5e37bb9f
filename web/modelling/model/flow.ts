// Reading the flow document and writing it back. Normalisers accept any value and never throw; what they
// return is frozen, so the editor can share it between history entries.

import {
  deepFreeze,
  finiteNumber,
  isRecord,
  jsonCopy,
  jsonRecordCopy,
  listOf,
  nonEmptyText,
  recordOf,
  textOf,
  truncate,
} from "./read";
import type {
  ExpressionCheck,
  FlowConnection,
  FlowDefinition,
  FlowElement,
  FlowPayload,
  Point,
  Size,
} from "./types";

export const DEFAULT_ELEMENT_WIDTH = 120;
export const DEFAULT_ELEMENT_HEIGHT = 80;

export function normalizeRevision(value: unknown): number {
  const number = finiteNumber(value);
  return number === undefined || number < 0 ? 0 : truncate(number);
}

function coordinate(value: unknown): number {
  return finiteNumber(value) ?? 0;
}

export function normalizePoint(value: unknown): Point {
  const source = recordOf(value);
  return Object.freeze({ x: coordinate(source["x"]), y: coordinate(source["y"]) });
}

function dimension(value: unknown, fallback: number): number {
  const number = finiteNumber(value);
  return number !== undefined && number > 0 ? number : fallback;
}

export function normalizeSize(value: unknown): Size {
  const source = recordOf(value);
  return Object.freeze({
    w: dimension(source["w"], DEFAULT_ELEMENT_WIDTH),
    h: dimension(source["h"], DEFAULT_ELEMENT_HEIGHT),
  });
}

export function normalizeFlowElement(value: unknown): FlowElement {
  const source = recordOf(value);
  const config = jsonRecordCopy(source["config"]);
  const element: FlowElement = {
    id: textOf(source["id"]),
    type: textOf(source["type"]),
    name: textOf(source["name"]),
    position: normalizePoint(source["position"]),
    size: normalizeSize(source["size"]),
    ...(config === undefined ? {} : { config: deepFreeze(config) }),
  };
  return Object.freeze(element);
}

/** `index` is the connection's place in the list; it gives the order of a connection that has none. */
export function normalizeFlowConnection(value: unknown, index = 0): FlowConnection {
  const source = recordOf(value);
  const order = finiteNumber(source["order"]);
  const condition = source["condition"] === null ? undefined : jsonCopy(source["condition"]);
  const waypoints = listOf(source["waypoints"]).map(normalizePoint);
  const connection: FlowConnection = {
    id: textOf(source["id"]),
    sourceId: textOf(source["sourceId"]),
    targetId: textOf(source["targetId"]),
    order: order === undefined ? index + 1 : truncate(order),
    ...(condition === undefined ? {} : { condition: deepFreeze(condition) }),
    ...(source["isDefault"] === true ? { isDefault: true as const } : {}),
    ...(waypoints.length > 0 ? { waypoints: Object.freeze(waypoints) } : {}),
  };
  return Object.freeze(connection);
}

export function normalizeFlowDefinition(value: unknown): FlowDefinition {
  const source = recordOf(value);
  const flow: FlowDefinition = {
    revision: normalizeRevision(source["revision"]),
    elements: listOf(source["elements"]).map(normalizeFlowElement),
    connections: listOf(source["connections"]).map((item, index) => normalizeFlowConnection(item, index)),
  };
  const updatedAt = nonEmptyText(source["updatedAt"]);
  if (updatedAt !== undefined) {
    flow.updatedAt = updatedAt;
  }
  return flow;
}

/** A plain, unfrozen copy of an element in the shape the server reads. */
export function serializeElement(element: FlowElement): FlowElement {
  const config = jsonRecordCopy(element.config);
  return {
    id: element.id,
    type: element.type,
    name: element.name,
    position: { x: element.position.x, y: element.position.y },
    size: { w: element.size.w, h: element.size.h },
    ...(config === undefined ? {} : { config }),
  };
}

export function serializeConnection(connection: FlowConnection): FlowConnection {
  const condition =
    connection.condition === undefined || connection.condition === null
      ? undefined
      : jsonCopy(connection.condition);
  return {
    id: connection.id,
    sourceId: connection.sourceId,
    targetId: connection.targetId,
    order: connection.order,
    ...(condition === undefined ? {} : { condition }),
    ...(connection.isDefault === true ? { isDefault: true as const } : {}),
    ...(connection.waypoints !== undefined && connection.waypoints.length > 0
      ? { waypoints: connection.waypoints.map((point) => ({ x: point.x, y: point.y })) }
      : {}),
  };
}

/** The save body: deep copies of the document and the revision it was based on; `updatedAt` is not sent. */
export function serializeFlow(
  revision: number,
  elements: readonly FlowElement[],
  connections: readonly FlowConnection[],
): FlowPayload {
  return {
    revision,
    elements: elements.map(serializeElement),
    connections: connections.map(serializeConnection),
  };
}

export const EXPRESSION_INVALID = "Expressão inválida.";

export function normalizeExpressionCheck(value: unknown): ExpressionCheck {
  const source = recordOf(value);
  const error = source["error"];
  const check: ExpressionCheck = {
    valid: Boolean(source["valid"]),
    referencedFields: listOf(source["referencedFields"]).filter(
      (field): field is string => typeof field === "string" && field !== "",
    ),
  };
  if (isRecord(error)) {
    check.error = {
      position: typeof error["position"] === "string" ? error["position"] : "$",
      message: typeof error["message"] === "string" ? error["message"] : EXPRESSION_INVALID,
    };
  }
  return check;
}
