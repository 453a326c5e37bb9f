// What the editor tidies when it takes a flow in: old shapes of action and checklist entries, and a graph
// that breaks the editor's rules (missing or repeated ids, loops, repeated or dangling connections).

import { generateElementId, CONNECTION_ID_BASE, type RandomSource } from "./ids";
import { canChangeKind, defaultSizeOf } from "./kinds";
import { deepFreeze, isRecord, jsonRecordCopy } from "./read";
import { normalizeActionValidations } from "./config";
import type { ElementConfig, FlowConnection, FlowElement } from "./types";

function omitKey<T extends object>(value: T, key: string): T {
  const copy = { ...value };
  Reflect.deleteProperty(copy, key);
  return copy;
}

function cleanAction(entry: unknown): Record<string, unknown> {
  if (!isRecord(entry)) {
    return {};
  }
  const action = { ...entry };
  delete action["validationsRequired"];
  action["requireJustification"] = action["requireJustification"] === true;
  action["requireChecklist"] = action["requireChecklist"] === true;
  const returnTo =
    typeof action["returnToElementId"] === "string" && action["returnToElementId"] !== ""
      ? action["returnToElementId"]
      : action["returnTargetElementId"];
  delete action["returnTargetElementId"];
  if (typeof returnTo === "string" && returnTo !== "") {
    action["returnToElementId"] = returnTo;
  } else {
    delete action["returnToElementId"];
  }
  if (Object.hasOwn(action, "validations")) {
    const validations = normalizeActionValidations(action["validations"]);
    if (Object.keys(validations).length === 0) {
      delete action["validations"];
    } else {
      action["validations"] = validations;
    }
  }
  return action;
}

function cleanChecklistItem(entry: unknown): Record<string, unknown> {
  if (!isRecord(entry)) {
    return {};
  }
  const item = { ...entry };
  if (Object.hasOwn(item, "instruction")) {
    const text = typeof item["text"] === "string" ? item["text"].trim() : "";
    if (text === "" && typeof item["instruction"] === "string") {
      item["text"] = item["instruction"];
    }
    delete item["instruction"];
  }
  delete item["requiredForActions"];
  if (typeof item["instructions"] === "string") {
    item["instructions"] = item["instructions"].trim();
  }
  return item;
}

/** A copy of `config` with the old action and checklist shapes brought up to date; other keys as they are. */
export function cleanElementConfig(config: ElementConfig | undefined): Record<string, unknown> | undefined {
  const copy = jsonRecordCopy(config);
  if (copy === undefined) {
    return undefined;
  }
  if (Array.isArray(copy["actions"])) {
    copy["actions"] = copy["actions"].map(cleanAction);
  }
  if (Array.isArray(copy["checklist"])) {
    copy["checklist"] = copy["checklist"].map(cleanChecklistItem);
  }
  return copy;
}

export interface GraphRepair {
  elements: FlowElement[];
  connections: FlowConnection[];
  /** Elements that got a new id because theirs was empty or already used: old id → new id. */
  renamedElements: { from: string; to: string }[];
  renamedConnections: { from: string; to: string }[];
  /** Connections left out: dangling, looping onto their own source, or repeating a pair. */
  droppedConnections: FlowConnection[];
  /** Sources whose extra default marks were taken off. */
  clearedDefaults: string[];
}

/**
 * Brings a document within the editor's rules: every element and connection id is non-empty and unique, no
 * connection joins an element to itself or points at a missing one, at most one connection joins each ordered
 * pair and each source has at most one default. The first of repeated items wins; a connection always refers
 * to the first element that carried its id.
 */
export function repairFlowGraph(
  elements: readonly FlowElement[],
  connections: readonly FlowConnection[],
  random: RandomSource = Math.random,
): GraphRepair {
  const taken = new Set<string>();
  for (const element of elements) {
    taken.add(element.id);
  }
  for (const connection of connections) {
    taken.add(connection.id);
  }
  const repair: GraphRepair = {
    elements: [],
    connections: [],
    renamedElements: [],
    renamedConnections: [],
    droppedConnections: [],
    clearedDefaults: [],
  };

  const elementIds = new Set<string>();
  for (const element of elements) {
    if (element.id !== "" && !elementIds.has(element.id)) {
      elementIds.add(element.id);
      repair.elements.push(element);
      continue;
    }
    const id = generateElementId(element.type, taken, random);
    taken.add(id);
    elementIds.add(id);
    repair.renamedElements.push({ from: element.id, to: id });
    repair.elements.push(Object.freeze({ ...element, id }));
  }

  const connectionIds = new Set<string>();
  const pairs = new Set<string>();
  const defaults = new Set<string>();
  for (const connection of connections) {
    const { sourceId, targetId } = connection;
    const pair = JSON.stringify([sourceId, targetId]);
    if (sourceId === targetId || !elementIds.has(sourceId) || !elementIds.has(targetId) || pairs.has(pair)) {
      repair.droppedConnections.push(connection);
      continue;
    }
    pairs.add(pair);
    let kept = connection;
    if (connection.id === "" || connectionIds.has(connection.id)) {
      const id = generateElementId(CONNECTION_ID_BASE, taken, random);
      taken.add(id);
      repair.renamedConnections.push({ from: connection.id, to: id });
      kept = { ...kept, id };
    }
    connectionIds.add(kept.id);
    if (kept.isDefault === true) {
      if (defaults.has(sourceId)) {
        kept = omitKey(kept, "isDefault");
        repair.clearedDefaults.push(sourceId);
      } else {
        defaults.add(sourceId);
      }
    }
    repair.connections.push(kept === connection ? connection : Object.freeze(kept));
  }
  return repair;
}

/**
 * The element as another kind, within the step kinds or within the event kinds: same id, name, position and
 * configuration, the new kind's default size, and no `scope` unless it becomes an end event. The element
 * itself when the change is not allowed or changes nothing.
 */
export function changeElementKind(element: FlowElement, type: string): FlowElement {
  if (type === element.type || !canChangeKind(element.type, type)) {
    return element;
  }
  const { config: oldConfig, ...rest } = element;
  let config = oldConfig;
  if (config !== undefined && type !== "endEvent" && Object.hasOwn(config, "scope")) {
    config = deepFreeze(omitKey(config, "scope"));
  }
  return Object.freeze({
    ...rest,
    type,
    size: defaultSizeOf(type),
    ...(config === undefined ? {} : { config }),
  });
}
