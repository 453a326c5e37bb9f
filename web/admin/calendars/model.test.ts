import { describe, expect, it } from "vitest";
import { ApiError } from "../../core";
import {
  type Calendar,
  type CalendarDraft,
  type Holiday,
  type HolidayDraft,
  type Workday,
  CALENDAR_IN_USE_MESSAGE,
  calendarBody,
  calendarDraft,
  calendarDraftErrors,
  calendarSaveFeedback,
  holidayFieldsOnRows,
  normalizeCalendar,
  normalizeHoliday,
  savePlan,
  setWeekday,
  workdaySummary,
  zoneOptions,
} from "./model";

const anyZone = () => true;
const office = [
  { start: "09:00", end: "12:00" },
  { start: "13:00", end: "18:00" },
];

function draft(patch: Partial<CalendarDraft> = {}): CalendarDraft {
  return {
    name: "Comercial",
    timezone: "America/Sao_Paulo",
    active: true,
    workdays: [],
    holidays: [],
    ...patch,
  };
}

function holiday(date: string, name = "Feriado", recurring = false, id = ""): HolidayDraft {
  return { id, date, name, recurring };
}

describe("normalizeCalendar and normalizeHoliday", () => {
  it("reads a full calendar and fills what is missing or of the wrong kind", () => {
    expect(
      normalizeCalendar({
        id: "cal-1",
        name: "Comercial",
        timezone: "America/Manaus",
        workdays: [{ weekday: 1, periods: [{ start: "09:00", end: "18:00" }] }, "x"],
        active: false,
        revision: 4,
        isDefault: true,
        extra: 1,
      }),
    ).toEqual({
      id: "cal-1",
      name: "Comercial",
      timezone: "America/Manaus",
      workdays: [{ weekday: 1, periods: [{ start: "09:00", end: "18:00" }] }],
      active: false,
      revision: 4,
      isDefault: true,
    });
    expect(normalizeCalendar({ timezone: " ", active: "false", revision: "3", isDefault: "true" })).toEqual({
      id: "",
      name: "",
      timezone: "America/Sao_Paulo",
      workdays: [],
      active: true,
      revision: 0,
      isDefault: false,
    });
    expect(normalizeCalendar(null).timezone).toBe("America/Sao_Paulo");
  });

  it.each([
    [
      { id: "h1", date: "2027-12-25", name: "Natal", recurring: true },
      { id: "h1", date: "2027-12-25", name: "Natal", recurring: true },
    ],
    [
      { date: 20271225, name: null, recurring: "yes" },
      { id: "", date: "", name: "", recurring: false },
    ],
  ])("a holiday %j reads as %j", (value, expected) => {
    expect(normalizeHoliday(value)).toEqual(expected);
  });
});

describe("workdaySummary", () => {
  const days = (weekdays: number[], periods = office): Workday[] =>
    weekdays.map((weekday) => ({ weekday, periods }));

  it.each([
    ["no days", [], "Sem dias de trabalho definidos"],
    ["a working week, out of order", days([5, 3, 1, 2, 4]), "Seg–Sex · 09:00–12:00, 13:00–18:00"],
    ["days apart", days([1, 3, 5]), "Seg, Qua, Sex · 09:00–12:00, 13:00–18:00"],
    ["a run of two and a lone day", days([6, 7, 2]), "Ter, Sáb–Dom · 09:00–12:00, 13:00–18:00"],
    ["one day", days([4], [{ start: "08:00", end: "12:00" }]), "Qui · 08:00–12:00"],
    [
      "days with other hours",
      [...days([1, 2]), { weekday: 3, periods: [{ start: "09:00", end: "12:00" }] }],
      "Seg–Qua · 3 dias com horários definidos",
    ],
  ])("%s", (_case, workdays, text) => {
    expect(workdaySummary(workdays)).toBe(text);
  });
});

describe("setWeekday and the new draft", () => {
  it("a new calendar starts in São Paulo, active, with no days", () => {
    expect(calendarDraft(null)).toEqual(draft({ name: "" }));
  });

  it("ticking puts the day in its place with 09:00–18:00; unticking drops it", () => {
    const ticked = setWeekday(
      [
        { weekday: 1, periods: office },
        { weekday: 5, periods: office },
      ],
      3,
      true,
    );
    expect(ticked.map((day) => day.weekday)).toEqual([1, 3, 5]);
    expect(ticked[1]?.periods).toEqual([{ start: "09:00", end: "18:00" }]);
    expect(setWeekday(ticked, 1, false).map((day) => day.weekday)).toEqual([3, 5]);
  });

  it("a saved calendar's days are sorted so indexes match the body and the server's paths", () => {
    const calendar: Calendar = {
      ...normalizeCalendar({ id: "c" }),
      workdays: [
        { weekday: 5, periods: office },
        { weekday: 2, periods: office },
      ],
    };
    expect(calendarDraft(calendar).workdays.map((day) => day.weekday)).toEqual([2, 5]);
  });

  it("keeps a zone outside the list among the choices", () => {
    expect(zoneOptions("Europe/Lisbon").at(-1)).toEqual({ id: "Europe/Lisbon", name: "Europe/Lisbon" });
    expect(zoneOptions("America/Sao_Paulo")).toHaveLength(13);
    expect(zoneOptions("America/Campo_Grande").find((o) => o.id === "America/Campo_Grande")?.name).toBe(
      "America/Campo Grande",
    );
  });
});

