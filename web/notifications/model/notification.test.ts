import { describe, expect, it } from "vitest";
import {
  eventLabel,
  normalizeNotification,
  notificationQuery,
  periodInverted,
  readAtOf,
  resolveNotificationLink,
} from "./notification";
import { channelText, normalizeNotificationPreferences } from "./preference";

const memberships = [
  { orgId: "org-b", name: "Filial Sul" },
  { orgId: "org-c", name: "Holding" },
];

describe("resolveNotificationLink", () => {
  it.each([
    {
      name: "a task of the chosen organisation",
      link: { type: "task", id: " t 1/2 " },
      own: "org-a",
      chosen: "org-a",
      result: { kind: "navigate", address: "/tarefas/t%201%2F2" },
    },
    {
      name: "a request of the chosen organisation",
      link: { type: "request", id: "r-9" },
      own: "org-a",
      chosen: "org-a",
      result: { kind: "navigate", address: "/solicitacoes/r-9" },
    },
    {
      name: "no organisation on the notification",
      link: { type: "task", id: "t1" },
      own: "",
      chosen: "org-a",
      result: { kind: "navigate", address: "/tarefas/t1" },
    },
    {
      name: "no organisation chosen",
      link: { type: "task", id: "t1" },
      own: "org-b",
      chosen: null,
      result: { kind: "navigate", address: "/tarefas/t1" },
    },
    {
      name: "another organisation of the user",
      link: { type: "request", id: "r1" },
      own: "org-b",
      chosen: "org-a",
      result: {
        kind: "confirm-organization",
        address: "/solicitacoes/r1",
        organizationId: "org-b",
        organizationName: "Filial Sul",
      },
    },
    {
      name: "an organisation the user left",
      link: { type: "task", id: "t1" },
      own: "org-z",
      chosen: "org-a",
      result: { kind: "no-membership", organizationId: "org-z" },
    },
    {
      name: "an unknown type",
      link: { type: "document", id: "d1" },
      own: "org-a",
      chosen: "org-a",
      result: { kind: "invalid" },
    },
    {
      name: "an inherited member as type",
      link: { type: "constructor", id: "d1" },
      own: "org-a",
      chosen: "org-a",
      result: { kind: "invalid" },
    },
    {
      name: "an id of spaces",
      link: { type: "task", id: "   " },
      own: "org-a",
      chosen: "org-a",
      result: { kind: "invalid" },
    },
    {
      name: "an id that is not a text",
      link: { type: "task", id: 42 },
      own: "org-a",
      chosen: "org-a",
      result: { kind: "invalid" },
    },
  ])("$name", ({ link, own, chosen, result }) => {
    expect(resolveNotificationLink(link, own, chosen, memberships)).toEqual(result);
  });

  it("finds memberships kept under `id` as well", () => {
    expect(
      resolveNotificationLink({ type: "task", id: "t" }, "7", "1", [{ id: 7, name: "Sete" }]),
    ).toMatchObject({
      kind: "confirm-organization",
      organizationName: "Sete",
    });
  });
});

describe("normalizeNotification", () => {
  it("reads a full record and keeps the organisation the server names", () => {
    const notification = normalizeNotification(
      {
        id: 12,
        event: "task.assigned",
        title: "Tarefa atribuída",
        body: "Aprovar reembolso",
        createdAt: "2027-01-02T10:00:00Z",
        unread: false,
        readAt: "2027-01-02T11:00:00Z",
        link: { type: "task", id: "t-1" },
        organizationId: "org-b",
      },
      "org-a",
    );
    expect(notification).toEqual({
      id: "12",
      event: "task.assigned",
      title: "Tarefa atribuída",
      body: "Aprovar reembolso",
      createdAt: "2027-01-02T10:00:00Z",
      unread: false,
      readAt: "2027-01-02T11:00:00Z",
      link: { type: "task", id: "t-1" },
      organizationId: "org-b",
    });
  });

  it.each([
    {
      name: "without organisation: the chosen one",
      input: {},
      chosen: "org-a",
      expected: { organizationId: "org-a", unread: true, readAt: null },
    },
    {
      name: "blank organisation and nothing chosen",
      input: { organizationId: "" },
      chosen: null,
      expected: { organizationId: "" },
    },
    {
      name: "read time without the flag",
      input: { readAt: "2027-01-01T00:00:00Z" },
      chosen: null,
      expected: { unread: false },
    },
    {
      name: "ill-typed members",
      input: { title: 5, link: "x", readAt: 3, unread: "yes" },
      chosen: null,
      expected: { title: "", link: { type: "", id: "" }, readAt: null, unread: true },
    },
  ])("$name", ({ input, chosen, expected }) => {
    expect(normalizeNotification(input, chosen)).toMatchObject(expected);
  });

  it.each([
    { answer: { readAt: "2027-01-03T10:00:00Z" }, readAt: "2027-01-03T10:00:00Z" },
    { answer: { readAt: "" }, readAt: "2027-01-04T00:00:00.000Z" },
    { answer: null, readAt: "2027-01-04T00:00:00.000Z" },
  ])("the reading time of $answer is $readAt", ({ answer, readAt }) => {
    expect(readAtOf(answer, () => new Date("2027-01-04T00:00:00Z"))).toBe(readAt);
  });

  it("tolerates a value that is not a record", () => {
    expect(normalizeNotification(null).id).toBe("");
  });
});

describe("notification filters", () => {
  it.each([
    { filters: {}, query: {} },
    { filters: { event: "", reading: "", from: "", to: "" }, query: {} },
    { filters: { reading: "unread" }, query: { unread: true } },
    { filters: { reading: "read" }, query: { unread: false } },
    { filters: { reading: "sometimes" }, query: {} },
    {
      filters: { event: "mention", from: "2027-01-01", to: "2027-01-31" },
      query: { event: "mention", from: "2027-01-01", to: "2027-01-31" },
    },
    { filters: { from: "01/01/2027", to: " " }, query: {} },
  ])("$filters sends $query", ({ filters, query }) => {
    expect(notificationQuery(filters)).toEqual(query);
  });

  it.each([
    { from: "2027-02-01", to: "2027-01-31", inverted: true },
    { from: "2027-01-31", to: "2027-01-31", inverted: false },
    { from: "2027-01-01", to: "", inverted: false },
  ])("from $from to $to inverted: $inverted", ({ from, to, inverted }) => {
    expect(periodInverted({ from, to })).toBe(inverted);
  });
});

describe("labels and preferences", () => {
  it("labels known events and shows unknown ones as sent", () => {
    expect([eventLabel("deadline.overdue"), eventLabel("custom.event")]).toEqual([
      "Prazo vencido",
      "custom.event",
    ]);
  });

  it("reads the events of a preferences answer, dropping records without an event and repeats", () => {
    expect(
      normalizeNotificationPreferences({
        events: [
          { event: "deadline.overdue", label: "Prazo vencido", email: true, inApp: true, mandatory: true },
          { event: "mention", email: "yes", inApp: true },
          { event: "mention", email: true },
          { label: "sem evento" },
          "lixo",
        ],
      }),
    ).toEqual([
      { event: "deadline.overdue", label: "Prazo vencido", email: true, inApp: true, mandatory: true },
      { event: "mention", label: "Menção", email: false, inApp: true, mandatory: false },
    ]);
    expect(normalizeNotificationPreferences([])).toEqual([]);
  });

  it("names the channel state", () => {
    expect([channelText("E-mail", true), channelText("No sistema", false)]).toEqual([
      "E-mail ativo",
      "No sistema desativado",
    ]);
  });
});
