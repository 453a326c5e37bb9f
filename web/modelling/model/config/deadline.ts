// The deadline of a human task (`config.deadline`): how the due date of each task it creates is computed, the
// form it is written back in, and the early checks shown beside the section's fields. The server computes the
// due dates and has the last word on validity.

import { isRecord, recordOf, textOf } from "../read";
import type { ElementConfig } from "../types";
import { type ValidationIssue, isDeadlineIssue } from "../validation";
import { type ConfigPatch, configOf } from "./shared";

export const DEADLINE_TYPES = ["fixed_duration", "fixed_date", "dynamic"] as const;
export type DeadlineType = (typeof DEADLINE_TYPES)[number];

export const DEADLINE_TYPE_LABELS: Readonly<Record<DeadlineType, string>> = {
  fixed_duration: "Duração fixa",
  fixed_date: "Data fixa",
  dynamic: "Dinâmico",
};

export const DEADLINE_UNITS = ["minute", "hour", "day", "week"] as const;
export type DeadlineUnit = (typeof DEADLINE_UNITS)[number];

export const DEADLINE_UNIT_LABELS: Readonly<Record<DeadlineUnit, string>> = {
  minute: "Minutos",
  hour: "Horas",
  day: "Dias",
  week: "Semanas",
};

const UNIT_ALIASES: ReadonlyMap<string, DeadlineUnit> = new Map([
  ...(["minute", "minutes", "min", "m"] as const).map((alias) => [alias, "minute"] as const),
  ...(["hour", "hours", "hr", "h"] as const).map((alias) => [alias, "hour"] as const),
  ...(["day", "days", "d"] as const).map((alias) => [alias, "day"] as const),
  ...(["week", "weeks", "w"] as const).map((alias) => [alias, "week"] as const),
]);

export const DYNAMIC_SOURCES = ["form", "rule"] as const;
export type DynamicSource = (typeof DYNAMIC_SOURCES)[number];

export const DYNAMIC_SOURCE_LABELS: Readonly<Record<DynamicSource, string>> = {
  form: "Campo do formulário",
  rule: "Resultado de regra",
};

export const DYNAMIC_FORMATS = ["duration", "date", "datetime"] as const;
export type DynamicFormat = (typeof DYNAMIC_FORMATS)[number];

export const DYNAMIC_FORMAT_LABELS: Readonly<Record<DynamicFormat, string>> = {
  duration: "Duração",
  date: "Data",
  datetime: "Data e hora",
};

export const ON_MISSING_CHOICES = ["use_previous", "no_deadline", "fail_task"] as const;
export type OnMissing = (typeof ON_MISSING_CHOICES)[number];

export const ON_MISSING_LABELS: Readonly<Record<OnMissing, string>> = {
  use_previous: "Manter o prazo anterior",
  no_deadline: "Deixar sem prazo",
  fail_task: "Marcar a tarefa com problema",
};

export const ON_MISSING_HINTS: Readonly<Record<OnMissing, string>> = {
  use_previous: "Usa o último prazo conhecido.",
  no_deadline: "A tarefa fica sem vencimento.",
  fail_task: "A pendência exige o monitor.",
};

export interface DeadlineDuration {
  value: number;
  unit: DeadlineUnit;
  businessTime: boolean;
}

export interface DynamicDeadline {
  source: DynamicSource;
  fieldId: string;
  timeFieldId: string;
  ruleId: string;
  /** "" is automatic: derived from the field's type. */
  format: DynamicFormat | "";
  /** "" is automatic. */
  unit: DeadlineUnit | "";
  timezone: string;
  onMissing: OnMissing;
}

export interface DeadlineConfig {
  type: DeadlineType;
  duration?: DeadlineDuration;
  /** An ISO instant, for `fixed_date`. */
  dueAt: string;
  /** "" is the organisation's default calendar. */
  calendarId: string;
  dynamic?: DynamicDeadline;
  pauseDuringOpinion: boolean;
}

function loweredText(value: unknown): string {
  return textOf(value).trim().toLowerCase();
}

function trimmedText(value: unknown): string {
  return textOf(value).trim();
}

export function readDeadlineType(value: unknown): DeadlineType {
  const text = loweredText(value);
  if (text === "dynamic") return "dynamic";
  if (text === "fixed_date" || text === "date" || text === "datetime") return "fixed_date";
  return "fixed_duration";
}

