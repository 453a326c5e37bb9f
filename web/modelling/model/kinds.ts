// The vocabulary of element kinds: categories, default sizes, the built-in catalogue and display labels.

import { isRecord, listOf, oneOf, textOf } from "./read";
import { ELEMENT_CATEGORIES, type ElementCategory, type ElementTypeInfo, type Size } from "./types";

export const EVENT_KINDS = [
  "startEvent",
  "intermediateMessageEvent",
  "intermediateTimerEvent",
  "milestoneEvent",
  "partialEndEvent",
  "endEvent",
] as const;
export type EventKind = (typeof EVENT_KINDS)[number];

export const STEP_KINDS = ["humanTask", "serviceTask", "businessRuleTask", "scriptTask", "agent"] as const;
export type StepKind = (typeof STEP_KINDS)[number];

export const SUBPROCESS_KINDS = ["callActivity", "subprocess"] as const;
export type SubprocessKind = (typeof SUBPROCESS_KINDS)[number];

export const GATEWAY_KINDS = ["exclusiveGateway", "inclusiveGateway", "parallelGateway"] as const;
export type GatewayKind = (typeof GATEWAY_KINDS)[number];

export type ElementKind = EventKind | StepKind | SubprocessKind | GatewayKind;

function includes<T extends string>(list: readonly T[], value: string): value is T {
  return (list as readonly string[]).includes(value);
}

export function isEventKind(type: string): type is EventKind {
  return includes(EVENT_KINDS, type);
}

export function isStepKind(type: string): type is StepKind {
  return includes(STEP_KINDS, type);
}

export function isGatewayKind(type: string): type is GatewayKind {
  return includes(GATEWAY_KINDS, type);
}

/** Every text is some category: what the client does not know is drawn as a task. */
export function categoryOf(type: string): ElementCategory {
  if (isEventKind(type)) {
    return "event";
  }
  if (isGatewayKind(type)) {
    return "gateway";
  }
  return includes(SUBPROCESS_KINDS, type) ? "subprocess" : "task";
}

const CATEGORY_SIZES: Readonly<Record<ElementCategory, Size>> = Object.freeze({
  event: Object.freeze({ w: 48, h: 48 }),
  task: Object.freeze({ w: 144, h: 72 }),
  subprocess: Object.freeze({ w: 144, h: 72 }),
  gateway: Object.freeze({ w: 56, h: 56 }),
});

export function defaultSizeOf(type: string): Size {
  return CATEGORY_SIZES[categoryOf(type)];
}

export const CATEGORY_LABELS: Readonly<Record<ElementCategory, string>> = {
  event: "Evento",
  task: "Tarefa",
  gateway: "Gateway",
  subprocess: "Subprocesso",
};

/** Labels of the kinds the client ships with; `agent` has none of its own. */
export const BUILT_IN_LABELS: Readonly<Record<string, string>> = {
  startEvent: "Início",
  intermediateMessageEvent: "Evento de mensagem",
  intermediateTimerEvent: "Evento temporizador",
  milestoneEvent: "Marco",
  partialEndEvent: "Fim parcial",
  endEvent: "Fim do processo",
  humanTask: "Tarefa Humana",
  serviceTask: "Tarefa de Serviço",
  businessRuleTask: "Regra de Negócio",
  scriptTask: "Tarefa de Expressão",
  callActivity: "Chamada de subprocesso",
  subprocess: "Subprocesso",
  exclusiveGateway: "Gateway Exclusivo",
  inclusiveGateway: "Gateway Inclusivo",
  parallelGateway: "Gateway Paralelo",
};

/** How the task-type picker names the step kinds. */
export const STEP_KIND_LABELS: Readonly<Record<StepKind, string>> = {
  humanTask: "Tarefa Humana",
  serviceTask: "Tarefa de Serviço",
  businessRuleTask: "Tarefa de Regra de Negócio",
  scriptTask: "Tarefa de Expressão",
  agent: "Tarefa de Agente",
};

/** The catalogue used when the server's is missing or empty: the kinds above, in that order. */
export function builtInCatalogue(): ElementTypeInfo[] {
  return Object.entries(BUILT_IN_LABELS).map(([type, label]) => ({
    type,
    label,
    category: categoryOf(type),
    configSchema: {},
  }));
}

export function normalizeElementTypeInfo(value: unknown): ElementTypeInfo {
  const source = isRecord(value) ? value : {};
  const schema = source["configSchema"];
  return {
    type: textOf(source["type"]),
    label: textOf(source["label"]),
    category: oneOf(ELEMENT_CATEGORIES, source["category"], "task"),
    configSchema: isRecord(schema) ? { ...schema } : {},
  };
}

/** The server's list as it stands; an answer that is not a list is an empty catalogue. */
export function normalizeElementTypes(value: unknown): ElementTypeInfo[] {
  return listOf(value).map(normalizeElementTypeInfo);
}

/** The server's catalogue, or the built-in one when the server gave nothing. */
export function effectiveCatalogue(types: readonly ElementTypeInfo[] | null | undefined): ElementTypeInfo[] {
  return types === null || types === undefined || types.length === 0 ? builtInCatalogue() : [...types];
}

/** The server's label when it has one, else the built-in label, else the type text itself. */
export function kindLabel(type: string, catalogue: readonly ElementTypeInfo[] = []): string {
  const served = catalogue.find((entry) => entry.type === type)?.label;
  if (served !== undefined && served !== "") {
    return served;
  }
  return Object.hasOwn(BUILT_IN_LABELS, type) ? (BUILT_IN_LABELS[type] ?? type) : type;
}

/** A kind may change only among the step kinds or among the event kinds. */
export function canChangeKind(from: string, to: string): boolean {
  return (isStepKind(from) && isStepKind(to)) || (isEventKind(from) && isEventKind(to));
}