describe("calendarDraftErrors", () => {
  const day = (periods: { start: string; end: string }[], weekday = 1): Workday => ({ weekday, periods });
  const six = Array.from({ length: 7 }, (_, i) => ({
    start: `${String(8 + i).padStart(2, "0")}:00`,
    end: `${String(8 + i).padStart(2, "0")}:30`,
  }));

  it.each<[string, Partial<CalendarDraft>, Record<string, string>]>([
    ["a sound calendar", { workdays: [day(office)] }, {}],
    ["an empty name", { name: "  " }, { name: "Informe o nome do calendário." }],
    [
      "a name of 81 characters",
      { name: "a".repeat(81) },
      { name: "O nome deve ter no máximo 80 caracteres." },
    ],
    ["a name without letters or digits", { name: "—·—" }, { name: "O nome deve conter letras ou números." }],
    [
      "a weekday outside 1–7",
      { workdays: [day(office, 8)] },
      { "workdays[0].weekday": "Informe um dia da semana válido." },
    ],
    [
      "a fractional weekday",
      { workdays: [day(office, 1.5)] },
      { "workdays[0].weekday": "Informe um dia da semana válido." },
    ],
    [
      "a repeated weekday",
      { workdays: [day(office), day(office)] },
      { "workdays[1].weekday": "O dia da semana está repetido." },
    ],
    [
      "a day without periods",
      { workdays: [day([])] },
      { "workdays[0].periods": "Informe ao menos um período." },
    ],
    [
      "a day with seven periods",
      { workdays: [day(six)] },
      { "workdays[0].periods": "Informe no máximo 6 períodos." },
    ],
    ["six periods", { workdays: [day(six.slice(0, 6))] }, {}],
    [
      "times out of range or shape",
      { workdays: [day([{ start: "24:00", end: "9:00" }])] },
      {
        "workdays[0].periods[0].start": "Informe o horário no formato HH:mm.",
        "workdays[0].periods[0].end": "Informe o horário no formato HH:mm.",
      },
    ],
    [
      "an end not after its start",
      { workdays: [day([{ start: "10:00", end: "10:00" }])] },
      { "workdays[0].periods[0].end": "O fim do período deve ser depois do início." },
    ],
    [
      "08–12 and 11–14 overlap",
      {
        workdays: [
          day([
            { start: "08:00", end: "12:00" },
            { start: "11:00", end: "14:00" },
          ]),
        ],
      },
      { "workdays[0].periods[1]": "O período sobrepõe outro período do mesmo dia." },
    ],
    [
      "08–12 and 12–14 touch",
      {
        workdays: [
          day([
            { start: "08:00", end: "12:00" },
            { start: "12:00", end: "14:00" },
          ]),
        ],
      },
      {},
    ],
    [
      "a later period inside an earlier one, listed first",
      {
        workdays: [
          day([
            { start: "13:00", end: "18:00" },
            { start: "14:00", end: "15:00" },
          ]),
        ],
      },
      { "workdays[0].periods[1]": "O período sobrepõe outro período do mesmo dia." },
    ],
    [
      "the same hours on two days",
      { workdays: [day([{ start: "08:00", end: "12:00" }], 1), day([{ start: "08:00", end: "12:00" }], 2)] },
      {},
    ],
  ])("%s", (_case, patch, errors) => {
    expect(calendarDraftErrors(draft(patch), anyZone)).toEqual(errors);
  });

  it("asks the platform about the zone", () => {
    const seen: string[] = [];
    const errors = calendarDraftErrors(draft({ timezone: " Mars/Olympus " }), (zone) => {
      seen.push(zone);
      return false;
    });
    expect([seen, errors]).toEqual([["Mars/Olympus"], { timezone: "Informe um fuso horário IANA válido." }]);
  });

  it.each<[string, HolidayDraft[], Record<string, string>]>([
    ["distinct holidays", [holiday("2027-12-25"), holiday("2027-12-24")], {}],
    ["a blank row is ignored", [holiday("", ""), holiday("  ", " ")], {}],
    [
      "a description without a date",
      [holiday("", "Natal")],
      { "holidays[0].date": "Informe uma data válida no formato AAAA-MM-DD." },
    ],
    [
      "a date without a description",
      [holiday("2027-12-25", " ")],
      { "holidays[0].name": "Informe a descrição do feriado." },
    ],
    [
      "a description of 121 characters",
      [holiday("2027-12-25", "a".repeat(121))],
      { "holidays[0].name": "A descrição deve ter no máximo 120 caracteres." },
    ],
    [
      "31 April",
      [holiday("2027-04-31")],
      { "holidays[0].date": "Informe uma data válida no formato AAAA-MM-DD." },
    ],
    [
      "29 February of a common year",
      [holiday("2027-02-29")],
      { "holidays[0].date": "Informe uma data válida no formato AAAA-MM-DD." },
    ],
    ["29 February of a leap year, once", [holiday("2028-02-29")], {}],
    [
      "29 February every year",
      [holiday("2028-02-29", "Bissexto", true)],
      { "holidays[0].date": "Um feriado anual não pode cair em 29 de fevereiro." },
    ],
    [
      "a date in another shape",
      [holiday("25/12/2027")],
      { "holidays[0].date": "Informe uma data válida no formato AAAA-MM-DD." },
    ],
    [
      "the same date twice",
      [holiday("2027-12-25"), holiday("2027-12-25", "Outro")],
      { "holidays[1].date": "Já existe um feriado nesta data do calendário." },
    ],
    [
      "a recurring 25 December after a one-off of another year",
      [holiday("2030-12-25", "Único"), holiday("2027-12-25", "Natal", true)],
      { "holidays[1].date": "Já existe um feriado nesta data do calendário." },
    ],
    [
      "a one-off 25 December after a recurring one",
      [holiday("2027-12-25", "Natal", true), holiday("2031-12-25", "Único")],
      { "holidays[1].date": "Já existe um feriado nesta data do calendário." },
    ],
    ["two one-off 25 Decembers of different years", [holiday("2027-12-25"), holiday("2028-12-25")], {}],
    [
      "paths count the dialog's rows, blank ones included",
      [holiday("", ""), holiday("2027-12-25"), holiday("2027-12-25")],
      { "holidays[2].date": "Já existe um feriado nesta data do calendário." },
    ],
  ])("holidays: %s", (_case, holidays, errors) => {
    expect(calendarDraftErrors(draft({ holidays }), anyZone)).toEqual(errors);
  });
});

