// What the task screen reads from the server: the task, its form, actions, checklist, opinions and decision.

import { finiteNumber, idOf, isRecord, listOf, recordOf, textOf, truncate } from "../../core";
import {
  type FieldState,
  type FormDefinition,
  type FormValues,
  normalizeFieldStates,
  normalizeFormDefinition,
} from "../../forms";
import {
  type DeadlineHistoryEntry,
  type DeadlineInfo,
  type DeadlineIssue,
  normalizeDeadlineHistoryEntry,
  normalizeDeadlineInfo,
  normalizeDeadlineIssue,
} from "../../requests/deadline";

export interface NamedRef {
  readonly id: string;
  readonly name: string;
}

export interface TaskSummary {
  readonly id: string;
  readonly requestId: string;
  readonly requestNumber: string;
  readonly app: NamedRef;
  readonly step: NamedRef;
  readonly dueAt: string | null;
  readonly status: string;
  readonly deadlineStatus: string;
  readonly assignee: NamedRef;
  readonly shared: boolean;
  /** The task's revision, sent back with every action; 0 when unknown. */
  readonly version: number;
}

export function namedRef(value: unknown): NamedRef {
  const source = recordOf(value);
  return { id: idOf(source["id"]), name: textOf(source["name"]) };
}

function textOrNull(value: unknown): string | null {
  const text = textOf(value);
  return text === "" ? null : text;
}

function positiveWhole(value: unknown): number {
  const number = finiteNumber(value);
  return number !== undefined && number > 0 ? truncate(number) : 0;
}

export function normalizeTaskSummary(value: unknown): TaskSummary {
  const source = recordOf(value);
  const request = recordOf(source["request"]);
  return {
    id: idOf(source["id"]),
    requestId: idOf(request["id"]),
    requestNumber: idOf(request["number"]),
    app: namedRef(source["app"]),
    step: { id: "", name: textOf(source["stepName"]) },
    dueAt: textOrNull(source["dueAt"]),
    status: textOf(source["status"]) || "pending",
    deadlineStatus: textOf(source["deadlineStatus"]),
    assignee: namedRef(source["assignee"]),
    shared: source["shared"] === true,
    version: positiveWhole(source["version"]),
  };
}

export interface ActionFieldRule {
  readonly required: boolean;
  readonly minLength?: number;
  readonly maxLength?: number;
  readonly regex?: string;
  readonly enum?: readonly string[];
}

export interface TaskAction {
  readonly id: string;
  readonly type: string;
  readonly label: string;
  readonly requireJustification: boolean;
  readonly requireChecklist: boolean;
  readonly requireSignature: boolean;
  readonly result: unknown;
  readonly returnToElementId: string;
  /** Field id → rule, in the order the server gave them. */
  readonly validations: Readonly<Record<string, ActionFieldRule>>;
}

function truncatedOrAbsent(value: unknown): number | undefined {
  const number = finiteNumber(value);
  return number === undefined ? undefined : truncate(number);
}

export function normalizeActionFieldRule(value: unknown): ActionFieldRule {
  const source = recordOf(value);
  const minLength = truncatedOrAbsent(source["minLength"]);
  const maxLength = truncatedOrAbsent(source["maxLength"]);
  const regex = source["regex"];
  const accepted = source["enum"];
  return {
    required: source["required"] === true,
    ...(minLength === undefined ? {} : { minLength }),
    ...(maxLength === undefined ? {} : { maxLength }),
    ...(typeof regex === "string" ? { regex } : {}),
    ...(Array.isArray(accepted)
      ? { enum: accepted.filter((item): item is string => typeof item === "string" && item !== "") }
      : {}),
  };
}

/** Rules keyed by field id, or a list whose entries name their field in `field` or `id`; blank ids dropped. */
export function normalizeActionValidations(value: unknown): Record<string, ActionFieldRule> {
  const entries: [string, unknown][] = Array.isArray(value)
    ? value.map((entry) => {
        const source = recordOf(entry);
        return [idOf(source["field"]) || idOf(source["id"]), entry];
      })
    : Object.entries(recordOf(value));
  return Object.fromEntries(
    entries
      .filter(([fieldId]) => fieldId.trim() !== "")
      .map(([fieldId, rule]) => [fieldId, normalizeActionFieldRule(rule)]),
  );
}

