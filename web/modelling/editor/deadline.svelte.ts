// The "Prazo" section of a human task: whether the task has a due date, how it is computed, on which calendar,
// and the early checks beside the server's deadline issues. Every edit writes the whole normalised deadline in
// one `updateElementConfig` call, so one undo step.

import { organizationFormats } from "../../core";
import type { FormField } from "../../forms";
import { type Option, type RequestFunction, fetchOptions } from "../../kit/logic";
import { displayZone, instantOfWallClock, wallClockInputText } from "../../requests/deadline";
import {
  DEADLINE_TYPES,
  DEADLINE_TYPE_LABELS,
  DEADLINE_UNITS,
  DEADLINE_UNIT_LABELS,
  DYNAMIC_FORMATS,
  DYNAMIC_FORMAT_LABELS,
  DYNAMIC_SOURCES,
  DYNAMIC_SOURCE_LABELS,
  ON_MISSING_CHOICES,
  ON_MISSING_HINTS,
  ON_MISSING_LABELS,
  type DeadlineConfig,
  type DeadlineDuration,
  type DeadlineFormField,
  type DeadlineNotice,
  type DeadlineType,
  type DynamicDeadline,
  type ElementConfig,
  type OnMissing,
  type ValidationIssue,
  deadlineChecks,
  deadlineNotices,
  deadlinePatch,
  durationValueOf,
  newDeadline,
  newDynamicDeadline,
  readElementDeadline,
  unitOf,
  withDeadlineType,
} from "../model";
import type { ResponsibleStore } from "./responsible.svelte";

export const DEADLINE_TYPE_OPTIONS: readonly Option[] = DEADLINE_TYPES.map((type) => ({
  id: type,
  name: DEADLINE_TYPE_LABELS[type],
}));

export const UNIT_OPTIONS: readonly Option[] = DEADLINE_UNITS.map((unit) => ({
  id: unit,
  name: DEADLINE_UNIT_LABELS[unit],
}));

export const SOURCE_OPTIONS: readonly Option[] = DYNAMIC_SOURCES.map((source) => ({
  id: source,
  name: DYNAMIC_SOURCE_LABELS[source],
}));

export const AUTOMATIC = "Automático";

/** "Automático" is the empty id. */
export const FORMAT_OPTIONS: readonly Option[] = [
  { id: "", name: AUTOMATIC },
  ...DYNAMIC_FORMATS.map((format) => ({ id: format, name: DYNAMIC_FORMAT_LABELS[format] })),
];

export const DYNAMIC_UNIT_OPTIONS: readonly Option[] = [{ id: "", name: AUTOMATIC }, ...UNIT_OPTIONS];

export const ON_MISSING_OPTIONS: readonly Option[] = ON_MISSING_CHOICES.map((choice) => ({
  id: choice,
  name: ON_MISSING_LABELS[choice],
}));

export const DEFAULT_CALENDAR = "Agenda padrão da organização";
export const CALENDARS_LOADING = "Carregando agendas…";
export const CALENDARS_UNAVAILABLE =
  "As agendas da organização não puderam ser listadas; informe o identificador.";
export const CALENDAR_ID_LABEL = "Identificador da agenda";
export const FIELD_PLACEHOLDER = "Selecione o campo";
export const NO_TIME_FIELD = "Sem campo de hora";
export const DUE_AT_INVALID = "Informe uma data e hora que exista no fuso horário {zone}.";

/** The zones offered for a dynamic deadline's values; any other zone of the platform may be typed. */
export const SUGGESTED_TIME_ZONES: readonly string[] = [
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
];

// ---- Calendar options ----

export type CalendarListStatus = "idle" | "loading" | "ready" | "unavailable";

/** The organisation's calendars for the picker, fetched once per editor; a failure falls back to typing an id. */
export class CalendarOptions {
  status = $state.raw<CalendarListStatus>("idle");
  options = $state.raw<readonly Option[]>([]);
  readonly #request: RequestFunction | undefined;

  constructor(request?: RequestFunction) {
    this.#request = request;
  }

