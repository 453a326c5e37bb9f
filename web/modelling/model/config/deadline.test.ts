import { describe, expect, it } from "vitest";
import { normalizeValidationIssue } from "../validation";
import {
  DEADLINE_MISSING_CONFIG,
  type DeadlineConfig,
  deadlineChecks,
  deadlineNotices,
  deadlinePatch,
  durationValueOf,
  newDeadline,
  readDeadline,
  withDeadlineType,
  writeDeadline,
} from "./deadline";

describe("reading a stored deadline", () => {
  it.each([
    { type: " DATE ", read: "fixed_date" },
    { type: "datetime", read: "fixed_date" },
    { type: "Fixed_Date", read: "fixed_date" },
    { type: "Dynamic", read: "dynamic" },
    { type: "dynamic_form", read: "fixed_duration" },
    { type: 3, read: "fixed_duration" },
    { type: undefined, read: "fixed_duration" },
  ])("type $type reads as $read", ({ type, read }) => {
    expect(readDeadline({ type })?.type).toBe(read);
  });

  it.each([
    { value: "1,5", unit: "Hours", read: { value: 1.5, unit: "hour" } },
    { value: " 2.25 ", unit: " MIN ", read: { value: 2.25, unit: "minute" } },
    { value: 3, unit: "w", read: { value: 3, unit: "week" } },
    { value: "três", unit: undefined, read: { value: 0, unit: "day" } },
    { value: "1,5,0", unit: "month", read: { value: 0, unit: "day" } },
    { value: true, unit: "D", read: { value: 0, unit: "day" } },
  ])("duration $value $unit reads as $read.value $read.unit", ({ value, unit, read }) => {
    expect(readDeadline({ duration: { value, unit } })?.duration).toEqual({ ...read, businessTime: false });
  });

  it("reads a duration and dynamic data only when their objects have keys", () => {
    expect(readDeadline({ duration: {}, dynamic: {} })).toEqual({
      type: "fixed_duration",
      dueAt: "",
      calendarId: "",
      pauseDuringOpinion: false,
    });
    expect(readDeadline(undefined)).toBeNull();
    expect(readDeadline(null)).toBeNull();
  });

  it("reads the dynamic members with their fallbacks", () => {
    const read = (dynamic: Record<string, unknown>) => readDeadline({ type: "dynamic", dynamic })?.dynamic;
    expect(
      read({
        source: " Rule_Result ",
        fieldId: " valor ",
        ruleId: " regra_1 ",
        format: "DATETIME",
        unit: "Weeks",
        timezone: " America/Manaus ",
        onMissing: "FAIL_TASK",
      }),
    ).toEqual({
      source: "rule",
      fieldId: "valor",
      timeFieldId: "",
      ruleId: "regra_1",
      format: "datetime",
      unit: "week",
      timezone: "America/Manaus",
      onMissing: "fail_task",
    });
    expect(read({ source: "RuleResult" })?.source).toBe("rule");
    expect(read({ source: "planilha", format: "xml", unit: "month", onMissing: "ignorar" })).toMatchObject({
      source: "form",
      format: "",
      unit: "",
      onMissing: "use_previous",
    });
  });

  it("takes only true for the flags", () => {
    expect(
      readDeadline({ pauseDuringOpinion: "true", duration: { value: 1, businessTime: 1 } }),
    ).toMatchObject({ pauseDuringOpinion: false, duration: { businessTime: false } });
    expect(
      readDeadline({ pauseDuringOpinion: true, duration: { value: 1, businessTime: true } }),
    ).toMatchObject({ pauseDuringOpinion: true, duration: { businessTime: true } });
  });

  it.each([
    ["10", 10],
    ["0,75", 0.75],
    [".5", 0.5],
    ["-2", -2],
    ["", 0],
    ["1e3", 0],
    ["Infinity", 0],
    [Number.NaN, 0],
  ])("duration value %j is %j", (value, number) => {
    expect(durationValueOf(value)).toBe(number);
  });
});

