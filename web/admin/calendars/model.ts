// Business calendars as the page reads and edits them: the records, the summary of a working week, the
// dialog's draft with its checks, and what a save sends.

import { ApiError, finiteNumber, isRecord, listOf, recordOf, textOf } from "../../core";
import { type SaveFeedback, saveErrorFeedback, validateName } from "../../kit/logic";

export const DEFAULT_TIME_ZONE = "America/Sao_Paulo";

export const TIME_ZONES = [
  "America/Sao_Paulo",
  "America/Manaus",
  "America/Rio_Branco",
  "America/Noronha",
  "America/Bahia",
  "America/Belem",
  "America/Fortaleza",
  "America/Recife",
  "America/Cuiaba",
  "America/Campo_Grande",
  "America/Porto_Velho",
  "America/Boa_Vista",
  "UTC",
] as const;

/** 1 = Monday … 7 = Sunday. */
export const WEEKDAYS = [1, 2, 3, 4, 5, 6, 7] as const;

export const WEEKDAY_LABELS: Readonly<Record<number, string>> = {
  1: "Segunda-feira",
  2: "Terça-feira",
  3: "Quarta-feira",
  4: "Quinta-feira",
  5: "Sexta-feira",
  6: "Sábado",
  7: "Domingo",
};

export const MAX_NAME = 80;
export const MAX_HOLIDAY_NAME = 120;
export const MAX_PERIODS = 6;
/** What ticking a weekday gives it, and what "Adicionar período" adds. */
export const FIRST_PERIOD: Readonly<Period> = { start: "09:00", end: "18:00" };
export const EXTRA_PERIOD: Readonly<Period> = { start: "13:00", end: "17:00" };

export const CALENDAR_IN_USE_MESSAGE = "Este é o calendário padrão da organização e não pode ser desativado.";
export const EDIT_NOTICE =
  "As alterações valem para as próximas tarefas. As tarefas já criadas mantêm o calendário usado na criação.";

export interface Period {
  start: string;
  end: string;
}

export interface Workday {
  weekday: number;
  periods: Period[];
}

export interface Calendar {
  id: string;
  name: string;
  timezone: string;
  workdays: Workday[];
  active: boolean;
  revision: number;
  isDefault: boolean;
}

export interface Holiday {
  id: string;
  /** "YYYY-MM-DD". */
  date: string;
  name: string;
  /** Repeats every year on the same month and day. */
  recurring: boolean;
}

function normalizePeriod(value: unknown): Period {
  const source = recordOf(value);
  return { start: textOf(source["start"]), end: textOf(source["end"]) };
}

function normalizeWorkday(value: unknown): Workday {
  const source = recordOf(value);
  return {
    weekday: finiteNumber(source["weekday"]) ?? 0,
    periods: listOf(source["periods"]).map(normalizePeriod),
  };
}

export function normalizeCalendar(value: unknown): Calendar {
  const source = recordOf(value);
  const timezone = textOf(source["timezone"]).trim();
  return {
    id: textOf(source["id"]),
    name: textOf(source["name"]),
    timezone: timezone === "" ? DEFAULT_TIME_ZONE : timezone,
    workdays: listOf(source["workdays"]).filter(isRecord).map(normalizeWorkday),
    active: source["active"] !== false,
    revision: finiteNumber(source["revision"]) ?? 0,
    isDefault: source["isDefault"] === true,
  };
}

export function normalizeHoliday(value: unknown): Holiday {
  const source = recordOf(value);
  return {
    id: textOf(source["id"]),
    date: textOf(source["date"]),
    name: textOf(source["name"]),
    recurring: source["recurring"] === true,
  };
}

/** A zone as the dialog lists it: blanks for underscores. */
export function zoneLabel(zone: string): string {
  return zone.replaceAll("_", " ");
}

/** The dialog's zone choices; a calendar saved in another zone keeps it among them. */
export function zoneOptions(current: string): { id: string; name: string }[] {
  const zones: string[] = [...TIME_ZONES];
  if (current !== "" && !zones.includes(current)) {
    zones.push(current);
  }
  return zones.map((zone) => ({ id: zone, name: zoneLabel(zone) }));
}