  async ensure(): Promise<void> {
    if (this.status !== "idle") return;
    this.status = "loading";
    try {
      const answer = await fetchOptions("calendars", "", new AbortController().signal, this.#request);
      this.options = Object.freeze(answer.filter((option) => option.id !== ""));
      this.status = "ready";
    } catch {
      // Any failure, a refusal included, leaves the id to be typed.
      this.options = [];
      this.status = "unavailable";
    }
  }
}

const calendarLists = new WeakMap<object, CalendarOptions>();

/** One calendar list per editor page, shared by both mounts of the panel and every selected element. */
export function calendarOptionsFor(owner: object, request?: RequestFunction): CalendarOptions {
  let list = calendarLists.get(owner);
  if (list === undefined) {
    list = new CalendarOptions(request);
    calendarLists.set(owner, list);
  }
  return list;
}

/** The default calendar first, then the list; a stored id the list lacks stays choosable as itself. */
export function calendarChoices(options: readonly Option[], calendarId: string): Option[] {
  const choices = [{ id: "", name: DEFAULT_CALENDAR }, ...options];
  if (calendarId !== "" && !options.some((option) => option.id === calendarId)) {
    choices.push({ id: calendarId, name: calendarId });
  }
  return choices;
}

/** Form fields as picker options; a stored id the form lacks stays choosable as itself. */
export function fieldChoices(fields: readonly FormField[], current: string, onlyType?: string): Option[] {
  const choices = fields
    .filter((field) => onlyType === undefined || field.type === onlyType)
    .map((field) => ({ id: field.id, name: field.label.trim() === "" ? field.id : field.label }));
  if (current !== "" && !choices.some((choice) => choice.id === current)) {
    choices.push({ id: current, name: current });
  }
  return choices;
}

// ---- The section ----

export interface DeadlineSectionParts {
  readonly calendars: CalendarOptions;
  /** The version's form fields; null while they are not known (loading, or failed to load). */
  readonly fields: () => readonly FormField[] | null;
  /** The server's issues of this element. */
  readonly issues: () => readonly ValidationIssue[];
  /** The zone a fixed date is typed and shown in. */
  readonly zone?: () => string;
}

interface Draft {
  readonly text: string;
  /** The type and stored member the text was typed against. */
  readonly basis: string;
  readonly error: string;
}

type DraftName = "duration" | "dueAt" | "ruleId" | "timezone" | "calendarId";

function browserDisplayZone(): string {
  return displayZone(undefined, organizationFormats.current);
}

export class DeadlineSection {
  readonly elementId: string;
  readonly calendars: CalendarOptions;
  readonly #store: ResponsibleStore;
  readonly #parts: DeadlineSectionParts;
  #drafts = $state.raw<Readonly<Partial<Record<DraftName, Draft>>>>({});

  constructor(store: ResponsibleStore, elementId: string, parts: DeadlineSectionParts) {
    this.#store = store;
    this.elementId = elementId;
    this.calendars = parts.calendars;
    this.#parts = parts;
  }

  get #elementConfig(): ElementConfig | undefined {
    return this.#store.elementById(this.elementId)?.config;
  }