describe("the save", () => {
  const saved: Holiday[] = [
    { id: "h1", date: "2027-12-25", name: "Natal", recurring: true },
    { id: "h2", date: "2027-11-02", name: "Finados", recurring: true },
  ];

  it("sends the trimmed name, the days sorted and only start and end of each period", () => {
    const body = calendarBody(
      draft({
        name: "  Plantão ",
        workdays: [
          { weekday: 3, periods: [{ start: "08:00", end: "12:00" }] },
          { weekday: 1, periods: office },
        ],
      }),
      false,
    );
    expect(body).toEqual({
      name: "Plantão",
      timezone: "America/Sao_Paulo",
      workdays: [
        { weekday: 1, periods: office },
        { weekday: 3, periods: [{ start: "08:00", end: "12:00" }] },
      ],
      active: true,
    });
    expect(calendarBody(draft({ active: false }), false).active).toBe(true);
    expect(calendarBody(draft({ active: false }), true).active).toBe(false);
  });

  it.each<[string, HolidayDraft[], Holiday[] | null, { holidays: unknown[] } | null, number[]]>([
    ["an unchanged list sends nothing", saved.map((h) => ({ ...h })), saved, null, []],
    ["an unread list is never replaced", [], null, null, []],
    [
      "a change sends the whole list, blank rows left out",
      [
        holiday("2027-12-25", " Natal ", true, "h1"),
        holiday("", ""),
        holiday("2027-01-01", "Ano novo", true),
      ],
      saved,
      {
        holidays: [
          { date: "2027-12-25", name: "Natal", recurring: true },
          { date: "2027-01-01", name: "Ano novo", recurring: true },
        ],
      },
      [0, 2],
    ],
    ["removing every holiday sends the empty list", [], saved, { holidays: [] }, []],
  ])("%s", (_case, holidays, before, body, rows) => {
    const plan = savePlan(draft({ holidays }), true, before);
    expect(plan.holidays?.body ?? null).toEqual(body);
    expect(plan.holidays?.rows ?? []).toEqual(rows);
  });

  it("puts the server's holiday paths back on the dialog's rows", () => {
    expect(
      holidayFieldsOnRows(
        { "holidays[1].date": "Já existe", "holidays[0].name": "Informe", holidays: "Lista" },
        [0, 2],
      ),
    ).toEqual({ "holidays[2].date": "Já existe", "holidays[0].name": "Informe", holidays: "Lista" });
  });

  it.each([
    [
      "the default calendar refused",
      new ApiError({ status: 409, code: "calendar_in_use", message: "outro texto", rawPayload: null }),
      { fields: {}, message: CALENDAR_IN_USE_MESSAGE },
    ],
    [
      "field errors",
      new ApiError({
        status: 400,
        code: "invalid_fields",
        message: "x",
        fields: { name: "Informe" },
        rawPayload: null,
      }),
      { fields: { name: "Informe" }, message: "Confira os campos destacados." },
    ],
    [
      "another refusal",
      new ApiError({ status: 409, code: "conflict", message: "Mudou.", rawPayload: null }),
      { fields: {}, message: "Mudou." },
    ],
    [
      "a network failure",
      new TypeError("fetch"),
      { fields: {}, message: "Não foi possível salvar agora. Tente de novo." },
    ],
  ])("%s", (_case, error, feedback) => {
    expect(calendarSaveFeedback(error)).toEqual(feedback);
  });
});
