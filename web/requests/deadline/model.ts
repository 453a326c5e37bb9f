// Deadlines as every task and request screen shows them: the state a due date is in, its label and tone, the
// due date in the display zone and the text relative to now, and the deadline records a task carries.

import { type OrganizationFormatSettings, orgDateTimeText } from "../../core/formats.svelte";
import { finiteNumber, isRecord, recordOf, textOf } from "../../core/read";

export const DEADLINE_STATES = ["none", "closed", "on_time", "near", "overdue"] as const;
export type DeadlineState = (typeof DEADLINE_STATES)[number];
export type DeadlineTone = "neutral" | "ontime" | "warn" | "late";

const STATE_LABELS: Record<DeadlineState, string> = {
  none: "Sem prazo",
  closed: "Prazo encerrado",
  on_time: "No prazo",
  near: "Vence em breve",
  overdue: "Atrasada",
};

const STATE_TONES: Record<DeadlineState, DeadlineTone> = {
  none: "neutral",
  closed: "neutral",
  on_time: "ontime",
  near: "warn",
  overdue: "late",
};

const MISSING = "—";

function parsedInstant(value: string | null | undefined): Date | null {
  if (typeof value !== "string" || value.trim() === "") {
    return null;
  }
  const date = new Date(value.trim());
  return Number.isNaN(date.getTime()) ? null : date;
}

/** A due date this close to now, or closer, is near. */
export const NEAR_WINDOW_MS = 24 * 60 * 60 * 1000;

/** The status texts of a deadline whose clock has stopped: the server's own and those of closed tasks. */
const CLOSED_STATUSES: ReadonlySet<string> = new Set([
  "closed",
  "completed",
  "done",
  "finished",
  "cancelled",
  "canceled",
  "failed",
]);

/**
 * No due date → none; the server's open states as they are; a stopped clock → closed. A status the page does
 * not know says nothing about the deadline, so the state comes from the due date itself against now.
 */
export function deadlineState(
  dueAt: string | null | undefined,
  status: unknown,
  now: Date = new Date(),
): DeadlineState {
  if (typeof dueAt !== "string" || dueAt.trim() === "") {
    return "none";
  }
  const text = textOf(status).trim();
  if (text === "overdue" || text === "near" || text === "on_time") return text;
  if (CLOSED_STATUSES.has(text.toLowerCase())) return "closed";
  const due = parsedInstant(dueAt);
  if (due === null) return "none";
  const left = due.getTime() - now.getTime();
  if (left <= 0) return "overdue";
  return left <= NEAR_WINDOW_MS ? "near" : "on_time";
}

export function deadlineStateLabel(state: DeadlineState): string {
  return STATE_LABELS[state];
}

export function deadlineStateTone(state: DeadlineState): DeadlineTone {
  return STATE_TONES[state];
}

