// The organisation's display formats (time zone, date, time, number and money), one store for the page, and
// the two rules that turn an instant or an amount into text with them.

import { apiRequest } from "./api";
import { permissions } from "./permissions.svelte";
import { organizationIdOf, session } from "./session.svelte";
import { recordOf } from "./read";

export const DATE_FORMATS = ["dd/MM/yyyy", "MM/dd/yyyy", "yyyy-MM-dd", "dd-MM-yyyy"] as const;
export const TIME_FORMATS = ["HH:mm", "hh:mm a"] as const;
export const NUMBER_FORMATS = ["1.234,56", "1,234.56", "1234.56", "1234,56"] as const;

export type DateFormat = (typeof DATE_FORMATS)[number];
export type TimeFormat = (typeof TIME_FORMATS)[number];
export type NumberFormat = (typeof NUMBER_FORMATS)[number];

export interface OrganizationFormatSettings {
  readonly timezone: string;
  readonly locale: string;
  readonly dateFormat: DateFormat;
  readonly timeFormat: TimeFormat;
  readonly numberFormat: NumberFormat;
  readonly currency: string;
}

export const DEFAULT_FORMAT_SETTINGS: OrganizationFormatSettings = {
  timezone: "America/Sao_Paulo",
  locale: "pt-BR",
  dateFormat: "dd/MM/yyyy",
  timeFormat: "HH:mm",
  numberFormat: "1.234,56",
  currency: "BRL",
};

const FALLBACK_LOCALE = "pt-BR";
const MAX_LOCALE_LENGTH = 20;

function oneOf<T extends string>(choices: readonly T[], value: unknown, fallback: T): T {
  return choices.find((choice) => choice === value) ?? fallback;
}

function isTimeZone(value: string): boolean {
  try {
    new Intl.DateTimeFormat("en-CA", { timeZone: value });
    return true;
  } catch {
    return false;
  }
}

function isLocale(value: string): boolean {
  try {
    Intl.getCanonicalLocales(value);
    return true;
  } catch {
    return false;
  }
}

function textMember(source: Record<string, unknown>, name: string): string {
  const value = source[name];
  return typeof value === "string" ? value.trim() : "";
}

/**
 * The six format fields of an organisation settings answer. Values the formatters could not use (an unknown
 * zone, a malformed language tag or currency) take the organisation defaults, so formatting never throws.
 */
export function normalizeFormatSettings(value: unknown): OrganizationFormatSettings {
  const source = recordOf(value);
  const timezone = textMember(source, "timezone");
  const locale = textMember(source, "locale");
  const currency = textMember(source, "currency");
  const defaults = DEFAULT_FORMAT_SETTINGS;
  return {
    timezone: timezone !== "" && isTimeZone(timezone) ? timezone : defaults.timezone,
    locale:
      locale !== "" && locale.length <= MAX_LOCALE_LENGTH && isLocale(locale) ? locale : defaults.locale,
    dateFormat: oneOf(DATE_FORMATS, source["dateFormat"], defaults.dateFormat),
    timeFormat: oneOf(TIME_FORMATS, source["timeFormat"], defaults.timeFormat),
    numberFormat: oneOf(NUMBER_FORMATS, source["numberFormat"], defaults.numberFormat),
    currency: /^[A-Z]{3}$/.test(currency) ? currency : defaults.currency,
  };
}

export type Instant = Date | string | number;