export function normalizeTaskAction(value: unknown, position = 0): TaskAction {
  const source = recordOf(value);
  const givenId = idOf(source["id"]);
  const label = textOf(source["label"]);
  return {
    id: givenId || `action-${String(position + 1)}`,
    type: textOf(source["type"]) || "complete",
    label: label || givenId || `Ação ${String(position + 1)}`,
    requireJustification: source["requireJustification"] === true,
    requireChecklist: source["requireChecklist"] === true,
    requireSignature: source["requireSignature"] === true,
    result: source["result"] ?? null,
    returnToElementId: textOf(source["returnToElementId"]),
    validations: normalizeActionValidations(source["validations"]),
  };
}

export interface ChecklistItem {
  readonly id: string;
  readonly text: string;
  readonly instructions: string;
  readonly order: number;
  readonly required: boolean;
  readonly checked: boolean;
  readonly checkedBy: string | null;
  readonly checkedByName: string | null;
  readonly checkedAt: string | null;
}

export function normalizeChecklistItem(value: unknown, position = 0): ChecklistItem {
  const source = recordOf(value);
  return {
    id: idOf(source["id"]) || `item-${String(position + 1)}`,
    text: textOf(source["text"]),
    instructions: textOf(source["instructions"]),
    order: truncatedOrAbsent(source["order"]) ?? position + 1,
    required: source["required"] === true,
    checked: source["checked"] === true,
    checkedBy: textOrNull(source["checkedBy"]),
    checkedByName: textOrNull(source["checkedByName"]),
    checkedAt: textOrNull(source["checkedAt"]),
  };
}

/** Sorted by `order`; items of the same order keep the server's order. */
export function normalizeChecklist(value: unknown): ChecklistItem[] {
  return listOf(value)
    .map(normalizeChecklistItem)
    .map((item, index) => ({ item, index }))
    .sort((a, b) => a.item.order - b.item.order || a.index - b.index)
    .map(({ item }) => item);
}

export interface TaskOpinion {
  readonly id: string;
  readonly taskId: string;
  readonly question: string;
  readonly answer: string;
  readonly status: string;
  readonly requestedBy: NamedRef;
  readonly requestedTo: NamedRef;
  readonly requestedAt: string | null;
  readonly answeredAt: string | null;
}

export function normalizeTaskOpinion(value: unknown): TaskOpinion {
  const source = recordOf(value);
  return {
    id: idOf(source["id"]),
    taskId: idOf(source["taskId"]),
    question: textOf(source["question"]),
    answer: textOf(source["answer"]),
    status: textOf(source["status"]) || "pending",
    requestedBy: namedRef(source["requestedBy"]),
    requestedTo: namedRef(source["requestedTo"]),
    requestedAt: textOrNull(source["requestedAt"]),
    answeredAt: textOrNull(source["answeredAt"]),
  };
}

export function isAnswered(opinion: TaskOpinion): boolean {
  return opinion.status === "answered";
}

export interface TaskDecision {
  readonly actionId: string;
  readonly actionType: string;
  readonly label: string;
  readonly result: unknown;
  readonly justification: string;
  readonly user: NamedRef;
  readonly at: string;
}

export function normalizeTaskDecision(value: unknown): TaskDecision | null {
  const source = recordOf(value);
  const decision: TaskDecision = {
    actionId: idOf(source["actionId"]),
    actionType: textOf(source["actionType"]),
    label: textOf(source["label"]),
    result: source["result"] ?? null,
    justification: textOf(source["justification"]),
    user: namedRef(source["user"]),
    at: textOf(source["at"]),
  };
  const empty =
    decision.user.id === "" && decision.user.name === "" && decision.at === "" && decision.actionId === "";
  return empty ? null : decision;
}

export interface TaskConflict {
  readonly completedBy: string;
  readonly completedByName: string;
  readonly result: string;
  readonly completedAt: string;
}

/** Who finished first, from the fields of a refused action; null when they say nothing. */
export function normalizeTaskConflict(fields: unknown): TaskConflict | null {
  const source = recordOf(fields);
  const result = source["result"];
  const conflict: TaskConflict = {
    completedBy: idOf(source["completedBy"]),
    completedByName: textOf(source["completedByName"]),
    result: result === undefined || result === null ? "" : resultText(result),
    completedAt: textOf(source["completedAt"]),
  };
  return Object.values(conflict).every((member) => member === "") ? null : conflict;
}

