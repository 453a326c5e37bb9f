import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../core/api";
import type { SessionOrganization } from "../core/session.svelte";
import type { NotificationCalls } from "./api";
import {
  INVALID_LINK_MESSAGE,
  NO_MEMBERSHIP_MESSAGE,
  NotificationActions,
  SWITCH_MISMATCH_MESSAGE,
} from "./actions.svelte";
import { NotificationCentre, centreEmptyState } from "./centre.svelte";
import { type AppNotification, normalizeNotification } from "./model";
import { RecentNotifications } from "./panel.svelte";
import { NotificationPreferencesScreen } from "./preferences.svelte";

function fakeSession(organizationId: string | null) {
  const state = {
    isAuthenticated: organizationId !== null,
    organization: (organizationId === null ? null : { id: organizationId }) as SessionOrganization | null,
    memberships: [
      { orgId: "org-a", name: "Matriz" },
      { orgId: "org-b", name: "Filial Sul" },
    ],
  };
  return state;
}

function notice(overrides: Record<string, unknown> = {}): AppNotification {
  return normalizeNotification({
    id: "n1",
    event: "task.assigned",
    title: "Tarefa atribuída",
    unread: true,
    readAt: null,
    link: { type: "task", id: "t1" },
    organizationId: "org-a",
    ...overrides,
  });
}

function apiError(status: number, code: string, message: string): ApiError {
  return new ApiError({ status, code, message, rawPayload: null });
}