function toDate(instant: Instant): Date | null {
  const date = instant instanceof Date ? new Date(instant.getTime()) : new Date(instant);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** The instant in the organisation's zone, laid out by its date and time patterns; null for an invalid instant. */
export function orgDateTimeText(formats: OrganizationFormatSettings, instant: Instant): string | null {
  const date = toDate(instant);
  if (date === null) {
    return null;
  }
  const twelveHour = formats.timeFormat !== "HH:mm";
  const parts = new Intl.DateTimeFormat("en-CA", {
    timeZone: formats.timezone,
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    hourCycle: twelveHour ? "h12" : "h23",
  }).formatToParts(date);
  const part = (type: Intl.DateTimeFormatPartTypes): string =>
    parts.find((candidate) => candidate.type === type)?.value ?? "";

  const day = formats.dateFormat
    .replace("yyyy", part("year"))
    .replace("MM", part("month"))
    .replace("dd", part("day"));
  const hour = part("hour").padStart(2, "0");
  const minute = part("minute");
  // The "en-CA" day period reads "p.m."; the pattern shows it as "pm".
  const time = twelveHour
    ? `${hour}:${minute} ${part("dayPeriod").toLowerCase().replace(/[.\s]/g, "")}`
    : `${hour}:${minute}`;
  return `${day} ${time}`;
}

function localeCurrencyText(
  formats: OrganizationFormatSettings,
  amount: number,
  fractionDigits: number,
): string {
  const options: Intl.NumberFormatOptions = {
    style: "currency",
    currency: formats.currency,
    minimumFractionDigits: fractionDigits,
    maximumFractionDigits: fractionDigits,
  };
  try {
    return new Intl.NumberFormat(formats.locale || FALLBACK_LOCALE, options).format(amount);
  } catch {
    return new Intl.NumberFormat(FALLBACK_LOCALE, options).format(amount);
  }
}

// A "." or "," followed by exactly three digits and then another mark or the end separates thousands.
const GROUP_MARK = /[.,](?=\d{3}(?:[.,]|$))/g;

/** The amount as "{currency} {number}", the number laid out by the organisation's number pattern. */
/**
 * The amount in the organisation's currency and number pattern, with `fractionDigits` decimals (2 for
 * money; more for unit prices such as a price per thousand tokens, which two would round to zero).
 */
export function orgMoneyText(
  formats: OrganizationFormatSettings,
  amount: number,
  fractionDigits = 2,
): string {
  const localeText = localeCurrencyText(formats, amount, fractionDigits);
  const digits = localeText
    .replace(/[^\d.,-]/g, "")
    .replace(GROUP_MARK, "")
    .replace(/,/g, ".");
  const value = digits === "" ? Number.NaN : Number(digits);
  if (!Number.isFinite(value)) {
    return localeText;
  }
  const pattern = formats.numberFormat;
  const comma = pattern.indexOf(",");
  const point = pattern.indexOf(".");
  const commaDecimal = comma >= 0 && (point < 0 || comma > point);
  const grouped = commaDecimal ? point >= 0 : comma >= 0;
  const number = new Intl.NumberFormat(commaDecimal ? "de-DE" : "en-US", {
    minimumFractionDigits: fractionDigits,
    maximumFractionDigits: fractionDigits,
    useGrouping: grouped,
  }).format(value);
  return `${formats.currency} ${number}`;
}

/** What `load` needs from the rest of the page; replaced in tests. */
export interface OrganizationFormatsDeps {
  readonly signedIn: () => boolean;
  readonly organizationId: () => string | null;
  readonly isAdmin: () => boolean;
  readonly fetchSettings: () => Promise<unknown>;
}

const pageDeps: OrganizationFormatsDeps = {
  signedIn: () => session.isAuthenticated,
  organizationId: () => organizationIdOf(session.organization),
  isAdmin: () => permissions.hasOperation("admin"),
  fetchSettings: () => apiRequest("/organization/settings", { silentForbidden: true }),
};

export class OrganizationFormats {
  /** Null until an administrator's formats are loaded or applied; screens re-render when it changes. */
  current = $state.raw<OrganizationFormatSettings | null>(null);
  loaded = $state(false);
  loadedOrganizationId = $state<string | null>(null);

  readonly #deps: OrganizationFormatsDeps;
  // Only the latest load may write: an answer for an organisation left meanwhile is dropped.
  #sequence = 0;

  constructor(deps: OrganizationFormatsDeps = pageDeps) {
    this.#deps = deps;
  }

  async load(options: { readonly force?: boolean } = {}): Promise<void> {
    const deps = this.#deps;
    const organizationId = deps.signedIn() ? deps.organizationId() : null;
    if (organizationId === null || !deps.isAdmin()) {
      this.#sequence += 1;
      this.current = null;
      this.loaded = false;
      this.loadedOrganizationId = null;
      return;
    }
    if (this.loaded && this.loadedOrganizationId === organizationId && options.force !== true) {
      return;
    }
    this.#sequence += 1;
    const sequence = this.#sequence;
    this.loaded = true;
    this.loadedOrganizationId = organizationId;
    let settings: OrganizationFormatSettings | null;
    try {
      settings = normalizeFormatSettings(await deps.fetchSettings());
    } catch {
      settings = null;
    }
    if (sequence === this.#sequence) {
      this.current = settings;
    }
  }

  /** After the settings screen saved new formats: show them at once, without a reload. */
  apply(settings: OrganizationFormatSettings): void {
    this.#sequence += 1;
    this.current = normalizeFormatSettings(settings);
    this.loaded = true;
  }
}

export const organizationFormats = new OrganizationFormats();
