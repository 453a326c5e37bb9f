import { describe, expect, it } from "vitest";
import { type ApiRequestOptions, ApiError } from "../../core";
import { toasts } from "../../kit/logic";
import { CalendarsScreen, calendarQuery } from "./calendars.svelte";
import { CALENDAR_IN_USE_MESSAGE, type CalendarDraft, normalizeCalendar } from "./model";

interface Call {
  method: string;
  path: string;
  query?: unknown;
  body?: unknown;
  key?: string;
}

const comercial = normalizeCalendar({
  id: "cal-1",
  name: "Comercial",
  timezone: "America/Sao_Paulo",
  workdays: [{ weekday: 1, periods: [{ start: "09:00", end: "18:00" }] }],
  isDefault: true,
  revision: 2,
});

const holidayRows = (from: number, count: number) =>
  Array.from({ length: count }, (_, i) => ({
    id: `h${String(from + i)}`,
    date: `2027-01-${String(from + i).padStart(2, "0")}`,
    name: `Feriado ${String(from + i)}`,
    recurring: false,
  }));

// A fixed answer, or a function of the call.
type Answer = unknown;

/** Fills in a holiday row of the draft that the test has just added. */
function fillHoliday(
  draft: CalendarDraft,
  index: number,
  values: { date: string; name: string; recurring?: boolean },
) {
  const row = draft.holidays[index];
  if (row === undefined) throw new Error(`no holiday row ${String(index)}`);
  Object.assign(row, values);
}

/** A fake server: the first route whose "METHOD path" matches answers (a function may throw); every call is kept. */
function fakeServer(routes: [string, Answer][]) {
  const calls: Call[] = [];
  const request = (path: string, options: ApiRequestOptions): Promise<unknown> => {
    const headers = (options.headers ?? {}) as Record<string, string>;
    const call: Call = { method: options.method ?? "GET", path };
    if (options.query !== undefined) call.query = options.query;
    if (options.body !== undefined) call.body = options.body;
    if (headers["Idempotency-Key"] !== undefined) call.key = headers["Idempotency-Key"];
    calls.push(call);
    const route = routes.find(([pattern]) => pattern === `${call.method} ${path}`);
    if (route === undefined) {
      return Promise.reject(new Error(`unexpected ${call.method} ${path}`));
    }
    try {
      const [, answer] = route;
      return Promise.resolve(typeof answer === "function" ? (answer as (c: Call) => unknown)(call) : answer);
    } catch (error) {
      return Promise.reject(error instanceof Error ? error : new Error(String(error)));
    }
  };
  const writes = () => calls.filter((call) => call.method !== "GET");
  return { request, calls, writes };
}

const fieldsError = (fields: Record<string, string>) =>
  new ApiError({
    status: 400,
    code: "invalid_fields",
    message: "Dados inválidos.",
    fields,
    rawPayload: null,
  });

async function openEditing(routes: [string, Answer][]) {
  const server = fakeServer([
    ["GET /calendars/cal-1/holidays/paginator", { total: 2, pages: 1, perPage: 12 }],
    ["GET /calendars/cal-1/holidays", holidayRows(1, 2)],
    ...routes,
  ]);
  const screen = new CalendarsScreen(server.request, () => true);
  await screen.showDialog(comercial);
  return { screen, ...server };
}

describe("calendarQuery", () => {
  it.each([
    [
      { q: "  Com ", active: "true" },
      { q: "Com", active: "true" },
    ],
    [{ q: " ", active: "talvez" }, {}],
  ])("%j is sent as %j", (filters, query) => {
    expect(calendarQuery(filters)).toEqual(query);
  });
});

