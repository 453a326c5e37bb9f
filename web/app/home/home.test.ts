import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import { ApiError, type ApiRequestOptions } from "../../core";
import {
  healthFailureText,
  masterText,
  normalizeHealth,
  normalizeTask,
  taskPath,
  taskStatusText,
  tasksFailureText,
  versionText,
} from "./home";
import { HomeScreen } from "./home.svelte";

const notFound = new ApiError({
  status: 404,
  code: "http_404",
  message: "Registro não encontrado.",
  rawPayload: null,
});

describe("normalizeHealth", () => {
  it.each([
    { value: { version: "1.4.2", master: "up" }, expected: { version: "1.4.2", masterUp: true } },
    { value: { version: "1.4.2", master: "down" }, expected: { version: "1.4.2", masterUp: false } },
    { value: { master: "UP" }, expected: { version: null, masterUp: false } },
    { value: { version: "", master: true }, expected: { version: null, masterUp: false } },
    { value: { version: 2 }, expected: { version: null, masterUp: false } },
    { value: null, expected: { version: null, masterUp: false } },
  ])("$value → $expected", ({ value, expected }) => {
    expect(normalizeHealth(value)).toEqual(expected);
  });

  it.each([
    { health: { version: "1.4.2", masterUp: true }, version: "versão 1.4.2", master: "No ar" },
    { health: { version: null, masterUp: false }, version: "versão —", master: "Indisponível" },
  ])("describes $health", ({ health, version, master }) => {
    expect(versionText(health)).toBe(version);
    expect(masterText(health)).toBe(master);
  });
});

describe("normalizeTask", () => {
  it("reads every member of a task", () => {
    expect(
      normalizeTask({
        id: "t1",
        title: "Aprovar compra",
        code: "SOL-12",
        assignee: "Ana",
        dueAt: "2026-03-05T18:00:00Z",
        status: "atrasada",
        extra: 1,
      }),
    ).toEqual({
      id: "t1",
      title: "Aprovar compra",
      code: "SOL-12",
      assignee: "Ana",
      dueAt: "2026-03-05T18:00:00Z",
      status: "atrasada",
      deadlineStatus: null,
    });
  });

  it.each([
    { label: "a task without code", value: { id: "t1", title: "T" }, member: "code", expected: null },
    { label: "an empty code", value: { id: "t1", code: "  " }, member: "code", expected: null },
    { label: "a numeric code", value: { id: "t1", code: 42 }, member: "code", expected: "42" },
    { label: "a numeric id", value: { id: 7 }, member: "id", expected: "7" },
    { label: "a missing id", value: {}, member: "id", expected: "" },
    { label: "a missing title", value: {}, member: "title", expected: "" },
    {
      label: "an assignee as a person",
      value: { assignee: { id: "usr-ana", name: " Ana " } },
      member: "assignee",
      expected: "Ana",
    },
    { label: "an assignee as a name", value: { assignee: "Ana" }, member: "assignee", expected: "Ana" },
    { label: "no assignee", value: { assignee: null }, member: "assignee", expected: null },
    {
      label: "an assignee without a name",
      value: { assignee: { id: "usr-ana", name: 3 } },
      member: "assignee",
      expected: null,
    },
    { label: "an empty status", value: { status: "" }, member: "status", expected: null },
    { label: "a due date that is not a text", value: { dueAt: 12 }, member: "dueAt", expected: null },
  ])("reads $label", ({ value, member, expected }) => {
    expect(normalizeTask(value)[member as keyof ReturnType<typeof normalizeTask>]).toBe(expected);
  });

  it("reads the task list's current shape", () => {
    expect(
      normalizeTask({
        id: "tsk-1",
        title: "Conferir reembolso",
        code: "REE-2026-0001",
        request: { id: "req-1", number: "REE-2026-0001" },
        app: { id: "app-reembolso", name: "Reembolso" },
        stepName: "Conferência",
        dueAt: "2026-12-31T18:00:00Z",
        status: "pending",
        deadlineStatus: "near",
        assignee: { id: "usr-carla", name: "Carla Executora" },
        shared: false,
        version: 1,
      }),
    ).toEqual({
      id: "tsk-1",
      title: "Conferir reembolso",
      code: "REE-2026-0001",
      assignee: "Carla Executora",
      dueAt: "2026-12-31T18:00:00Z",
      status: "pending",
      deadlineStatus: "near",
    });
  });

  it.each([
    { id: "tsk-1", path: "/tarefas/tsk-1" },
    { id: "a/b c", path: "/tarefas/a%2Fb%20c" },
    { id: "", path: null },
  ])("links task $id to $path", ({ id, path }) => {
    expect(taskPath(normalizeTask({ id }))).toBe(path);
  });

  it.each([
    { status: "pending", text: "Pendente" },
    { status: "waiting_return", text: "Aguardando retorno" },
    { status: "em andamento", text: "em andamento" },
    { status: null, text: "Aberta" },
  ])("reads status $status as $text", ({ status, text }) => {
    expect(taskStatusText(normalizeTask({ id: "t1", status }))).toBe(text);
  });
});

describe("home answers on arbitrary values", () => {
  it("never throw", () => {
    fc.assert(
      fc.property(fc.anything(), (value) => {
        const health = normalizeHealth(value);
        expect(typeof health.masterUp).toBe("boolean");
        const task = normalizeTask(value);
        expect([typeof task.id, typeof task.title]).toEqual(["string", "string"]);
        expect(taskStatusText(task)).not.toBe("");
      }),
    );
  });
});