function dayAbbreviation(weekday: number): string {
  const label = WEEKDAY_LABELS[weekday];
  return label === undefined ? String(weekday) : label.slice(0, 3);
}

function periodsText(periods: readonly Period[]): string {
  return periods.map((period) => `${period.start}–${period.end}`).join(", ");
}

function samePeriods(a: readonly Period[], b: readonly Period[]): boolean {
  return (
    a.length === b.length &&
    a.every((period, i) => {
      const other = b[i];
      return other !== undefined && period.start === other.start && period.end === other.end;
    })
  );
}

/** "Seg–Sex · 09:00–12:00, 13:00–18:00": the working days in runs, then their hours when they all agree. */
export function workdaySummary(workdays: readonly Workday[]): string {
  if (workdays.length === 0) {
    return "Sem dias de trabalho definidos";
  }
  const sorted = [...workdays].sort((a, b) => a.weekday - b.weekday);
  const runs: number[][] = [];
  for (const { weekday } of sorted) {
    const run = runs.at(-1);
    const last = run?.at(-1);
    if (run !== undefined && last !== undefined && weekday === last + 1) {
      run.push(weekday);
    } else {
      runs.push([weekday]);
    }
  }
  const days = runs
    .map((run) =>
      run.length > 1
        ? `${dayAbbreviation(run[0] ?? 0)}–${dayAbbreviation(run.at(-1) ?? 0)}`
        : dayAbbreviation(run[0] ?? 0),
    )
    .join(", ");
  const first = sorted[0]?.periods ?? [];
  const hours = sorted.every((day) => samePeriods(day.periods, first))
    ? periodsText(first)
    : `${String(sorted.length)} dias com horários definidos`;
  return `${days} · ${hours}`;
}

// The dialog's draft. Workdays are kept sorted by weekday, so an index means the same day in the draft, in
// the body sent and in the server's error paths.

export interface HolidayDraft {
  /** The saved holiday's id; "" for a row added in the dialog. */
  id: string;
  date: string;
  name: string;
  recurring: boolean;
}

export interface CalendarDraft {
  name: string;
  timezone: string;
  active: boolean;
  workdays: Workday[];
  holidays: HolidayDraft[];
}

function sortedWorkdays(workdays: readonly Workday[]): Workday[] {
  return [...workdays]
    .sort((a, b) => a.weekday - b.weekday)
    .map((day) => ({ weekday: day.weekday, periods: day.periods.map((period) => ({ ...period })) }));
}

export function calendarDraft(calendar: Calendar | null): CalendarDraft {
  if (calendar === null) {
    return { name: "", timezone: DEFAULT_TIME_ZONE, active: true, workdays: [], holidays: [] };
  }
  return {
    name: calendar.name,
    timezone: calendar.timezone,
    active: calendar.active,
    workdays: sortedWorkdays(calendar.workdays),
    holidays: [],
  };
}

export function holidayDrafts(holidays: readonly Holiday[]): HolidayDraft[] {
  return holidays.map((holiday) => ({ ...holiday }));
}

/** Ticking a weekday adds it, in its place, with one period; unticking drops it with its periods. */
export function setWeekday(workdays: readonly Workday[], weekday: number, on: boolean): Workday[] {
  const others = workdays.filter((day) => day.weekday !== weekday);
  if (!on) {
    return others;
  }
  const existing = workdays.find((day) => day.weekday === weekday);
  return sortedWorkdays([...others, existing ?? { weekday, periods: [{ ...FIRST_PERIOD }] }]);
}

export function canAddPeriod(day: Workday): boolean {
  return day.periods.length < MAX_PERIODS;
}

const TIME = /^([01]\d|2[0-3]):[0-5]\d$/;
const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

function minutesOf(time: string): number {
  return Number(time.slice(0, 2)) * 60 + Number(time.slice(3, 5));
}

/** Month and day of a real "YYYY-MM-DD" date, or null. */
function monthDay(text: string): { month: number; day: number } | null {
  const match = DATE.exec(text);
  if (match === null) {
    return null;
  }
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  if (year < 1 || month < 1 || month > 12 || day < 1) {
    return null;
  }
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  const last = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1] ?? 0;
  return day <= last ? { month, day } : null;
}

