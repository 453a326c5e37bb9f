import { describe, expect, it, vi } from "vitest";
import { ApiError, type ApiRequestOptions } from "../../core";
import type { FormField } from "../../forms";
import { type ValidationIssue, normalizeFlowDefinition, normalizeValidationIssue } from "../model";
import { FlowStore } from "../store";
import {
  CalendarOptions,
  DEFAULT_CALENDAR,
  DUE_AT_INVALID,
  DeadlineSection,
  calendarChoices,
  calendarOptionsFor,
  fieldChoices,
} from "./deadline.svelte";

const calendars = [
  { id: "cal-sp", name: "Expediente São Paulo" },
  { id: "cal-24", name: "Plantão 24h" },
];

function field(id: string, type: string, label = id): FormField {
  return { id, type, label, order: 1, props: {}, validations: {} } as unknown as FormField;
}

const formFields = [
  field("valor", "money", "Valor"),
  field("hora", "time", "Hora"),
  field("data", "date", ""),
];

interface HarnessOptions {
  fields?: readonly FormField[] | null;
  issues?: readonly ValidationIssue[];
  calendarAnswer?: () => Promise<unknown>;
}

function harness(config: Record<string, unknown>, options: HarnessOptions = {}) {
  const store = new FlowStore();
  store.load(
    normalizeFlowDefinition({
      revision: 1,
      elements: [{ id: "triagem", type: "humanTask", name: "Triagem", position: { x: 0, y: 0 }, config }],
      connections: [],
    }),
  );
  const calls: { path: string; options: ApiRequestOptions }[] = [];
  const request = vi.fn((path: string, requestOptions: ApiRequestOptions) => {
    calls.push({ path, options: requestOptions });
    return options.calendarAnswer?.() ?? Promise.resolve(calendars);
  });
  const section = new DeadlineSection(store, "triagem", {
    calendars: new CalendarOptions(request),
    fields: () => (options.fields === undefined ? formFields : options.fields),
    issues: () => options.issues ?? [],
    zone: () => "America/Sao_Paulo",
  });
  const stored = () => store.elementById("triagem")?.config ?? {};
  return { store, section, stored, calls };
}

describe("DeadlineSection edits", () => {
  it("ticking writes one calendar day and unticking removes the key, each one undo step", () => {
    const { store, section, stored } = harness({ assignee: "u1" });
    expect(section.setEnabled(true)).toBe(true);
    expect(stored()).toStrictEqual({
      assignee: "u1",
      deadline: {
        type: "fixed_duration",
        dueAt: "",
        calendarId: "",
        pauseDuringOpinion: false,
        duration: { value: 1, unit: "day", businessTime: false },
      },
    });
    expect(section.setEnabled(false)).toBe(true);
    expect(Object.hasOwn(stored(), "deadline")).toBe(false);
    expect(store.undoDepth).toBe(2);
    store.undo();
    expect(section.enabled).toBe(true);
    expect(section.setEnabled(true)).toBe(false);
  });

  it("every edit writes the whole normalised deadline", () => {
    const { section, stored } = harness({
      deadline: {
        type: " DATE ",
        dueAt: " 2027-03-01T15:00:00Z ",
        duration: { value: "2", unit: "Hours" },
        dynamic: { source: "rule" },
        legacy: true,
      },
    });
    section.setPauseDuringOpinion(true);
    expect(stored()["deadline"]).toStrictEqual({
      type: "fixed_date",
      dueAt: "2027-03-01T15:00:00Z",
      calendarId: "",
      pauseDuringOpinion: true,
    });
  });

  it("switching type fills what the type needs and keeps the rest of the config", () => {
    const { section, stored } = harness({ deadline: { type: "fixed_date", calendarId: "cal-sp" } });
    section.setType("dynamic");
    expect(stored()["deadline"]).toMatchObject({
      type: "dynamic",
      calendarId: "cal-sp",
      dynamic: { source: "form", fieldId: "", format: "", unit: "", onMissing: "use_previous" },
    });
    section.setType("fixed_duration");
    expect(stored()["deadline"]).toMatchObject({ duration: { value: 1, unit: "day" } });
    expect(stored()["deadline"]).not.toHaveProperty("dynamic");
    expect(section.setType("fixed_duration")).toBe(false);
    expect(section.setType("mensal")).toBe(false);
  });

  it.each([
    { typed: "1,5", value: 1.5 },
    { typed: "3", value: 3 },
    { typed: "dois", value: 0 },
    { typed: "", value: 0 },
  ])("a typed duration $typed stores $value and the field keeps the text", ({ typed, value }) => {
    const { section, stored } = harness({ deadline: { duration: { value: 1, unit: "hour" } } });
    section.typeDuration(typed);
    expect(stored()["deadline"]).toMatchObject({ duration: { value, unit: "hour" } });
    expect(section.durationText).toBe(typed);
  });

  it("shows a stored duration with a decimal comma, and the unit and business time as chosen", () => {
    const { section, stored } = harness({ deadline: { duration: { value: 2.5 } } });
    expect(section.durationText).toBe("2,5");
    section.setUnit("Weeks");
    section.setBusinessTime(true);
    expect(stored()["deadline"]).toMatchObject({
      duration: { value: 2.5, unit: "week", businessTime: true },
    });
    expect(section.setUnit("mês")).toBe(false);
  });
});