describe("writing a deadline", () => {
  const dynamic = {
    source: "form" as const,
    fieldId: " prazo ",
    timeFieldId: " hora ",
    ruleId: "",
    format: "datetime" as const,
    unit: "" as const,
    timezone: " America/Recife ",
    onMissing: "no_deadline" as const,
  };
  const full: DeadlineConfig = {
    type: "fixed_duration",
    duration: { value: 2, unit: "hour", businessTime: true },
    dueAt: " 2027-03-01T12:00:00Z ",
    calendarId: " cal-1 ",
    dynamic,
    pauseDuringOpinion: true,
  };

  it.each([
    {
      type: "fixed_duration" as const,
      written: {
        type: "fixed_duration",
        dueAt: "2027-03-01T12:00:00Z",
        calendarId: "cal-1",
        pauseDuringOpinion: true,
        duration: { value: 2, unit: "hour", businessTime: true },
      },
    },
    {
      type: "fixed_date" as const,
      written: {
        type: "fixed_date",
        dueAt: "2027-03-01T12:00:00Z",
        calendarId: "cal-1",
        pauseDuringOpinion: true,
      },
    },
    {
      type: "dynamic" as const,
      written: {
        type: "dynamic",
        dueAt: "2027-03-01T12:00:00Z",
        calendarId: "cal-1",
        pauseDuringOpinion: true,
        dynamic: {
          source: "form",
          fieldId: "prazo",
          timeFieldId: "hora",
          ruleId: "",
          format: "datetime",
          unit: "",
          timezone: "America/Recife",
          onMissing: "no_deadline",
        },
      },
    },
  ])("$type keeps only its own members", ({ type, written }) => {
    expect(writeDeadline({ ...full, type })).toStrictEqual(written);
  });

  it("reads back what it wrote", () => {
    for (const type of ["fixed_duration", "fixed_date", "dynamic"] as const) {
      const written = writeDeadline({ ...full, type });
      expect(writeDeadline(readDeadline(written) ?? newDeadline())).toStrictEqual(written);
    }
  });

  it("removes the key when the task has no deadline", () => {
    const patch = deadlinePatch(null);
    expect(Object.hasOwn(patch, "deadline")).toBe(true);
    expect(patch["deadline"]).toBeUndefined();
    expect(deadlinePatch(newDeadline())).toEqual({
      deadline: {
        type: "fixed_duration",
        dueAt: "",
        calendarId: "",
        pauseDuringOpinion: false,
        duration: { value: 1, unit: "day", businessTime: false },
      },
    });
  });

  it("fills what a new type needs and keeps what is there", () => {
    const bare: DeadlineConfig = {
      type: "fixed_date",
      dueAt: "x",
      calendarId: "",
      pauseDuringOpinion: false,
    };
    expect(withDeadlineType(bare, "fixed_duration").duration).toEqual({
      value: 1,
      unit: "day",
      businessTime: false,
    });
    expect(withDeadlineType(bare, "dynamic").dynamic).toEqual({
      source: "form",
      fieldId: "",
      timeFieldId: "",
      ruleId: "",
      format: "",
      unit: "",
      timezone: "",
      onMissing: "use_previous",
    });
    expect(withDeadlineType(full, "fixed_duration").duration).toEqual(full.duration);
    expect(withDeadlineType(full, "dynamic").dynamic).toBe(dynamic);
  });
});