/** A row with neither date nor description is left out of the list. */
function isBlankRow(row: HolidayDraft): boolean {
  return row.date.trim() === "" && row.name.trim() === "";
}

function nameError(name: string): string | null {
  const error = validateName(name, MAX_NAME);
  return error === "Informe o nome." ? "Informe o nome do calendário." : error;
}

function workdayErrors(workdays: readonly Workday[], errors: Record<string, string>): void {
  const seen = new Set<number>();
  workdays.forEach((day, i) => {
    const at = `workdays[${String(i)}]`;
    if (!Number.isInteger(day.weekday) || day.weekday < 1 || day.weekday > 7) {
      errors[`${at}.weekday`] = "Informe um dia da semana válido.";
      return;
    }
    if (seen.has(day.weekday)) {
      errors[`${at}.weekday`] = "O dia da semana está repetido.";
      return;
    }
    seen.add(day.weekday);
    if (day.periods.length === 0) {
      errors[`${at}.periods`] = "Informe ao menos um período.";
      return;
    }
    if (day.periods.length > MAX_PERIODS) {
      errors[`${at}.periods`] = `Informe no máximo ${String(MAX_PERIODS)} períodos.`;
      return;
    }
    // Each period is compared with the earlier ones that are themselves valid.
    const accepted: { from: number; to: number }[] = [];
    day.periods.forEach((period, j) => {
      const path = `${at}.periods[${String(j)}]`;
      let good = true;
      for (const key of ["start", "end"] as const) {
        if (!TIME.test(period[key])) {
          errors[`${path}.${key}`] = "Informe o horário no formato HH:mm.";
          good = false;
        }
      }
      if (!good) {
        return;
      }
      const from = minutesOf(period.start);
      const to = minutesOf(period.end);
      if (to <= from) {
        errors[`${path}.end`] = "O fim do período deve ser depois do início.";
        return;
      }
      if (accepted.some((earlier) => from < earlier.to && earlier.from < to)) {
        errors[path] = "O período sobrepõe outro período do mesmo dia.";
        return;
      }
      accepted.push({ from, to });
    });
  });
}

function holidayErrors(holidays: readonly HolidayDraft[], errors: Record<string, string>): void {
  const placed: { date: string; month: number; day: number; recurring: boolean }[] = [];
  holidays.forEach((row, i) => {
    if (isBlankRow(row)) {
      return;
    }
    const at = `holidays[${String(i)}]`;
    const name = row.name.trim();
    if (name === "") {
      errors[`${at}.name`] = "Informe a descrição do feriado.";
    } else if (Array.from(name).length > MAX_HOLIDAY_NAME) {
      errors[`${at}.name`] = `A descrição deve ter no máximo ${String(MAX_HOLIDAY_NAME)} caracteres.`;
    }
    const date = row.date.trim();
    const found = monthDay(date);
    if (found === null) {
      errors[`${at}.date`] = "Informe uma data válida no formato AAAA-MM-DD.";
      return;
    }
    if (row.recurring && found.month === 2 && found.day === 29) {
      // The server refuses it: such a holiday would fall on no day three years in four.
      errors[`${at}.date`] = "Um feriado anual não pode cair em 29 de fevereiro.";
      return;
    }
    const clash = placed.some(
      (other) =>
        other.date === date ||
        ((row.recurring || other.recurring) && other.month === found.month && other.day === found.day),
    );
    if (clash) {
      errors[`${at}.date`] = "Já existe um feriado nesta data do calendário.";
      return;
    }
    placed.push({ date, ...found, recurring: row.recurring });
  });
}

/**
 * Every broken rule of the draft, keyed by the path of what breaks it ("name", "workdays[0].periods[1].end",
 * "holidays[2].date"); holiday paths count the dialog's rows. `isZone` is the platform's zone test.
 */
export function calendarDraftErrors(
  draft: CalendarDraft,
  isZone: (zone: string) => boolean,
): Record<string, string> {
  const errors: Record<string, string> = {};
  const name = nameError(draft.name);
  if (name !== null) {
    errors["name"] = name;
  }
  if (!isZone(draft.timezone.trim())) {
    errors["timezone"] = "Informe um fuso horário IANA válido.";
  }
  workdayErrors(draft.workdays, errors);
  holidayErrors(draft.holidays, errors);
  return errors;
}