/** Calls that answer from fixed values and record what was asked. */
function fakeCalls(overrides: Partial<NotificationCalls> = {}): NotificationCalls & { log: string[] } {
  const log: string[] = [];
  return {
    log,
    recent: () => Promise.resolve([]),
    markRead: (id) => {
      log.push(`read ${id}`);
      return Promise.resolve("2027-01-03T10:00:00Z");
    },
    markAllRead: () => {
      log.push("read-all");
      return Promise.resolve();
    },
    preferences: () => Promise.resolve([]),
    savePreference: () => Promise.resolve([]),
    ...overrides,
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe("opening a notification", () => {
  function setup(chosen: string, switchTo?: (id: string) => Promise<void>) {
    const session = fakeSession(chosen);
    const calls = fakeCalls();
    const events = calls.log;
    const read: AppNotification[] = [];
    const actions = new NotificationActions(
      {
        onRead: (notification) => {
          read.push(notification);
        },
        beforeNavigate: () => {
          events.push("close panel");
        },
      },
      {
        session,
        calls,
        refreshCount: () => {
          events.push("count");
        },
        navigate: (address) => {
          events.push(`go ${address}`);
        },
        switchOrganization:
          switchTo ??
          ((id) => {
            events.push(`switch ${id}`);
            session.organization = { id };
            return Promise.resolve();
          }),
      },
    );
    return { actions, events, read, session };
  }

  it("marks an unread notice of the chosen organisation, closes the panel and goes to the item", async () => {
    const { actions, events, read } = setup("org-a");
    await actions.open(notice());
    expect(events).toEqual(["read n1", "close panel", "go /tarefas/t1", "count"]);
    expect(read.map((item) => [item.unread, item.readAt])).toEqual([[false, "2027-01-03T10:00:00Z"]]);
  });

  it("goes to the item of a read notice without marking it, and ignores a failed marking", async () => {
    const { actions, events } = setup("org-a");
    await actions.open(notice({ unread: false, readAt: "2027-01-01T00:00:00Z" }));
    expect(events).toEqual(["close panel", "go /tarefas/t1"]);

    const failing = setup("org-a");
    const markRead = vi.fn(() => Promise.reject(new Error("rede")));
    const actions2 = new NotificationActions(
      {},
      {
        session: failing.session,
        calls: { markRead },
        refreshCount: () => undefined,
        navigate: () => undefined,
        switchOrganization: () => Promise.resolve(),
      },
    );
    await actions2.open(notice());
    expect([markRead.mock.calls.length, actions2.message]).toEqual([1, null]);
  });

  it("asks before switching to another organisation of the user, then opens and marks the item", async () => {
    const { actions, events, read } = setup("org-a");
    await actions.open(notice({ organizationId: "org-b", link: { type: "request", id: "r 1" } }));
    expect(actions.pending).toMatchObject({ organizationId: "org-b", organizationName: "Filial Sul" });
    expect(events).toEqual([]);

    await actions.confirmSwitch();
    expect(events).toEqual(["switch org-b", "read n1", "close panel", "go /solicitacoes/r%201", "count"]);
    expect([actions.pending, actions.switching, read.length]).toEqual([null, false, 1]);
  });

  it("ignores a second confirmation while the switch runs, and keeps the dialog on cancel while busy", async () => {
    const gate = deferred<undefined>();
    const switchTo = vi.fn(() => gate.promise);
    const { actions } = setup("org-a", switchTo);
    await actions.open(notice({ organizationId: "org-b" }));
    const first = actions.confirmSwitch();
    void actions.confirmSwitch();
    actions.cancelSwitch();
    expect([switchTo.mock.calls.length, actions.switching, actions.pending !== null]).toEqual([
      1,
      true,
      true,
    ]);
    gate.resolve(undefined);
    await first;
  });

  it.each([
    {
      name: "the switch landing elsewhere",
      switchTo: () => Promise.resolve(),
      message: SWITCH_MISMATCH_MESSAGE,
    },
    {
      name: "a refused switch",
      switchTo: () => Promise.reject(apiError(403, "forbidden", "Acesso negado à organização.")),
      message: "Acesso negado à organização.",
    },
    {
      name: "a switch failing otherwise",
      switchTo: () => Promise.reject(new Error("rede")),
      message: "Não foi possível trocar de organização.",
    },
  ])("$name shows its message and does not navigate", async ({ switchTo, message }) => {
    const { actions, events } = setup("org-a", switchTo);
    await actions.open(notice({ organizationId: "org-b" }));
    await actions.confirmSwitch();
    expect([actions.message, actions.pending, events]).toEqual([message, null, []]);
  });

  it.each([
    {
      name: "an organisation the user left",
      overrides: { organizationId: "org-z" },
      message: NO_MEMBERSHIP_MESSAGE,
    },
    {
      name: "a link of another type",
      overrides: { link: { type: "document", id: "d" } },
      message: INVALID_LINK_MESSAGE,
    },
  ])("$name only says why it cannot open", async ({ overrides, message }) => {
    const { actions, events } = setup("org-a");
    await actions.open(notice(overrides));
    expect([actions.message, actions.pending, events]).toEqual([message, null, []]);
  });
});

describe("marking one notification read", () => {
  it.each([
    { name: "a 401", error: apiError(401, "unauthorized", "Sessão expirada."), message: null },
    {
      name: "a server refusal",
      error: apiError(409, "conflict", "Notificação já removida."),
      message: "Notificação já removida.",
    },
    {
      name: "a network failure",
      error: new Error("rede"),
      message: "Não foi possível marcar a notificação como lida.",
    },
  ])("after $name shows $message", async ({ error, message }) => {
    const actions = new NotificationActions(
      {},
      {
        session: fakeSession("org-a"),
        calls: { markRead: () => Promise.reject(error) },
        refreshCount: () => undefined,
      },
    );
    await actions.markRead(notice());
    expect([actions.message, actions.marking.length]).toEqual([message, 0]);
  });

  it("is not offered for a read notice or one of another organisation", () => {
    const actions = new NotificationActions({}, { session: fakeSession("org-a"), calls: fakeCalls() });
    expect([
      actions.canMark(notice()),
      actions.canMark(notice({ unread: false })),
      actions.canMark(notice({ organizationId: "org-b" })),
    ]).toEqual([true, false, false]);
  });
});

/** A list server for the centre: the unread filter answers only unread notices of `store`. */
function centreServer(store: AppNotification[]) {
  const queries: unknown[] = [];
  const request = (path: string, options: { query?: Record<string, unknown> }): Promise<unknown> => {
    const query = options.query ?? {};
    const shown = store.filter((item) => query["unread"] === undefined || item.unread === query["unread"]);
    if (path.endsWith("/paginator")) {
      return Promise.resolve({ total: shown.length, pages: 1, perPage: 12 });
    }
    queries.push(query);
    return Promise.resolve(shown.map((item) => ({ ...item, organizationId: undefined })));
  };
  return { queries, request };
}

function itemOf(centre: NotificationCentre, id: string): AppNotification {
  const item = centre.list.items.find((candidate) => candidate.id === id);
  if (item === undefined) throw new Error(`${id} is not listed`);
  return item;
}

describe("notification centre", () => {
  it("lists with the filters it understands, tagging each notice with the chosen organisation", async () => {
    const server = centreServer([notice(), notice({ id: "n2", unread: false })]);
    const centre = new NotificationCentre({
      session: fakeSession("org-a"),
      calls: fakeCalls(),
      request: server.request,
    });
    await centre.sessionChanged();
    await centre.filter({ event: "mention", reading: "read", from: "", to: "2027-01-31" });
    expect(server.queries).toEqual([
      { page: 1 },
      { event: "mention", unread: false, to: "2027-01-31", page: 1 },
    ]);
    expect(centre.list.items.map((item) => item.organizationId)).toEqual(["org-a"]);
  });

  it("reloads after marking while only unread notices are listed, so the card leaves the list", async () => {
    const store = [notice(), notice({ id: "n2" })];
    const server = centreServer(store);
    const calls = fakeCalls({
      markRead: (id) => {
        store.forEach((item, index) => {
          if (item.id === id) store[index] = { ...item, unread: false, readAt: "2027-01-03T10:00:00Z" };
        });
        return Promise.resolve("2027-01-03T10:00:00Z");
      },
    });
    let counted = 0;
    const centre = new NotificationCentre({
      session: fakeSession("org-a"),
      calls,
      request: server.request,
      refreshCount: () => (counted += 1),
    });
    await centre.sessionChanged();
    await centre.filter({ reading: "unread" });
    await centre.actions.markRead(itemOf(centre, "n1"));
    expect(centre.list.items.map((item) => item.id)).toEqual(["n2"]);
    expect([counted, server.queries.length]).toEqual([1, 3]);

    // Without the filter the card stays, now read, and nothing is reloaded.
    await centre.clearFilters();
    await centre.actions.markRead(itemOf(centre, "n2"));
    expect(centre.list.items.map((item) => [item.id, item.unread])).toEqual([
      ["n1", false],
      ["n2", false],
    ]);
    expect(server.queries.length).toBe(4);
  });

  it("marks all listed notices read, refreshes the counter and reloads; a failure says so", async () => {
    const server = centreServer([notice(), notice({ id: "n2" })]);
    const gate = deferred<undefined>();
    let counted = 0;
    const centre = new NotificationCentre({
      session: fakeSession("org-a"),
      calls: fakeCalls({ markAllRead: () => gate.promise }),
      request: server.request,
      refreshCount: () => (counted += 1),
      unreadCount: () => 0,
      now: () => "2027-01-03T12:00:00.000Z",
    });
    await centre.sessionChanged();
    expect(centre.showMarkAll).toBe(true);
    const running = centre.markAllRead();
    void centre.markAllRead();
    gate.resolve(undefined);
    await running;
    expect([counted, server.queries.length, centre.markingAll]).toEqual([1, 2, false]);

    const failing = new NotificationCentre({
      session: fakeSession("org-a"),
      calls: fakeCalls({ markAllRead: () => Promise.reject(new Error("rede")) }),
      request: server.request,
    });
    await failing.sessionChanged();
    await failing.markAllRead();
    expect(failing.actions.message).toBe("Não foi possível marcar todas como lidas.");
  });

  it("empties and stops when nobody is signed in with an organisation", async () => {
    const session = fakeSession("org-a");
    const server = centreServer([notice()]);
    const centre = new NotificationCentre({ session, calls: fakeCalls(), request: server.request });
    await centre.sessionChanged();
    session.isAuthenticated = false;
    await centre.sessionChanged();
    await centre.filter({ event: "mention" });
    expect([centre.list.items, centre.list.loading, server.queries.length]).toEqual([[], false, 1]);
  });

  it.each([
    { filters: {}, title: "Você está em dia", filtered: false },
    { filters: { event: "mention" }, title: "Nenhuma notificação encontrada", filtered: true },
    { filters: { from: "2027-02-01", to: "2027-01-01" }, title: "Período inválido", filtered: true },
  ])("empty state for $filters is $title", ({ filters, title, filtered }) => {
    expect(centreEmptyState(filters)).toMatchObject({ title, filtered });
  });
});

describe("recent notifications panel", () => {
  it("shows load error, then loading, then empty, then the list", async () => {
    let fail = true;
    const gate = deferred<AppNotification[]>();
    const panel = new RecentNotifications({
      session: fakeSession("org-a"),
      calls: { recent: () => (fail ? Promise.reject(new Error("rede")) : gate.promise) },
    });
    await panel.open();
    expect([panel.view, panel.error]).toEqual(["error", "Não foi possível carregar as notificações."]);
    fail = false;
    const loading = panel.load();
    expect(panel.view).toBe("loading");
    gate.resolve([notice()]);
    await loading;
    expect(panel.view).toBe("list");
  });

  it("drops an answer that arrives after the organisation changed, or after closing", async () => {
    const session = fakeSession("org-a");
    const gate = deferred<AppNotification[]>();
    let signal: AbortSignal | undefined;
    const panel = new RecentNotifications({
      session,
      calls: {
        recent: (_organization, given) => {
          signal = given;
          return gate.promise;
        },
      },
    });
    const opening = panel.open();
    session.organization = { id: "org-b" };
    gate.resolve([notice()]);
    await opening;
    expect(panel.items).toEqual([]);

    const again = deferred<AppNotification[]>();
    const panel2 = new RecentNotifications({ session, calls: { recent: () => again.promise } });
    const second = panel2.open();
    panel2.close();
    again.resolve([notice()]);
    await second;
    expect([panel2.items, panel2.isOpen]).toEqual([[], false]);
    expect(signal?.aborted).toBe(false);
  });
});

describe("notification preferences", () => {
  const overdue = {
    event: "deadline.overdue",
    label: "Prazo vencido",
    email: true,
    inApp: true,
    mandatory: true,
  };
  const assigned = {
    event: "task.assigned",
    label: "Tarefa atribuída",
    email: true,
    inApp: true,
    mandatory: false,
  };

  it("saves one event's channels and takes the whole answered list", async () => {
    const saved: unknown[] = [];
    const screen = new NotificationPreferencesScreen({
      session: fakeSession("org-a"),
      calls: {
        preferences: () => Promise.resolve([assigned, overdue]),
        savePreference: (choice) => {
          saved.push(choice);
          return Promise.resolve([{ ...assigned, inApp: false }, overdue]);
        },
      },
    });
    await screen.load();
    screen.edit(assigned);
    screen.inApp = false;
    await screen.save();
    expect(saved).toEqual([{ event: "task.assigned", email: true, inApp: false }]);
    expect([screen.items[0]?.inApp, screen.editing]).toEqual([false, null]);
  });

  it("never saves a mandatory event", async () => {
    const savePreference = vi.fn(() => Promise.resolve([]));
    const screen = new NotificationPreferencesScreen({
      session: fakeSession("org-a"),
      calls: { preferences: () => Promise.resolve([overdue]), savePreference },
    });
    await screen.load();
    screen.edit(overdue);
    await screen.save();
    expect(savePreference).not.toHaveBeenCalled();
  });

  it.each([
    {
      name: "the server's mandatory refusal goes on the card and closes the dialog",
      error: apiError(409, "mandatory_notification", "Este aviso é obrigatório."),
      card: "Este aviso é obrigatório.",
      dialog: null,
      open: false,
    },
    {
      name: "another refusal keeps the dialog open with its message",
      error: apiError(400, "invalid", "Evento desconhecido."),
      card: undefined,
      dialog: "Evento desconhecido.",
      open: true,
    },
    {
      name: "a network failure keeps the dialog open with the screen's message",
      error: new Error("rede"),
      card: undefined,
      dialog: "Não foi possível salvar as preferências.",
      open: true,
    },
  ])("$name", async ({ error, card, dialog, open }) => {
    const screen = new NotificationPreferencesScreen({
      session: fakeSession("org-a"),
      calls: { preferences: () => Promise.resolve([assigned]), savePreference: () => Promise.reject(error) },
    });
    await screen.load();
    screen.edit(assigned);
    await screen.save();
    expect([
      screen.cardErrors["task.assigned"],
      screen.dialogMessage,
      screen.editing !== null,
      screen.saving,
    ]).toEqual([card, dialog, open, false]);
  });

  it("keeps only the latest load for the current organisation", async () => {
    const session = fakeSession("org-a");
    const first = deferred<(typeof assigned)[]>();
    const second = deferred<(typeof assigned)[]>();
    const answers = [first, second];
    const screen = new NotificationPreferencesScreen({
      session,
      calls: {
        preferences: () => (answers.shift() ?? second).promise,
        savePreference: () => Promise.resolve([]),
      },
    });
    const loadingA = screen.load();
    session.organization = { id: "org-b" };
    const loadingB = screen.load();
    second.resolve([overdue]);
    first.resolve([assigned]);
    await Promise.all([loadingA, loadingB]);
    expect([screen.items.map((item) => item.event), screen.view]).toEqual([["deadline.overdue"], "list"]);
  });

  it("shows a load failure before anything else, and the skeleton only with nothing listed", async () => {
    const screen = new NotificationPreferencesScreen({
      session: fakeSession("org-a"),
      calls: {
        preferences: () => Promise.reject(new Error("rede")),
        savePreference: () => Promise.resolve([]),
      },
    });
    expect(screen.view).toBe("loading");
    await screen.load();
    expect([screen.view, screen.error]).toEqual(["error", "Não foi possível carregar as preferências."]);
  });
});
