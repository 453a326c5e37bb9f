import { describe, expect, it } from "vitest";
import { DEFAULT_FORMAT_SETTINGS } from "../../core";
import {
  deadlineBadgeView,
  deadlineOriginLabel,
  deadlineState,
  displayZone,
  formatDueDate,
  normalizeDeadlineHistoryEntry,
  normalizeDeadlineInfo,
  normalizeDeadlineIssue,
  relativeDueText,
} from "./model";

describe("deadlineState", () => {
  const now = new Date("2027-01-05T12:00:00Z");
  it.each([
    { dueAt: null, status: "overdue", state: "none" },
    { dueAt: "  ", status: "near", state: "none" },
    { dueAt: "2027-01-05T12:00:00Z", status: " near ", state: "near" },
    { dueAt: "2027-01-05T12:00:00Z", status: "on_time", state: "on_time" },
    { dueAt: "2027-01-05T12:00:00Z", status: "overdue", state: "overdue" },
    { dueAt: "2027-01-05T12:00:00Z", status: "done", state: "closed" },
    { dueAt: "2027-01-05T12:00:00Z", status: "closed", state: "closed" },
    { dueAt: "2027-01-05T12:00:00Z", status: "Cancelled", state: "closed" },
    // A status the page does not know: the due date decides, against now and the 24-hour window.
    { dueAt: "2027-01-09T12:00:00Z", status: null, state: "on_time" },
    { dueAt: "2027-01-06T12:00:01Z", status: "", state: "on_time" },
    { dueAt: "2027-01-06T12:00:00Z", status: "paused", state: "near" },
    { dueAt: "2027-01-05T12:00:01Z", status: "approaching", state: "near" },
    { dueAt: "2027-01-05T12:00:00Z", status: undefined, state: "overdue" },
    { dueAt: "2027-01-01T08:00:00Z", status: "late", state: "overdue" },
    { dueAt: "não é data", status: "paused", state: "none" },
  ])("$dueAt with $status is $state", ({ dueAt, status, state }) => {
    expect(deadlineState(dueAt, status, now)).toBe(state);
  });

  it("never calls an open task's unknown status closed in the badge", () => {
    const view = deadlineBadgeView({
      dueAt: "2027-01-05T13:00:00Z",
      status: "waiting_opinion",
      now,
      formats: null,
      browserZone: "UTC",
    });
    expect(view).toMatchObject({ state: "near", label: "Vence em breve", relative: "vence hoje" });
  });
});

describe("relativeDueText", () => {
  const now = new Date("2027-01-10T10:00:00Z");
  it.each([
    { dueAt: "", zone: "UTC", text: "Sem prazo" },
    { dueAt: "não é data", zone: "UTC", text: "Sem prazo" },
    { dueAt: "2027-01-10T10:00:00Z", zone: "UTC", text: "atrasado hoje" },
    { dueAt: "2027-01-10T11:00:00Z", zone: "UTC", text: "vence hoje" },
    { dueAt: "2027-01-11T00:30:00Z", zone: "UTC", text: "vence amanhã" },
    { dueAt: "2027-01-14T09:00:00Z", zone: "UTC", text: "vence em 4 dias" },
    // 36 hours back: the calendar dates decide, not the hours.
    { dueAt: "2027-01-08T22:00:00Z", zone: "UTC", text: "atrasado há 2 dias" },
    { dueAt: "2027-01-08T22:00:00Z", zone: "Asia/Tokyo", text: "atrasado ontem" },
  ])("$dueAt in $zone reads $text", ({ dueAt, zone, text }) => {
    expect(relativeDueText(now, dueAt, zone)).toBe(text);
  });
});

describe("display zone and due date text", () => {
  const formats = {
    ...DEFAULT_FORMAT_SETTINGS,
    timezone: "America/Manaus",
    dateFormat: "yyyy-MM-dd" as const,
  };

  it.each([
    { requested: "Europe/Lisbon", formats, browser: "Asia/Tokyo", zone: "Europe/Lisbon" },
    { requested: "Marte/Olimpo", formats, browser: "Asia/Tokyo", zone: "America/Manaus" },
    { requested: undefined, formats: null, browser: "Asia/Tokyo", zone: "Asia/Tokyo" },
    { requested: undefined, formats: null, browser: "", zone: "UTC" },
  ])("chooses $zone", ({ requested, formats: given, browser, zone }) => {
    expect(displayZone(requested, given, browser)).toBe(zone);
  });

  it("uses the organisation's patterns only in its own zone", () => {
    expect(formatDueDate("2027-01-10T15:05:00Z", "America/Manaus", formats)).toBe("2027-01-10 11:05");
    expect(formatDueDate("2027-01-10T15:05:00Z", "UTC", formats)).toBe("10/01/2027 15:05");
    expect(formatDueDate("ontem", "UTC", formats)).toBe("—");
  });

  it("hides the due date in compact mode and without one", () => {
    const base = { now: new Date("2027-01-10T10:00:00Z"), formats: null, browserZone: "UTC" };
    expect(deadlineBadgeView({ ...base, dueAt: "2027-01-12T10:00:00Z", status: "near" })).toEqual({
      state: "near",
      label: "Vence em breve",
      tone: "warn",
      dueText: "12/01/2027 10:00",
      relative: "vence em 2 dias",
    });
    expect(
      deadlineBadgeView({ ...base, dueAt: "2027-01-09T10:00:00Z", status: "overdue", compact: true }),
    ).toMatchObject({ label: "Atrasada", tone: "late", dueText: null, relative: "atrasado ontem" });
    expect(deadlineBadgeView({ ...base, dueAt: null, status: "near" })).toMatchObject({
      label: "Sem prazo",
      dueText: null,
      relative: null,
    });
  });
});

describe("deadline records", () => {
  it.each([
    ["manual", "Manual"],
    [" Dynamic_form ", "Dinâmico"],
    ["FIXED_DURATION", "Duração fixa"],
    ["fixed_datetime", "Data fixa"],
    [null, "Não informado"],
  ])("origin %j reads %j", (origin, label) => {
    expect(deadlineOriginLabel(origin)).toBe(label);
  });

  it("reads the info, the issue and a history entry", () => {
    expect(normalizeDeadlineInfo({})).toBeNull();
    expect(normalizeDeadlineInfo({ origin: "manual", calendarRevision: "3" })).toEqual({
      origin: "manual",
      calendarId: "",
      calendarRevision: 0,
      calendarName: "",
      timezone: "",
      computedAt: "",
    });
    expect(normalizeDeadlineIssue({ code: "", message: "x" })).toBeNull();
    expect(normalizeDeadlineIssue({ code: "deadline_field_missing", blocking: "true" })).toEqual({
      code: "deadline_field_missing",
      message: "",
      blocking: false,
    });
    expect(normalizeDeadlineHistoryEntry({ previousDueAt: "", newDueAt: "2027-01-01", by: "u1" })).toEqual({
      previousDueAt: null,
      newDueAt: "2027-01-01",
      justification: "",
      by: { id: "u1", name: "" },
      at: "",
    });
    expect(normalizeDeadlineHistoryEntry({ by: { id: "u2", name: "Ana" } }).by).toEqual({
      id: "u2",
      name: "Ana",
    });
  });
});