/** A unit by any of its names, compared lower-cased; undefined for any other text. */
export function unitOf(value: unknown): DeadlineUnit | undefined {
  return UNIT_ALIASES.get(loweredText(value));
}

/** A number as it is; a text with a decimal point or comma as the number it spells; anything else 0. */
export function durationValueOf(value: unknown): number {
  if (typeof value === "number") return Number.isFinite(value) ? value : 0;
  if (typeof value !== "string") return 0;
  const text = value.trim().replace(",", ".");
  if (!/^[-+]?(\d+(\.\d*)?|\.\d+)$/.test(text)) return 0;
  const number = Number(text);
  return Number.isFinite(number) ? number : 0;
}

function hasKeys(value: unknown): value is Record<string, unknown> {
  return isRecord(value) && Object.keys(value).length > 0;
}

function readDuration(value: unknown): DeadlineDuration | undefined {
  if (!hasKeys(value)) return undefined;
  return {
    value: durationValueOf(value["value"]),
    unit: unitOf(value["unit"]) ?? "day",
    businessTime: value["businessTime"] === true,
  };
}

function readDynamicSource(value: unknown): DynamicSource {
  const text = loweredText(value);
  return text === "rule" || text === "rule_result" || text === "ruleresult" ? "rule" : "form";
}

function readFormat(value: unknown): DynamicFormat | "" {
  const text = loweredText(value);
  return (DYNAMIC_FORMATS as readonly string[]).includes(text) ? (text as DynamicFormat) : "";
}

function readOnMissing(value: unknown): OnMissing {
  const text = loweredText(value);
  return text === "no_deadline" || text === "fail_task" ? text : "use_previous";
}

function readDynamic(value: unknown): DynamicDeadline | undefined {
  if (!hasKeys(value)) return undefined;
  return {
    source: readDynamicSource(value["source"]),
    fieldId: trimmedText(value["fieldId"]),
    timeFieldId: trimmedText(value["timeFieldId"]),
    ruleId: trimmedText(value["ruleId"]),
    format: readFormat(value["format"]),
    unit: unitOf(value["unit"]) ?? "",
    timezone: trimmedText(value["timezone"]),
    onMissing: readOnMissing(value["onMissing"]),
  };
}

/** The stored deadline as the section shows it; null when the task has none. */
export function readDeadline(value: unknown): DeadlineConfig | null {
  if (value === undefined || value === null) return null;
  const source = recordOf(value);
  const config: DeadlineConfig = {
    type: readDeadlineType(source["type"]),
    dueAt: trimmedText(source["dueAt"]),
    calendarId: trimmedText(source["calendarId"]),
    pauseDuringOpinion: source["pauseDuringOpinion"] === true,
  };
  const duration = readDuration(source["duration"]);
  if (duration !== undefined) config.duration = duration;
  const dynamic = readDynamic(source["dynamic"]);
  if (dynamic !== undefined) config.dynamic = dynamic;
  return config;
}

export function readElementDeadline(config: ElementConfig | undefined): DeadlineConfig | null {
  return readDeadline(configOf(config)["deadline"]);
}

export interface WrittenDeadline {
  type: DeadlineType;
  dueAt: string;
  calendarId: string;
  pauseDuringOpinion: boolean;
  duration?: DeadlineDuration;
  dynamic?: DynamicDeadline;
}

/** The stored form: the duration only for a fixed duration, the dynamic data only for a dynamic deadline. */
export function writeDeadline(config: DeadlineConfig): WrittenDeadline {
  const written: WrittenDeadline = {
    type: config.type,
    dueAt: config.dueAt.trim(),
    calendarId: config.calendarId.trim(),
    pauseDuringOpinion: config.pauseDuringOpinion,
  };
  if (config.type === "fixed_duration" && config.duration !== undefined) {
    const { value, unit, businessTime } = config.duration;
    written.duration = { value, unit, businessTime };
  }
  if (config.type === "dynamic" && config.dynamic !== undefined) {
    const dynamic = config.dynamic;
    written.dynamic = {
      source: dynamic.source,
      fieldId: dynamic.fieldId.trim(),
      timeFieldId: dynamic.timeFieldId.trim(),
      ruleId: dynamic.ruleId.trim(),
      format: dynamic.format,
      unit: dynamic.unit,
      timezone: dynamic.timezone.trim(),
      onMissing: dynamic.onMissing,
    };
  }
  return written;
}

