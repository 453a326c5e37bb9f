// A local date-time input ("YYYY-MM-DDTHH:mm") shows an instant on the wall clock of a zone, and the text
// typed back is read on that wall clock. The zone's offset depends on the instant being sought, so reading
// back never subtracts the offset of some nearby instant (an hour off around a daylight-saving change):
// it starts from the same fields in UTC and shifts the candidate by the difference between the wanted fields
// and the candidate's fields in the zone, keeping a result only when the fields match exactly. A time in a
// daylight-saving gap does not exist and yields nothing.

interface WallFields {
  readonly year: number;
  readonly month: number;
  readonly day: number;
  readonly hour: number;
  readonly minute: number;
  readonly second: number;
}

const MAX_SHIFTS = 4;

const formatters = new Map<string, Intl.DateTimeFormat>();

/** One formatter per zone; null when the platform does not know the zone. */
function fieldFormatter(zone: string): Intl.DateTimeFormat | null {
  const known = formatters.get(zone);
  if (known !== undefined) return known;
  let formatter: Intl.DateTimeFormat;
  try {
    formatter = new Intl.DateTimeFormat("en-CA", {
      timeZone: zone,
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
      hourCycle: "h23",
    });
  } catch {
    return null;
  }
  formatters.set(zone, formatter);
  return formatter;
}

function fieldsIn(formatter: Intl.DateTimeFormat, epochMs: number): WallFields {
  const parts = formatter.formatToParts(new Date(epochMs));
  const part = (type: Intl.DateTimeFormatPartTypes): number =>
    Number(parts.find((candidate) => candidate.type === type)?.value ?? "NaN");
  return {
    year: part("year"),
    month: part("month"),
    day: part("day"),
    hour: part("hour"),
    minute: part("minute"),
    second: part("second"),
  };
}

/** The fields read as if they were UTC, in milliseconds since the epoch (years below 100 stay as they are). */
function utcOfFields(fields: WallFields): number {
  const date = new Date(0);
  date.setUTCFullYear(fields.year, fields.month - 1, fields.day);
  date.setUTCHours(fields.hour, fields.minute, fields.second, 0);
  return date.getTime();
}

function pad(value: number, width = 2): string {
  return String(value).padStart(width, "0");
}

const LOCAL_PATTERN = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/;

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31] as const;

function daysInMonth(year: number, month: number): number {
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  return month === 2 && leap ? 29 : (MONTH_DAYS[month - 1] ?? 0);
}

/** "YYYY-MM-DDTHH:MM[:SS]" with a real date and a clock time of 00:00:00–23:59:59; else null. */
function readLocalText(text: string): WallFields | null {
  const match = LOCAL_PATTERN.exec(text);
  if (match === null) return null;
  const [year, month, day, hour, minute] = match.slice(1, 6).map(Number) as [
    number,
    number,
    number,
    number,
    number,
  ];
  const second = match[6] === undefined ? 0 : Number(match[6]);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  if (hour > 23 || minute > 59 || second > 59) return null;
  return { year, month, day, hour, minute, second };
}

function sameFields(left: WallFields, right: WallFields): boolean {
  return (
    left.year === right.year &&
    left.month === right.month &&
    left.day === right.day &&
    left.hour === right.hour &&
    left.minute === right.minute &&
    left.second === right.second
  );
}

/**
 * The instant a wall-clock text names in the zone, as an ISO text in UTC ("2027-01-04T13:00:00Z"); null for
 * an unreadable text, an unknown zone, and a time that the zone's clock skips.
 */
export function instantOfWallClock(zone: string, text: string): string | null {
  const wanted = readLocalText(text.trim());
  const formatter = fieldFormatter(zone);
  if (wanted === null || formatter === null) return null;
  const target = utcOfFields(wanted);
  let candidate = target;
  for (let shift = 0; shift <= MAX_SHIFTS; shift += 1) {
    const got = fieldsIn(formatter, candidate);
    if (sameFields(got, wanted)) {
      return new Date(candidate).toISOString().replace(/\.\d{3}Z$/, "Z");
    }
    if (shift === MAX_SHIFTS) break;
    const difference = target - utcOfFields(got);
    if (!Number.isFinite(difference)) return null;
    candidate += difference;
  }
  return null;
}

/** An instant as a local date-time input shows it in the zone ("YYYY-MM-DDTHH:mm"); "" when unreadable. */
export function wallClockInputText(zone: string, instant: string | null | undefined): string {
  if (typeof instant !== "string" || instant.trim() === "") return "";
  const epochMs = new Date(instant.trim()).getTime();
  const formatter = fieldFormatter(zone);
  if (Number.isNaN(epochMs) || formatter === null) return "";
  const fields = fieldsIn(formatter, epochMs);
  if (Object.values(fields).some((value) => Number.isNaN(value))) return "";
  return `${pad(fields.year, 4)}-${pad(fields.month)}-${pad(fields.day)}T${pad(fields.hour)}:${pad(fields.minute)}`;
}