/** A decision's result as text: texts as they are, anything else as JSON. */
export function resultText(result: unknown): string {
  if (typeof result === "string") return result;
  if (result === null || result === undefined) return "";
  try {
    // Values without a JSON form give undefined, whatever the library type says.
    const json: unknown = JSON.stringify(result);
    return typeof json === "string" ? json : "";
  } catch {
    return "";
  }
}

export type ClassificationCode = "classification_invalid" | "classification_ambiguous";

export interface TaskForm {
  readonly definition: FormDefinition;
  readonly data: FormValues;
  readonly rules: Readonly<Record<string, FieldState>>;
}

export interface TaskDetail {
  readonly task: TaskSummary;
  readonly form: TaskForm;
  readonly actions: readonly TaskAction[];
  readonly checklist: readonly ChecklistItem[];
  readonly opinions: readonly TaskOpinion[];
  readonly decision: TaskDecision | null;
  readonly deadline: DeadlineInfo | null;
  readonly deadlineIssue: DeadlineIssue | null;
  readonly deadlineHistory: readonly DeadlineHistoryEntry[];
  readonly classificationReview: { readonly code: ClassificationCode } | null;
}

/** `rules.fields` when it holds states (or `rules` is empty), else `rules` itself. */
function stepStates(rules: unknown): Record<string, FieldState> {
  const source = recordOf(rules);
  const fields = source["fields"];
  if ((isRecord(fields) && Object.keys(fields).length > 0) || Object.keys(source).length === 0) {
    return normalizeFieldStates(fields);
  }
  return normalizeFieldStates(source);
}

export function normalizeTaskForm(value: unknown): TaskForm {
  const source = recordOf(value);
  return {
    definition: normalizeFormDefinition(source["definition"]),
    data: { ...recordOf(source["data"]) },
    rules: stepStates(source["rules"]),
  };
}

function classificationReview(value: unknown): TaskDetail["classificationReview"] {
  const code = textOf(recordOf(value)["code"]);
  return code === "classification_invalid" || code === "classification_ambiguous" ? { code } : null;
}

/** The deadline records and the decision live on the task; older answers put them beside it. */
function taskOrBody(task: Record<string, unknown>, body: Record<string, unknown>, key: string): unknown {
  return Object.hasOwn(task, key) ? task[key] : body[key];
}

export function normalizeTaskDetail(value: unknown): TaskDetail {
  const body = recordOf(value);
  const task = recordOf(body["task"]);
  return {
    task: normalizeTaskSummary(task),
    form: normalizeTaskForm(body["form"]),
    actions: listOf(body["actions"]).map(normalizeTaskAction),
    checklist: normalizeChecklist(body["checklist"]),
    opinions: listOf(body["opinions"]).map(normalizeTaskOpinion),
    decision: normalizeTaskDecision(taskOrBody(task, body, "decision")),
    deadline: normalizeDeadlineInfo(taskOrBody(task, body, "deadline")),
    deadlineIssue: normalizeDeadlineIssue(taskOrBody(task, body, "deadlineIssue")),
    deadlineHistory: listOf(taskOrBody(task, body, "deadlineHistory")).map(normalizeDeadlineHistoryEntry),
    classificationReview: classificationReview(body["classificationReview"]),
  };
}

const STATUS_LABELS: ReadonlyMap<string, string> = new Map(
  Object.entries({
    pending: "Pendente",
    active: "Em andamento",
    running: "Em andamento",
    in_progress: "Em andamento",
    waiting_return: "Aguardando retorno",
    completed: "Concluída",
    done: "Concluída",
    cancelled: "Cancelada",
    canceled: "Cancelada",
    failed: "Com falha",
  }),
);

export function taskStatusLabel(status: string): string {
  if (status === "") return "Pendente";
  return STATUS_LABELS.get(status) ?? status.replaceAll("_", " ");
}

export type TaskStatusTone = "ontime" | "warn" | "late" | "neutral";

export function taskStatusTone(status: string): TaskStatusTone {
  if (status === "completed" || status === "done" || status === "finished") return "ontime";
  if (status === "waiting_return") return "warn";
  if (status === "failed" || status === "cancelled" || status === "canceled") return "late";
  return "neutral";
}

const CLOSED_STATUSES = new Set(["completed", "done", "finished", "cancelled", "canceled", "failed"]);

export function isClosedStatus(status: string): boolean {
  return CLOSED_STATUSES.has(status.toLowerCase());
}

/** Closed, or waiting for a return: nobody acts on it. */
export function isReadOnlyStatus(status: string): boolean {
  return isClosedStatus(status) || status === "waiting_return";
}