describe("the calendar dialog", () => {
  it("reads every page of holidays: page 1 with the paginator, then the rest", async () => {
    const server = fakeServer([
      ["GET /calendars/cal-1/holidays/paginator", { total: 27, pages: 3, perPage: 12 }],
      [
        "GET /calendars/cal-1/holidays",
        (call: Call) => {
          const page = (call.query as { page: number }).page;
          return holidayRows((page - 1) * 12 + 1, page === 3 ? 3 : 12);
        },
      ],
    ]);
    const screen = new CalendarsScreen(server.request, () => true);
    const loaded = screen.showDialog(comercial);
    expect(screen.holidaysStatus).toBe("loading");
    await loaded;
    expect(server.calls.map((call) => [call.path, call.query])).toEqual([
      ["/calendars/cal-1/holidays", { page: 1 }],
      ["/calendars/cal-1/holidays/paginator", undefined],
      ["/calendars/cal-1/holidays", { page: 2 }],
      ["/calendars/cal-1/holidays", { page: 3 }],
    ]);
    expect([screen.holidaysStatus, screen.draft.holidays.length, screen.draft.holidays.at(-1)?.id]).toEqual([
      "ready",
      27,
      "h27",
    ]);
  });

  it("saves the calendar, then the whole holiday list in one call, each with its key", async () => {
    const { screen, writes } = await openEditing([
      ["PUT /calendars/cal-1", { ...comercial, name: "Comercial SP", revision: 3 }],
      [
        "PUT /calendars/cal-1/holidays",
        (call: Call) => ({ ...comercial, holidays: (call.body as { holidays: unknown[] }).holidays }),
      ],
    ]);
    screen.draft.name = " Comercial SP ";
    screen.removeHoliday(0);
    screen.addHoliday();
    fillHoliday(screen.draft, 1, { date: "2027-12-25", name: "Natal", recurring: true });
    await screen.submit();

    expect(writes().map((call) => [call.method, call.path, call.body])).toEqual([
      [
        "PUT",
        "/calendars/cal-1",
        {
          name: "Comercial SP",
          timezone: "America/Sao_Paulo",
          workdays: [{ weekday: 1, periods: [{ start: "09:00", end: "18:00" }] }],
          active: true,
        },
      ],
      [
        "PUT",
        "/calendars/cal-1/holidays",
        {
          holidays: [
            { date: "2027-01-02", name: "Feriado 2", recurring: false },
            { date: "2027-12-25", name: "Natal", recurring: true },
          ],
        },
      ],
    ]);
    expect(writes().every((call) => typeof call.key === "string" && call.key !== "")).toBe(true);
    expect([screen.dialogOpen, toasts.current?.text]).toEqual([false, "Calendário atualizado"]);
  });

  it("leaves the holidays alone when they did not change or could not be read", async () => {
    const unchanged = await openEditing([["PUT /calendars/cal-1", comercial]]);
    await unchanged.screen.submit();
    expect(unchanged.writes().map((call) => call.path)).toEqual(["/calendars/cal-1"]);

    const server = fakeServer([
      [
        "GET /calendars/cal-1/holidays/paginator",
        () => {
          throw new TypeError("rede");
        },
      ],
      ["GET /calendars/cal-1/holidays", []],
      ["PUT /calendars/cal-1", comercial],
    ]);
    const screen = new CalendarsScreen(server.request, () => true);
    await screen.showDialog(comercial);
    expect(screen.holidaysStatus).toBe("failed");
    await screen.submit();
    expect(server.writes().map((call) => call.path)).toEqual(["/calendars/cal-1"]);
  });

  it("puts the server's refusal of a holiday on its row and keeps the dialog open", async () => {
    const { screen } = await openEditing([
      ["PUT /calendars/cal-1", comercial],
      [
        "PUT /calendars/cal-1/holidays",
        () => {
          throw fieldsError({ "holidays[2].date": "Já existe um feriado nesta data do calendário." });
        },
      ],
    ]);
    // Row 2 is blank and not sent, so the server's third item is the dialog's fourth row.
    screen.addHoliday();
    screen.addHoliday();
    fillHoliday(screen.draft, 3, { date: "2027-03-01", name: "Aniversário" });
    await screen.submit();
    expect([screen.dialogOpen, screen.message, screen.errors]).toEqual([
      true,
      "Confira os campos destacados.",
      { "holidays[3].date": "Já existe um feriado nesta data do calendário." },
    ]);
  });

  it("after creating a calendar whose holidays are refused, trying again updates it instead of creating another", async () => {
    let refuse = true;
    const created = { ...comercial, id: "cal-9", name: "Plantão", isDefault: false };
    const server = fakeServer([
      ["POST /calendars", created],
      ["PUT /calendars/cal-9", created],
      [
        "PUT /calendars/cal-9/holidays",
        (call: Call) => {
          if (refuse) throw new TypeError("rede");
          return { ...created, holidays: (call.body as { holidays: unknown[] }).holidays };
        },
      ],
      ["GET /calendars", [created]],
      ["GET /calendars/paginator", { total: 1, pages: 1 }],
    ]);
    const screen = new CalendarsScreen(server.request, () => true);
    void screen.showDialog(null);
    screen.draft.name = "Plantão";
    screen.setWeekday(6, true);
    screen.addHoliday();
    fillHoliday(screen.draft, 0, { date: "2027-12-25", name: "Natal", recurring: true });
    await screen.submit();
    expect([screen.dialogOpen, screen.message, screen.editing?.id]).toEqual([
      true,
      "Não foi possível salvar agora. Tente de novo.",
      "cal-9",
    ]);

    refuse = false;
    await screen.submit();
    expect(server.writes().map((call) => `${call.method} ${call.path}`)).toEqual([
      "POST /calendars",
      "PUT /calendars/cal-9/holidays",
      "PUT /calendars/cal-9",
      "PUT /calendars/cal-9/holidays",
    ]);
    const [first, , , again] = server.writes();
    expect(first?.body).toMatchObject({
      workdays: [{ weekday: 6, periods: [{ start: "09:00", end: "18:00" }] }],
    });
    // The same list again: the retry carries the first attempt's key.
    expect(again?.key).toBe(server.writes()[1]?.key);
    expect([screen.dialogOpen, toasts.current?.text]).toEqual([false, "Calendário criado"]);
  });

  it("stops on its own checks without calling the server", async () => {
    const { screen, writes } = await openEditing([]);
    screen.draft.name = "";
    screen.setWeekday(2, true);
    screen.addPeriod(1);
    screen.draft.workdays[1]?.periods.splice(1, 1, { start: "11:00", end: "19:00" });
    await screen.submit();
    expect(writes()).toEqual([]);
    expect([screen.message, screen.errors]).toEqual([
      "Confira os campos destacados.",
      {
        name: "Informe o nome do calendário.",
        "workdays[1].periods[1]": "O período sobrepõe outro período do mesmo dia.",
      },
    ]);
  });

  it("adds at most six periods to a day", () => {
    const screen = new CalendarsScreen(fakeServer([]).request, () => true);
    void screen.showDialog(null);
    screen.setWeekday(1, true);
    for (let i = 0; i < 8; i += 1) screen.addPeriod(0);
    expect(screen.draft.workdays[0]?.periods).toHaveLength(6);
  });

  it.each([
    ["the dialog", "save"],
    ["the activation question", "activation"],
  ])("the default calendar's refusal to be inactivated shows in %s", async (_case, where) => {
    const refusal = new ApiError({
      status: 409,
      code: "calendar_in_use",
      message: "Este é o calendário padrão da organização e não pode ser desativado.",
      rawPayload: null,
    });
    const { screen, writes } = await openEditing([
      [
        "PUT /calendars/cal-1",
        () => {
          throw refusal;
        },
      ],
    ]);
    if (where === "save") {
      screen.draft.active = false;
      await screen.submit();
      expect([screen.dialogOpen, screen.message]).toEqual([true, CALENDAR_IN_USE_MESSAGE]);
    } else {
      screen.activation.ask(comercial);
      await screen.activation.confirm();
      expect([screen.activation.inactivating, screen.activation.failure]).toEqual([
        comercial,
        CALENDAR_IN_USE_MESSAGE,
      ]);
    }
    expect(writes()[0]?.body).toMatchObject({ name: "Comercial", active: false });
  });
});