  get #stored(): unknown {
    return this.#elementConfig?.["deadline"];
  }

  readonly config: DeadlineConfig | null = $derived(readElementDeadline(this.#elementConfig));

  get enabled(): boolean {
    return this.config !== null;
  }

  get zone(): string {
    return (this.#parts.zone ?? browserDisplayZone)();
  }

  get fields(): readonly FormField[] {
    return this.#parts.fields() ?? [];
  }

  /** The section's checks and the server's deadline issues of this element. */
  get notices(): DeadlineNotice[] {
    const fields: readonly DeadlineFormField[] | null = this.#parts.fields();
    const own =
      fields === null
        ? // Without the form, a field can be neither found nor missed: only the checks that need no field.
          deadlineChecks(this.#stored, []).filter(
            (notice) =>
              notice.code !== "deadline_field_missing" && notice.code !== "deadline_field_type_invalid",
          )
        : deadlineChecks(this.#stored, fields);
    return deadlineNotices(own, this.#parts.issues());
  }

  #write(config: DeadlineConfig | null): boolean {
    return this.#store.updateElementConfig(this.elementId, deadlinePatch(config));
  }

  #edit(change: (config: DeadlineConfig) => DeadlineConfig): boolean {
    const config = this.config;
    return config === null ? false : this.#write(change(config));
  }

  // -- Drafts: a typed text that does not store as itself stays on screen while its stored member stays put --

  #basis(name: DraftName): string {
    const config = this.config;
    const members: Record<DraftName, unknown> = {
      duration: config?.duration?.value,
      dueAt: config?.dueAt,
      ruleId: config?.dynamic?.ruleId,
      timezone: config?.dynamic?.timezone,
      calendarId: config?.calendarId,
    };
    return JSON.stringify([config?.type ?? null, members[name] ?? null]);
  }

  #draft(name: DraftName): Draft | undefined {
    const draft = this.#drafts[name];
    return draft !== undefined && draft.basis === this.#basis(name) ? draft : undefined;
  }

  #keep(name: DraftName, text: string, error = ""): void {
    this.#drafts = { ...this.#drafts, [name]: { text, basis: this.#basis(name), error } };
  }

  #text(name: DraftName, stored: string): string {
    return this.#draft(name)?.text ?? stored;
  }

  // -- Edits --

  /** "Definir prazo para esta tarefa". */
  setEnabled(on: boolean): boolean {
    if (on === this.enabled) return false;
    this.#drafts = {};
    return this.#write(on ? newDeadline() : null);
  }

  setType(value: string): boolean {
    const type = DEADLINE_TYPES.find((candidate) => candidate === value);
    if (type === undefined || type === this.config?.type) return false;
    return this.#edit((config) => withDeadlineType(config, type));
  }

  get type(): DeadlineType {
    return this.config?.type ?? "fixed_duration";
  }

  #duration(config: DeadlineConfig): DeadlineDuration {
    return config.duration ?? { value: 1, unit: "day", businessTime: false };
  }

  get durationText(): string {
    const duration = this.config?.duration;
    return this.#text("duration", duration === undefined ? "" : String(duration.value).replace(".", ","));
  }

  /** A decimal comma is accepted; an unreadable value stores 0. */
  typeDuration(text: string): boolean {
    const changed = this.#edit((config) => ({
      ...config,
      duration: { ...this.#duration(config), value: durationValueOf(text) },
    }));
    this.#keep("duration", text);
    return changed;
  }

  setUnit(value: string): boolean {
    const unit = unitOf(value);
    if (unit === undefined) return false;
    return this.#edit((config) => ({ ...config, duration: { ...this.#duration(config), unit } }));
  }

  setBusinessTime(on: boolean): boolean {
    return this.#edit((config) => ({ ...config, duration: { ...this.#duration(config), businessTime: on } }));
  }

  get dueAtText(): string {
    return this.#text("dueAt", wallClockInputText(this.zone, this.config?.dueAt));
  }

  get dueAtError(): string {
    return this.#draft("dueAt")?.error ?? "";
  }

  /** The wall clock of the display zone; a time that does not exist there stores nothing. */
  typeDueAt(text: string): boolean {
    if (text.trim() === "") {
      const changed = this.#edit((config) => ({ ...config, dueAt: "" }));
      this.#keep("dueAt", text);
      return changed;
    }
    const instant = instantOfWallClock(this.zone, text);
    if (instant === null) {
      this.#keep("dueAt", text, DUE_AT_INVALID.replace("{zone}", this.zone));
      return false;
    }
    const changed = this.#edit((config) => ({ ...config, dueAt: instant }));
    this.#keep("dueAt", text);
    return changed;
  }

  get dynamic(): DynamicDeadline {
    return this.config?.dynamic ?? newDynamicDeadline();
  }

  #editDynamic(change: Partial<DynamicDeadline>): boolean {
    return this.#edit((config) => ({
      ...config,
      dynamic: { ...(config.dynamic ?? newDynamicDeadline()), ...change },
    }));
  }

  setSource(value: string): boolean {
    const source = DYNAMIC_SOURCES.find((candidate) => candidate === value);
    return source === undefined ? false : this.#editDynamic({ source });
  }

  setField(id: string): boolean {
    return this.#editDynamic({ fieldId: id.trim() });
  }

  setTimeField(id: string): boolean {
    return this.#editDynamic({ timeFieldId: id.trim() });
  }

  get ruleIdText(): string {
    return this.#text("ruleId", this.dynamic.ruleId);
  }

  typeRuleId(text: string): boolean {
    const changed = this.#editDynamic({ ruleId: text.trim() });
    this.#keep("ruleId", text);
    return changed;
  }

  setFormat(value: string): boolean {
    const format = value === "" ? "" : DYNAMIC_FORMATS.find((candidate) => candidate === value);
    return format === undefined ? false : this.#editDynamic({ format });
  }

  setDynamicUnit(value: string): boolean {
    const unit = value === "" ? "" : unitOf(value);
    return unit === undefined ? false : this.#editDynamic({ unit });
  }

  get timezoneText(): string {
    return this.#text("timezone", this.dynamic.timezone);
  }

  typeTimezone(text: string): boolean {
    const changed = this.#editDynamic({ timezone: text.trim() });
    this.#keep("timezone", text);
    return changed;
  }

  setOnMissing(value: string): boolean {
    const choice: OnMissing | undefined = ON_MISSING_CHOICES.find((candidate) => candidate === value);
    return choice === undefined ? false : this.#editDynamic({ onMissing: choice });
  }

  get onMissingHint(): string {
    return ON_MISSING_HINTS[this.dynamic.onMissing];
  }

  get fieldOptions(): Option[] {
    return fieldChoices(this.fields, this.dynamic.fieldId);
  }

  get timeFieldOptions(): Option[] {
    return fieldChoices(this.fields, this.dynamic.timeFieldId, "time");
  }

  // -- Calendar --

  get calendarOptions(): Option[] {
    return calendarChoices(this.calendars.options, this.config?.calendarId ?? "");
  }

  setCalendar(id: string): boolean {
    return this.#edit((config) => ({ ...config, calendarId: id.trim() }));
  }

  get calendarIdText(): string {
    return this.#text("calendarId", this.config?.calendarId ?? "");
  }

  typeCalendarId(text: string): boolean {
    const changed = this.setCalendar(text);
    this.#keep("calendarId", text);
    return changed;
  }

  setPauseDuringOpinion(on: boolean): boolean {
    return this.#edit((config) => ({ ...config, pauseDuringOpinion: on }));
  }
}