/** The patch that stores a deadline; null removes the `deadline` key. */
export function deadlinePatch(config: DeadlineConfig | null): ConfigPatch {
  return { deadline: config === null ? undefined : writeDeadline(config) };
}

/** "Definir prazo para esta tarefa" ticked: one calendar day. */
export function newDeadline(): DeadlineConfig {
  return {
    type: "fixed_duration",
    duration: { value: 1, unit: "day", businessTime: false },
    dueAt: "",
    calendarId: "",
    pauseDuringOpinion: false,
  };
}

export function newDynamicDeadline(): DynamicDeadline {
  return {
    source: "form",
    fieldId: "",
    timeFieldId: "",
    ruleId: "",
    format: "",
    unit: "",
    timezone: "",
    onMissing: "use_previous",
  };
}

/** Another type keeps what the config has and fills what the new type needs and lacks. */
export function withDeadlineType(config: DeadlineConfig, type: DeadlineType): DeadlineConfig {
  const next: DeadlineConfig = { ...config, type };
  if (type === "fixed_duration" && next.duration === undefined) {
    next.duration = { value: 1, unit: "day", businessTime: false };
  }
  if (type === "dynamic" && next.dynamic === undefined) {
    next.dynamic = newDynamicDeadline();
  }
  return next;
}

// ---- Early checks ----

/** A notice about the deadline: the section's own checks and the server's issues share this shape. */
export interface DeadlineNotice {
  readonly code: string;
  readonly message: string;
  readonly blocking: boolean;
}

/** What the checks need of a form field. */
export interface DeadlineFormField {
  readonly id: string;
  readonly type: string;
}

export const DEADLINE_MISSING_CONFIG: DeadlineNotice = Object.freeze({
  code: "deadline_missing_config",
  message: "A tarefa não define prazo. As tarefas criadas não terão vencimento.",
  blocking: false,
});

const DURATION_FIELD_TYPES = ["number", "money", "text"] as const;
const DATE_FIELD_TYPES = ["date"] as const;

/** The field types each format reads. */
export const FORMAT_FIELD_TYPES: Readonly<Record<DynamicFormat, readonly string[]>> = {
  duration: DURATION_FIELD_TYPES,
  date: DATE_FIELD_TYPES,
  datetime: DATE_FIELD_TYPES,
};

/** The format an automatic deadline reads a field with; undefined when the field's type has none. */
export function automaticFormat(fieldType: string, hasTimeField: boolean): DynamicFormat | undefined {
  if ((DURATION_FIELD_TYPES as readonly string[]).includes(fieldType)) return "duration";
  if (fieldType === "date") return hasTimeField ? "datetime" : "date";
  return undefined;
}

function blocking(code: string, message: string): DeadlineNotice {
  return { code, message, blocking: true };
}

const SOURCE_INVALID = blocking("deadline_source_invalid", "Informe a origem do prazo dinâmico.");
const FORMAT_UNKNOWN = blocking(
  "deadline_format_invalid",
  "O formato dinâmico deve ser duration, date ou datetime.",
);
const RULE_MISSING = blocking(
  "deadline_rule_missing",
  "Informe a tarefa de regra que fornece o prazo dinâmico.",
);
const RULE_WITH_TIME_FIELD = blocking(
  "deadline_format_invalid",
  "O campo de hora só é aceito em um prazo lido do formulário.",
);
const FIELD_MISSING = blocking(
  "deadline_field_missing",
  "O campo dinâmico do prazo não existe no formulário da versão.",
);
const NO_AUTOMATIC_FORMAT = blocking(
  "deadline_field_type_invalid",
  "O campo do prazo deve ser number, money ou text (duração) ou date (data e hora).",
);
const UNIT_MISSING = blocking("deadline_format_invalid", "Informe a unidade do prazo dinâmico de duração.");
const TIME_FIELD_FORMAT = blocking(
  "deadline_format_invalid",
  "O campo de hora só é aceito em um prazo dinâmico no formato datetime.",
);
const TIME_FIELD_MISSING = blocking(
  "deadline_field_missing",
  "O campo de hora do prazo não existe no formulário da versão.",
);
const TIME_FIELD_TYPE = blocking(
  "deadline_field_type_invalid",
  "O campo de hora do prazo deve ser do tipo time.",
);
const FIXED_WITHOUT_VALUE = blocking(
  "deadline_invalid_config",
  "Informe dueAt ou duration para um prazo fixo.",
);
const DURATION_NOT_POSITIVE = blocking("deadline_invalid_config", "A duração deve ser positiva.");
const UNIT_UNSUPPORTED = blocking("deadline_invalid_config", "Unidade de duração não suportada.");