export function isTimeZone(zone: string): boolean {
  if (zone.trim() === "") {
    return false;
  }
  try {
    new Intl.DateTimeFormat("en-CA", { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

function browserZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone;
  } catch {
    return "";
  }
}

/** The zone due dates are shown in: the caller's, the organisation's, the browser's, else UTC. */
export function displayZone(
  requested: string | undefined,
  formats: OrganizationFormatSettings | null,
  browser: string = browserZone(),
): string {
  if (requested !== undefined && isTimeZone(requested)) return requested;
  if (formats !== null && isTimeZone(formats.timezone)) return formats.timezone;
  if (isTimeZone(browser)) return browser;
  return "UTC";
}

/** A due date in the zone: the organisation's patterns in its own zone, else "dd/MM/yyyy HH:mm"; "—" for none. */
export function formatDueDate(
  value: string | null | undefined,
  zone: string,
  formats: OrganizationFormatSettings | null,
): string {
  const date = parsedInstant(value);
  if (date === null) {
    return MISSING;
  }
  if (formats !== null && formats.timezone === zone) {
    return orgDateTimeText(formats, date) ?? MISSING;
  }
  return new Intl.DateTimeFormat("pt-BR", {
    timeZone: zone,
    day: "2-digit",
    month: "2-digit",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
    hourCycle: "h23",
  })
    .format(date)
    .replace(",", "");
}

/** Days since 1970-01-01 of the calendar date the instant falls on in the zone. */
function calendarDay(date: Date, zone: string): number {
  const parts = new Intl.DateTimeFormat("en-CA", {
    timeZone: zone,
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
  }).formatToParts(date);
  const part = (type: Intl.DateTimeFormatPartTypes): number =>
    Number(parts.find((candidate) => candidate.type === type)?.value ?? "0");
  return Date.UTC(part("year"), part("month") - 1, part("day")) / 86_400_000;
}

/** "vence amanhã", "atrasado há 3 dias"…: days counted between calendar dates in the zone, not in hours. */
export function relativeDueText(now: Date, dueAt: string | null | undefined, zone: string): string {
  const due = parsedInstant(dueAt);
  if (due === null) {
    return "Sem prazo";
  }
  const days = Math.abs(calendarDay(due, zone) - calendarDay(now, zone));
  if (due.getTime() <= now.getTime()) {
    if (days === 0) return "atrasado hoje";
    if (days === 1) return "atrasado ontem";
    return `atrasado há ${String(days)} dias`;
  }
  if (days === 0) return "vence hoje";
  if (days === 1) return "vence amanhã";
  return `vence em ${String(days)} dias`;
}

export interface DeadlineBadgeView {
  readonly state: DeadlineState;
  readonly label: string;
  readonly tone: DeadlineTone;
  /** Null when hidden: compact mode, or no due date. */
  readonly dueText: string | null;
  /** Null without a due date, where the label already says so. */
  readonly relative: string | null;
}

export interface DeadlineBadgeInput {
  readonly dueAt: string | null | undefined;
  readonly status: unknown;
  readonly compact?: boolean;
  readonly zone?: string;
  readonly now: Date;
  readonly formats: OrganizationFormatSettings | null;
  readonly browserZone?: string;
}

export function deadlineBadgeView(input: DeadlineBadgeInput): DeadlineBadgeView {
  const state = deadlineState(input.dueAt, input.status, input.now);
  const zone = displayZone(input.zone, input.formats, input.browserZone);
  const hasDue = state !== "none";
  return {
    state,
    label: deadlineStateLabel(state),
    tone: deadlineStateTone(state),
    dueText: hasDue && input.compact !== true ? formatDueDate(input.dueAt, zone, input.formats) : null,
    relative: hasDue ? relativeDueText(input.now, input.dueAt, zone) : null,
  };
}

/** How a due date was set, from the server's text. */
export function deadlineOriginLabel(origin: unknown): string {
  const text = textOf(origin).trim().toLowerCase();
  if (text === "manual") return "Manual";
  if (text.startsWith("dynamic")) return "Dinâmico";
  if (text === "fixed_duration") return "Duração fixa";
  if (text === "fixed_date" || text === "fixed_datetime") return "Data fixa";
  return "Não informado";
}

export interface DeadlineInfo {
  readonly origin: string;
  readonly calendarId: string;
  readonly calendarRevision: number;
  /** The calendar's present name; empty when the server did not say. */
  readonly calendarName: string;
  readonly timezone: string;
  readonly computedAt: string;
}

export interface DeadlineIssue {
  readonly code: string;
  readonly message: string;
  readonly blocking: boolean;
}

export interface DeadlinePerson {
  readonly id: string;
  readonly name: string;
}

export interface DeadlineHistoryEntry {
  readonly previousDueAt: string | null;
  readonly newDueAt: string | null;
  readonly justification: string;
  readonly by: DeadlinePerson;
  readonly at: string;
}

/** Absent when the server sent no object or an empty one. */
export function normalizeDeadlineInfo(value: unknown): DeadlineInfo | null {
  if (!isRecord(value) || Object.keys(value).length === 0) {
    return null;
  }
  return {
    origin: textOf(value["origin"]),
    calendarId: textOf(value["calendarId"]),
    calendarRevision: finiteNumber(value["calendarRevision"]) ?? 0,
    calendarName: textOf(value["calendarName"]),
    timezone: textOf(value["timezone"]),
    computedAt: textOf(value["computedAt"]),
  };
}

export function normalizeDeadlineIssue(value: unknown): DeadlineIssue | null {
  const source = recordOf(value);
  const code = textOf(source["code"]);
  if (code === "") {
    return null;
  }
  return { code, message: textOf(source["message"]), blocking: source["blocking"] === true };
}

function dueOrNull(value: unknown): string | null {
  const text = textOf(value);
  return text === "" ? null : text;
}

export function normalizeDeadlineHistoryEntry(value: unknown): DeadlineHistoryEntry {
  const source = recordOf(value);
  const by = source["by"];
  return {
    previousDueAt: dueOrNull(source["previousDueAt"]),
    newDueAt: dueOrNull(source["newDueAt"]),
    justification: textOf(source["justification"]),
    by:
      typeof by === "string"
        ? { id: by, name: "" }
        : { id: textOf(recordOf(by)["id"]), name: textOf(recordOf(by)["name"]) },
    at: textOf(source["at"]),
  };
}
