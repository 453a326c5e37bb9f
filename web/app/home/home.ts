// What the home screen reads from the server, and the texts it derives from it.

import { isRecord, textOf } from "../../core";
import { errorMessage } from "../../kit/logic";
import { taskStatusLabel } from "../../tasks/model";

export interface ServiceHealth {
  /** Null when the server did not say. */
  readonly version: string | null;
  readonly masterUp: boolean;
}

export interface TaskSummary {
  readonly id: string;
  readonly title: string;
  readonly code: string | null;
  readonly assignee: string | null;
  readonly dueAt: string | null;
  readonly status: string | null;
  /** The server's deadline status, read by the deadline badge. */
  readonly deadlineStatus: string | null;
}

/** A non-empty text, or null. */
function presentText(value: unknown): string | null {
  const text = textOf(value).trim();
  return text === "" ? null : text;
}

/** Identifiers and numbers arrive as texts or as numbers. */
function presentTextOrNumber(value: unknown): string | null {
  if (typeof value === "number" && Number.isFinite(value)) {
    return String(value);
  }
  return presentText(value);
}

/** Current servers name the person as `{id, name}`; older ones send the name alone. */
function assigneeName(value: unknown): string | null {
  return presentText(isRecord(value) ? value["name"] : value);
}

export function normalizeHealth(value: unknown): ServiceHealth {
  const source = isRecord(value) ? value : {};
  return { version: presentText(source["version"]), masterUp: source["master"] === "up" };
}

export function normalizeTask(value: unknown): TaskSummary {
  const source = isRecord(value) ? value : {};
  return {
    id: presentTextOrNumber(source["id"]) ?? "",
    title: textOf(source["title"]),
    code: presentTextOrNumber(source["code"]),
    assignee: assigneeName(source["assignee"]),
    dueAt: presentText(source["dueAt"]),
    status: presentText(source["status"]),
    deadlineStatus: presentText(source["deadlineStatus"]),
  };
}

/** The task's own screen; a task without an id has none. */
export function taskPath(task: TaskSummary): string | null {
  return task.id === "" ? null : `/tarefas/${encodeURIComponent(task.id)}`;
}

export function versionText(health: ServiceHealth): string {
  return `versão ${health.version ?? "—"}`;
}

export function masterText(health: ServiceHealth): string {
  return health.masterUp ? "No ar" : "Indisponível";
}

export function healthFailureText(error: unknown): string {
  return errorMessage(error, "Não foi possível consultar o serviço agora.");
}

export function tasksFailureText(error: unknown): string {
  return errorMessage(error, "Não foi possível carregar as tarefas.");
}

/** The task's status as people read it ("Pendente"); "Aberta" when the server said none. */
export function taskStatusText(task: TaskSummary): string {
  return task.status === null ? "Aberta" : taskStatusLabel(task.status);
}
