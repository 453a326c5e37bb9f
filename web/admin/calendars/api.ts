// The calendars' calls: the paged list (through the screen's PagedList), writes of a calendar and the
// reading and replacing of its holidays.

import { type ApiRequestOptions, apiRequest, listOf, recordOf } from "../../core";
import {
  IDEMPOTENCY_HEADER,
  type IdempotencyKeeper,
  type RequestFunction,
  canonicalText,
  normalizePaginator,
  pageCount,
} from "../../kit/logic";
import {
  type Calendar,
  type CalendarBody,
  type Holiday,
  type HolidayItem,
  normalizeCalendar,
  normalizeHoliday,
} from "./model";

export const CALENDARS_RESOURCE = "calendars";

function calendarPath(id: string): string {
  return `/${CALENDARS_RESOURCE}/${encodeURIComponent(id)}`;
}

/** A write that may be retried carries its keeper's key for this body; the keeper forgets it on success. */
async function keptWrite(
  path: string,
  options: ApiRequestOptions & { body: unknown },
  keeper: IdempotencyKeeper | undefined,
  request: RequestFunction,
): Promise<unknown> {
  const sent: ApiRequestOptions = { ...options };
  if (keeper !== undefined) {
    sent.headers = { [IDEMPOTENCY_HEADER]: keeper.begin(canonicalText(options.body)).key };
  }
  const answer = await request(path, sent);
  keeper?.finish();
  return answer;
}

export async function createCalendar(
  body: CalendarBody,
  keeper?: IdempotencyKeeper,
  request: RequestFunction = apiRequest,
): Promise<Calendar> {
  return normalizeCalendar(
    await keptWrite(`/${CALENDARS_RESOURCE}`, { method: "POST", body }, keeper, request),
  );
}

export async function updateCalendar(
  id: string,
  body: CalendarBody,
  keeper?: IdempotencyKeeper,
  request: RequestFunction = apiRequest,
): Promise<Calendar> {
  return normalizeCalendar(await keptWrite(calendarPath(id), { method: "PUT", body }, keeper, request));
}

/** Every holiday of the calendar: page 1 with the paginator, then the other pages together. */
export async function listAllHolidays(
  id: string,
  signal?: AbortSignal,
  request: RequestFunction = apiRequest,
): Promise<Holiday[]> {
  const path = `${calendarPath(id)}/holidays`;
  const shared: ApiRequestOptions = signal === undefined ? {} : { signal };
  const [first, paginator] = await Promise.all([
    request(path, { ...shared, query: { page: 1 } }),
    request(`${path}/paginator`, shared),
  ]);
  const pages = pageCount(normalizePaginator(paginator));
  const rest = await Promise.all(
    Array.from({ length: pages - 1 }, (_, index) => request(path, { ...shared, query: { page: index + 2 } })),
  );
  // A holiday that moved between pages while they were read is listed once.
  const holidays = new Map<string, Holiday>();
  for (const answer of [first, ...rest]) {
    for (const item of Array.isArray(answer) ? answer : []) {
      const holiday = normalizeHoliday(item);
      const key = holiday.id === "" ? `${holiday.date}|${holiday.name}` : holiday.id;
      if (!holidays.has(key)) holidays.set(key, holiday);
    }
  }
  return [...holidays.values()];
}

/** Replaces the whole list at once: the server keeps all of it or, on any refusal, none of it. */
export async function replaceHolidays(
  id: string,
  body: { holidays: HolidayItem[] },
  keeper?: IdempotencyKeeper,
  request: RequestFunction = apiRequest,
): Promise<Holiday[]> {
  const answer = await keptWrite(`${calendarPath(id)}/holidays`, { method: "PUT", body }, keeper, request);
  return listOf(recordOf(answer)["holidays"]).map(normalizeHoliday);
}