export interface CalendarBody {
  name: string;
  timezone: string;
  workdays: Workday[];
  active: boolean;
}

export function calendarBody(draft: CalendarDraft, editing: boolean): CalendarBody {
  return {
    name: draft.name.trim(),
    timezone: draft.timezone.trim(),
    workdays: sortedWorkdays(draft.workdays).map((day) => ({
      weekday: day.weekday,
      periods: day.periods.map((period) => ({ start: period.start, end: period.end })),
    })),
    active: editing ? draft.active : true,
  };
}

/** The calendar as it is, with `active` flipped: what activating or deactivating sends. */
export function activationBody(calendar: Calendar, active: boolean): CalendarBody {
  return {
    name: calendar.name,
    timezone: calendar.timezone,
    workdays: sortedWorkdays(calendar.workdays),
    active,
  };
}

export interface HolidayItem {
  date: string;
  name: string;
  recurring: boolean;
}

export interface HolidaysPlan {
  readonly body: { holidays: HolidayItem[] };
  /** For each item sent, the dialog row it came from. */
  readonly rows: readonly number[];
}

export function holidaysPlan(rows: readonly HolidayDraft[]): HolidaysPlan {
  const holidays: HolidayItem[] = [];
  const from: number[] = [];
  rows.forEach((row, i) => {
    if (!isBlankRow(row)) {
      holidays.push({ date: row.date.trim(), name: row.name.trim(), recurring: row.recurring });
      from.push(i);
    }
  });
  return { body: { holidays }, rows: from };
}

function sameHolidays(items: readonly HolidayItem[], saved: readonly Holiday[]): boolean {
  return (
    items.length === saved.length &&
    items.every((item, i) => {
      const other = saved[i];
      return (
        other !== undefined &&
        item.date === other.date &&
        item.name === other.name.trim() &&
        item.recurring === other.recurring
      );
    })
  );
}

export interface SavePlan {
  readonly calendar: CalendarBody;
  /** The whole holiday list to put in one call, or null when there is nothing to change. */
  readonly holidays: HolidaysPlan | null;
}

/**
 * What a save sends: the calendar, then its whole holiday list in one call, only when the list differs from
 * what the calendar has. `saved` is that list, or null when it could not be read: then the holidays are left
 * untouched, since replacing an unread list would erase it.
 */
export function savePlan(draft: CalendarDraft, editing: boolean, saved: readonly Holiday[] | null): SavePlan {
  const calendar = calendarBody(draft, editing);
  if (saved === null) {
    return { calendar, holidays: null };
  }
  const holidays = holidaysPlan(draft.holidays);
  return { calendar, holidays: sameHolidays(holidays.body.holidays, saved) ? null : holidays };
}

const HOLIDAY_PATH = /^holidays\[(\d+)\](.*)$/;

/** The server's paths of the list it got ("holidays[1].date"), moved onto the dialog's rows. */
export function holidayFieldsOnRows(
  fields: Readonly<Record<string, string>>,
  rows: readonly number[],
): Record<string, string> {
  const moved: Record<string, string> = {};
  for (const [path, message] of Object.entries(fields)) {
    const match = HOLIDAY_PATH.exec(path);
    const row = match === null ? undefined : rows[Number(match[1])];
    moved[row === undefined ? path : `holidays[${String(row)}]${match?.[2] ?? ""}`] = message;
  }
  return moved;
}

/** A failed save or activation as the dialog shows it; the default calendar's refusal has its own text. */
export function calendarSaveFeedback(error: unknown): SaveFeedback {
  if (error instanceof ApiError && error.status === 409 && error.code === "calendar_in_use") {
    return { fields: {}, message: CALENDAR_IN_USE_MESSAGE };
  }
  return saveErrorFeedback(error);
}

export function activationQuestion(calendar: Calendar): string {
  return calendar.active
    ? `Desativar o calendário “${calendar.name}”?`
    : `Ativar o calendário “${calendar.name}”?`;
}