describe("failure texts", () => {
  it.each([
    { error: notFound, health: "Registro não encontrado.", tasks: "Registro não encontrado." },
    {
      error: new TypeError("Failed to fetch"),
      health: "Não foi possível consultar o serviço agora.",
      tasks: "Não foi possível carregar as tarefas.",
    },
  ])("for $error", ({ error, health, tasks }) => {
    expect(healthFailureText(error)).toBe(health);
    expect(tasksFailureText(error)).toBe(tasks);
  });
});

interface Call {
  readonly path: string;
  readonly options: ApiRequestOptions;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

function fakeServer() {
  const calls: Call[] = [];
  const request = (path: string, options: ApiRequestOptions): Promise<unknown> =>
    new Promise((resolve, reject) => {
      calls.push({ path, options, resolve, reject });
      options.signal?.addEventListener("abort", () => {
        reject(new DOMException("The operation was aborted.", "AbortError"));
      });
    });
  const last = (path: string): Call => {
    const call = calls.filter((candidate) => candidate.path === path).at(-1);
    if (call === undefined) {
      throw new Error(`no call to ${path}`);
    }
    return call;
  };
  return { calls, request, last };
}

describe("HomeScreen", () => {
  it("opens with the service check and page 1 of the tasks, without filters", () => {
    const server = fakeServer();
    void new HomeScreen(server.request).open();
    expect(server.calls.map((call) => [call.path, call.options.query])).toEqual([
      ["/health", undefined],
      ["/tasks", { page: 1 }],
      ["/tasks/paginator", {}],
    ]);
  });

  it("shows a reachable service whose main database is down", async () => {
    const server = fakeServer();
    const screen = new HomeScreen(server.request);
    const check = screen.checkService();
    server.last("/health").resolve({ version: "2.0.0", master: "down" });
    await check;
    expect(screen.health).toEqual({ status: "ready", health: { version: "2.0.0", masterUp: false } });
  });

  it.each([
    { error: notFound, message: "Registro não encontrado." },
    { error: new TypeError("Failed to fetch"), message: "Não foi possível consultar o serviço agora." },
  ])("reports a failed check with $message and checks again on request", async ({ error, message }) => {
    const server = fakeServer();
    const screen = new HomeScreen(server.request);
    const check = screen.checkService();
    server.last("/health").reject(error);
    await check;
    expect(screen.health).toEqual({ status: "failed", message });

    const again = screen.checkService();
    expect(screen.health.status).toBe("loading");
    server.last("/health").resolve({ version: "2.0.0", master: "up" });
    await again;
    expect(screen.health.status).toBe("ready");
  });

  it("shows the normalised tasks and the paginator record", async () => {
    const server = fakeServer();
    const screen = new HomeScreen(server.request);
    const shown = screen.tasks.showPage(1);
    expect(screen.tasks.loading).toBe(true);
    server.last("/tasks").resolve([{ id: "t1", title: "Aprovar", status: "atrasada" }]);
    server.last("/tasks/paginator").resolve({ total: 1, pages: 1, perPage: 12 });
    await shown;
    expect(screen.tasks.loading).toBe(false);
    expect(screen.tasks.items.map((task) => [task.id, task.code, task.status])).toEqual([
      ["t1", null, "atrasada"],
    ]);
    expect(screen.tasks.paginator).toEqual({ total: 1, pages: 1, perPage: 12 });
  });

  it.each([
    { error: notFound, message: "Registro não encontrado." },
    { error: new Error("offline"), message: "Não foi possível carregar as tarefas." },
  ])("shows a list failure as $message", async ({ error, message }) => {
    const server = fakeServer();
    const screen = new HomeScreen(server.request);
    const shown = screen.tasks.showPage(1);
    server.last("/tasks").reject(error);
    server.last("/tasks/paginator").resolve({});
    await shown;
    expect([screen.tasks.loading, screen.tasks.error]).toEqual([false, message]);
  });

  it("retries a failed paginator on the current page", async () => {
    const server = fakeServer();
    const screen = new HomeScreen(server.request);
    const shown = screen.tasks.showPage(2);
    server.last("/tasks").resolve([{ id: "t13" }]);
    server.last("/tasks/paginator").reject(new Error("offline"));
    await shown;
    expect(screen.tasks.paginatorFailed).toBe(true);

    void screen.tasks.reload();
    expect(screen.tasks.paginatorFailed).toBe(false);
    expect(server.last("/tasks").options.query).toEqual({ page: 2 });
  });

  it("reloads the last page when the list shrank under the current one", async () => {
    const server = fakeServer();
    const screen = new HomeScreen(server.request);
    void screen.tasks.showPage(7);
    server.last("/tasks").resolve([]);
    server.last("/tasks/paginator").resolve({ total: 30, pages: 3, perPage: 12 });
    await vi.waitFor(() => {
      expect(server.last("/tasks").options.query).toEqual({ page: 3 });
    });
    expect(screen.tasks.page).toBe(3);
  });

  it("applies nothing that arrives after the screen was left", async () => {
    const server = fakeServer();
    const screen = new HomeScreen(server.request);
    const opened = screen.open();
    screen.close();
    expect(server.calls.every((call) => call.options.signal?.aborted === true)).toBe(true);
    server.last("/health").resolve({ version: "9", master: "up" });
    server.last("/tasks").resolve([{ id: "late" }]);
    server.last("/tasks/paginator").resolve({ total: 1 });
    await opened;
    expect(screen.health.status).toBe("loading");
    expect(screen.tasks.items).toEqual([]);
    expect(screen.tasks.error).toBeNull();
    expect(screen.tasks.paginator).toBeNull();
  });
});