describe("deadline checks", () => {
  const fields = [
    { id: "valor", type: "money" },
    { id: "dias", type: "number" },
    { id: "vencimento", type: "date" },
    { id: "hora", type: "time" },
    { id: "obs", type: "textarea" },
  ];
  const dynamicOf = (members: Record<string, unknown>) => ({
    type: "dynamic",
    dynamic: { source: "form", ...members },
  });
  const codes = (stored: unknown) =>
    deadlineChecks(stored, fields).map(({ code, message }) => [code, message]);

  it.each([
    { name: "a good fixed duration", stored: { duration: { value: 1, unit: "day" } }, found: [] },
    { name: "a fixed date", stored: { type: "date", dueAt: "2027-01-01T12:00:00Z" }, found: [] },
    {
      name: "a fixed date without dueAt",
      stored: { type: "fixed_date" },
      found: [["deadline_invalid_config", "Informe dueAt ou duration para um prazo fixo."]],
    },
    {
      name: "a fixed duration without duration",
      stored: { type: "fixed_duration", duration: {} },
      found: [["deadline_invalid_config", "Informe dueAt ou duration para um prazo fixo."]],
    },
    {
      name: "an unreadable duration in an unknown unit",
      stored: { duration: { value: "muito", unit: "month" } },
      found: [
        ["deadline_invalid_config", "A duração deve ser positiva."],
        ["deadline_invalid_config", "Unidade de duração não suportada."],
      ],
    },
    {
      name: "a negative duration with a blank unit",
      stored: { duration: { value: -1, unit: " " } },
      found: [["deadline_invalid_config", "A duração deve ser positiva."]],
    },
    {
      name: "dynamic without data",
      stored: { type: "dynamic" },
      found: [["deadline_source_invalid", "Informe a origem do prazo dinâmico."]],
    },
    {
      name: "dynamic without source",
      stored: { type: "dynamic", dynamic: { fieldId: "dias" } },
      found: [["deadline_source_invalid", "Informe a origem do prazo dinâmico."]],
    },
    {
      name: "a money field read automatically without unit",
      stored: dynamicOf({ fieldId: "valor" }),
      found: [["deadline_format_invalid", "Informe a unidade do prazo dinâmico de duração."]],
    },
    { name: "a number field with unit", stored: dynamicOf({ fieldId: "dias", unit: "d" }), found: [] },
    {
      name: "an unknown format on a number field without unit",
      stored: dynamicOf({ fieldId: "dias", format: "iso" }),
      found: [
        ["deadline_format_invalid", "O formato dinâmico deve ser duration, date ou datetime."],
        ["deadline_format_invalid", "Informe a unidade do prazo dinâmico de duração."],
      ],
    },
    {
      name: "a rule without rule step, with a time field",
      stored: { type: "dynamic", dynamic: { source: "rule", format: "date", timeFieldId: "hora" } },
      found: [
        ["deadline_rule_missing", "Informe a tarefa de regra que fornece o prazo dinâmico."],
        ["deadline_format_invalid", "O campo de hora só é aceito em um prazo lido do formulário."],
      ],
    },
    {
      name: "a rule giving a duration without unit",
      stored: { type: "dynamic", dynamic: { source: "rule", ruleId: "r1", format: "duration" } },
      found: [["deadline_format_invalid", "Informe a unidade do prazo dinâmico de duração."]],
    },
    {
      name: "a field that is not in the form",
      stored: dynamicOf({ fieldId: "sumiu", unit: "day" }),
      found: [["deadline_field_missing", "O campo dinâmico do prazo não existe no formulário da versão."]],
    },
    {
      name: "no field at all",
      stored: dynamicOf({ fieldId: "  " }),
      found: [["deadline_field_missing", "O campo dinâmico do prazo não existe no formulário da versão."]],
    },
    {
      name: "a field without an automatic format",
      stored: dynamicOf({ fieldId: "obs" }),
      found: [
        [
          "deadline_field_type_invalid",
          "O campo do prazo deve ser number, money ou text (duração) ou date (data e hora).",
        ],
      ],
    },
    {
      name: "a number field read as a date",
      stored: dynamicOf({ fieldId: "dias", format: "date" }),
      found: [["deadline_field_type_invalid", "O campo do prazo deve ser do tipo date para o formato date."]],
    },
    {
      name: "a date field read as a duration",
      stored: dynamicOf({ fieldId: "vencimento", format: "duration", unit: "h" }),
      found: [
        [
          "deadline_field_type_invalid",
          "O campo do prazo deve ser do tipo number ou money ou text para o formato duration.",
        ],
      ],
    },
    {
      name: "a date field with its time field",
      stored: dynamicOf({ fieldId: "vencimento", timeFieldId: "hora" }),
      found: [],
    },
    {
      name: "a time field on a plain date",
      stored: dynamicOf({ fieldId: "vencimento", format: "date", timeFieldId: "hora" }),
      found: [
        ["deadline_format_invalid", "O campo de hora só é aceito em um prazo dinâmico no formato datetime."],
      ],
    },
    {
      name: "a time field that is missing",
      stored: dynamicOf({ fieldId: "vencimento", timeFieldId: "sumiu" }),
      found: [["deadline_field_missing", "O campo de hora do prazo não existe no formulário da versão."]],
    },
    {
      name: "a time field of another type",
      stored: dynamicOf({ fieldId: "vencimento", format: "datetime", timeFieldId: "dias" }),
      found: [["deadline_field_type_invalid", "O campo de hora do prazo deve ser do tipo time."]],
    },
  ])("$name", ({ stored, found }) => {
    expect(codes(stored)).toEqual(found);
  });

  it("blocks with every check and only notes a task without deadline", () => {
    expect(deadlineChecks({ type: "dynamic" }, fields).every((notice) => notice.blocking)).toBe(true);
    expect(deadlineChecks(undefined, fields)).toEqual([DEADLINE_MISSING_CONFIG]);
    expect(DEADLINE_MISSING_CONFIG.blocking).toBe(false);
  });
});

describe("deadline notices", () => {
  it("lists the checks, then the server's deadline issues not already named", () => {
    const own = deadlineChecks({ type: "dynamic" }, []);
    const issues = [
      normalizeValidationIssue(
        { elementId: "t1", code: "deadline_source_invalid", message: "Informe a origem do prazo dinâmico." },
        "blocking",
      ),
      normalizeValidationIssue(
        { elementId: "t1", code: "deadline_calendar_inactive", message: "Agenda inativa." },
        "warning",
      ),
      normalizeValidationIssue(
        { elementId: "t1", code: "assignee_missing", message: "Sem responsável." },
        "blocking",
      ),
    ];
    expect(deadlineNotices(own, issues)).toEqual([
      { code: "deadline_source_invalid", message: "Informe a origem do prazo dinâmico.", blocking: true },
      { code: "deadline_calendar_inactive", message: "Agenda inativa.", blocking: false },
    ]);
  });
});