describe("the fixed date", () => {
  it("is typed and shown on the wall clock of the display zone", () => {
    const { section, stored } = harness({ deadline: { type: "fixed_date", dueAt: "2027-01-04T13:00:00Z" } });
    expect(section.dueAtText).toBe("2027-01-04T10:00");
    section.typeDueAt("2018-11-04T01:30");
    expect(stored()["deadline"]).toMatchObject({ dueAt: "2018-11-04T03:30:00Z" });
    expect(section.dueAtError).toBe("");
  });

  it("stores nothing for a time the zone skips, and says so beside the field", () => {
    const { store, section, stored } = harness({
      deadline: { type: "fixed_date", dueAt: "2027-01-04T13:00:00Z" },
    });
    expect(section.typeDueAt("2018-11-04T00:30")).toBe(false);
    expect(stored()["deadline"]).toMatchObject({ dueAt: "2027-01-04T13:00:00Z" });
    expect(store.undoDepth).toBe(0);
    expect(section.dueAtText).toBe("2018-11-04T00:30");
    expect(section.dueAtError).toBe(DUE_AT_INVALID.replace("{zone}", "America/Sao_Paulo"));
    section.typeDueAt("");
    expect(stored()["deadline"]).toMatchObject({ dueAt: "" });
    expect(section.dueAtError).toBe("");
  });
});

describe("the dynamic deadline", () => {
  it("writes each member, trimmed, and shows the hint of the chosen fallback", () => {
    const { section, stored } = harness({ deadline: { type: "dynamic", dynamic: { source: "form" } } });
    section.setSource("rule");
    section.typeRuleId(" regra_prazo ");
    section.setFormat("duration");
    section.setDynamicUnit("h");
    section.typeTimezone(" America/Manaus ");
    section.setOnMissing("fail_task");
    expect(stored()["deadline"]).toMatchObject({
      dynamic: {
        source: "rule",
        ruleId: "regra_prazo",
        format: "duration",
        unit: "hour",
        timezone: "America/Manaus",
        onMissing: "fail_task",
      },
    });
    expect(section.ruleIdText).toBe(" regra_prazo ");
    expect(section.onMissingHint).toBe("A pendência exige o monitor.");
    section.setFormat("");
    section.setDynamicUnit("");
    expect(stored()["deadline"]).toMatchObject({ dynamic: { format: "", unit: "" } });
    expect(section.setFormat("xml")).toBe(false);
    expect(section.setOnMissing("ignorar")).toBe(false);
  });

  it("offers every field, only time fields for the hour, and keeps a stored id the form lacks", () => {
    expect(fieldChoices(formFields, "")).toStrictEqual([
      { id: "valor", name: "Valor" },
      { id: "hora", name: "Hora" },
      { id: "data", name: "data" },
    ]);
    expect(fieldChoices(formFields, "antigo", "time")).toStrictEqual([
      { id: "hora", name: "Hora" },
      { id: "antigo", name: "antigo" },
    ]);
  });
});

describe("the section's notices", () => {
  const serverIssue = normalizeValidationIssue(
    { elementId: "triagem", code: "deadline_calendar_missing", message: "Agenda não encontrada." },
    "blocking",
  );

  it("lists the checks with the server's deadline issues of the element", () => {
    const { section } = harness(
      { deadline: { type: "dynamic", dynamic: { source: "form", fieldId: "valor" } } },
      { issues: [serverIssue] },
    );
    expect(section.notices).toStrictEqual([
      {
        code: "deadline_format_invalid",
        message: "Informe a unidade do prazo dinâmico de duração.",
        blocking: true,
      },
      { code: "deadline_calendar_missing", message: "Agenda não encontrada.", blocking: true },
    ]);
  });

  it("does not call a field missing while the form is not known", () => {
    const stored = { deadline: { type: "dynamic", dynamic: { source: "form", fieldId: "valor" } } };
    expect(harness(stored, { fields: null }).section.notices).toStrictEqual([]);
    expect(harness(stored, { fields: [] }).section.notices.map((notice) => notice.code)).toStrictEqual([
      "deadline_field_missing",
    ]);
  });

  it("notes a task without deadline", () => {
    expect(harness({}).section.notices).toMatchObject([{ code: "deadline_missing_config", blocking: false }]);
  });
});

describe("calendar options", () => {
  it("are fetched once per editor, without leaving the screen on a refusal", async () => {
    const { section, calls } = harness({ deadline: {} });
    await Promise.all([section.calendars.ensure(), section.calendars.ensure()]);
    expect(calls).toHaveLength(1);
    expect(calls[0]).toMatchObject({ path: "/calendars/options", options: { silentForbidden: true } });
    expect(section.calendars.status).toBe("ready");
    const owner = {};
    expect(calendarOptionsFor(owner)).toBe(calendarOptionsFor(owner));
  });

  it("put the default calendar first and keep a stored id the list lacks", async () => {
    const { section, stored } = harness({ deadline: { calendarId: "cal-antiga" } });
    await section.calendars.ensure();
    expect(section.calendarOptions).toStrictEqual([
      { id: "", name: DEFAULT_CALENDAR },
      ...calendars,
      { id: "cal-antiga", name: "cal-antiga" },
    ]);
    section.setCalendar("cal-24");
    expect(stored()["deadline"]).toMatchObject({ calendarId: "cal-24" });
    expect(calendarChoices(calendars, "")).toHaveLength(3);
  });

  it.each([
    [
      "a refusal",
      () =>
        Promise.reject(
          new ApiError({ status: 403, code: "forbidden", message: "Negado.", rawPayload: null }),
        ),
    ],
    ["a network failure", () => Promise.reject(new TypeError("Failed to fetch"))],
  ])("after %s the id is typed instead", async (_case, calendarAnswer) => {
    const { section, stored } = harness({ deadline: {} }, { calendarAnswer });
    await section.calendars.ensure();
    expect(section.calendars.status).toBe("unavailable");
    section.typeCalendarId(" cal-sp ");
    expect(stored()["deadline"]).toMatchObject({ calendarId: "cal-sp" });
    expect(section.calendarIdText).toBe(" cal-sp ");
  });
});