function fieldTypeForFormat(format: DynamicFormat): DeadlineNotice {
  return blocking(
    "deadline_field_type_invalid",
    `O campo do prazo deve ser do tipo ${FORMAT_FIELD_TYPES[format].join(" ou ")} para o formato ${format}.`,
  );
}

function dynamicChecks(
  stored: Readonly<Record<string, unknown>>,
  dynamic: DynamicDeadline | undefined,
  fields: readonly DeadlineFormField[],
): DeadlineNotice[] {
  const storedDynamic = recordOf(stored["dynamic"]);
  if (dynamic === undefined || trimmedText(storedDynamic["source"]) === "") {
    return [SOURCE_INVALID];
  }
  const found: DeadlineNotice[] = [];
  // The reader takes an unknown format for automatic; the stored text still says what was asked for.
  if (loweredText(storedDynamic["format"]) !== "" && dynamic.format === "") {
    found.push(FORMAT_UNKNOWN);
  }
  let format: DynamicFormat | undefined = dynamic.format === "" ? undefined : dynamic.format;
  if (dynamic.source === "rule") {
    if (dynamic.ruleId === "") found.push(RULE_MISSING);
    if (dynamic.timeFieldId !== "") found.push(RULE_WITH_TIME_FIELD);
  } else {
    const field = dynamic.fieldId === "" ? undefined : fields.find((entry) => entry.id === dynamic.fieldId);
    if (field === undefined) {
      found.push(FIELD_MISSING);
    } else if (format === undefined) {
      format = automaticFormat(field.type, dynamic.timeFieldId !== "");
      if (format === undefined) found.push(NO_AUTOMATIC_FORMAT);
    } else if (!FORMAT_FIELD_TYPES[format].includes(field.type)) {
      found.push(fieldTypeForFormat(format));
    }
  }
  if (format === "duration" && dynamic.unit === "") found.push(UNIT_MISSING);
  if (dynamic.source === "form" && dynamic.timeFieldId !== "") {
    if (format !== undefined && format !== "datetime") found.push(TIME_FIELD_FORMAT);
    const timeField = fields.find((entry) => entry.id === dynamic.timeFieldId);
    if (timeField === undefined) found.push(TIME_FIELD_MISSING);
    else if (timeField.type !== "time") found.push(TIME_FIELD_TYPE);
  }
  return found;
}

/**
 * The section's own checks of a stored deadline, in the order they are listed; all of them block. A task
 * without a deadline gets the one notice that it will create tasks without a due date.
 */
export function deadlineChecks(stored: unknown, fields: readonly DeadlineFormField[]): DeadlineNotice[] {
  const config = readDeadline(stored);
  if (config === null) return [DEADLINE_MISSING_CONFIG];
  const source = recordOf(stored);
  if (config.type === "dynamic") return dynamicChecks(source, config.dynamic, fields);
  if (config.type === "fixed_date") return config.dueAt === "" ? [FIXED_WITHOUT_VALUE] : [];
  const duration = config.duration;
  if (duration === undefined) return [FIXED_WITHOUT_VALUE];
  const found: DeadlineNotice[] = [];
  if (!Number.isFinite(duration.value) || duration.value <= 0) found.push(DURATION_NOT_POSITIVE);
  // The reader falls back to days for an unknown unit; the stored text is what the server will refuse.
  const storedUnit = recordOf(source["duration"])["unit"];
  const unitGiven = typeof storedUnit === "string" ? storedUnit.trim() !== "" : storedUnit != null;
  if (unitGiven && unitOf(storedUnit) === undefined) {
    found.push(UNIT_UNSUPPORTED);
  }
  return found;
}

/**
 * What the section's alert lists: its own checks first, then the server's deadline issues of the element
 * (blocking ones as blocking), without repeating an issue the checks already name.
 */
export function deadlineNotices(
  own: readonly DeadlineNotice[],
  elementIssues: readonly ValidationIssue[],
): DeadlineNotice[] {
  const notices = [...own];
  for (const issue of elementIssues) {
    if (!isDeadlineIssue(issue)) continue;
    const notice = { code: issue.code, message: issue.message, blocking: issue.severity === "blocking" };
    if (!notices.some((known) => known.code === notice.code && known.message === notice.message)) {
      notices.push(notice);
    }
  }
  return notices;
}
