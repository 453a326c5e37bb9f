import { describe, expect, it } from "vitest";
import { ApiError, type ApiRequestOptions } from "../../core";
import { AgentsScreen } from "./agents.svelte";
import { normalizeAgent } from "./model";

interface Call {
  path: string;
  options: ApiRequestOptions;
}

function fakeServer(answer: (call: Call) => unknown) {
  const calls: Call[] = [];
  const request = (path: string, options: ApiRequestOptions): Promise<unknown> => {
    const call = { path, options };
    calls.push(call);
    try {
      return Promise.resolve(answer(call));
    } catch (error) {
      return Promise.reject(error instanceof Error ? error : new Error(String(error)));
    }
  };
  return { calls, request };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const agent = (id: string, changes: Record<string, unknown> = {}) => ({
  id,
  name: `Agente ${id}`,
  providerId: "p1",
  provider: { id: "p1", name: "Conta" },
  model: "gpt-4o-mini",
  inputs: [{ name: "pedido", type: "text", from: "request" }],
  active: true,
  revision: 3,
  ...changes,
});
const paginator = { total: 2, pages: 1, perPage: 12 };

describe("the latest run of each card", () => {
  it("is fetched after the list answers; a failure leaves that card without one", async () => {
    const server = fakeServer(({ path, options }) => {
      if (path === "/agents") return [agent("a"), agent("b"), agent("c")];
      if (path === "/agent-executions") {
        const id = options.query?.["agentId"];
        if (id === "b") throw new Error("rede");
        return id === "a"
          ? [{ id: "x2", at: "2027-01-02T10:00:00Z", request: { number: "0007" } }, { id: "x1" }]
          : [];
      }
      return paginator;
    });
    const screen = new AgentsScreen(server.request);
    await screen.list.showPage(1);
    await settle();
    expect(Object.keys(screen.latestRuns)).toEqual(["a"]);
    expect(screen.latestRuns["a"]?.id).toBe("x2");
    expect(
      server.calls.filter((call) => call.path === "/agent-executions").map((call) => call.options.query),
    ).toEqual([
      { page: 1, agentId: "a" },
      { page: 1, agentId: "b" },
      { page: 1, agentId: "c" },
    ]);
  });

  it("drops the runs of a list that a newer load replaced", async () => {
    let releaseRuns: () => void = () => undefined;
    const held = new Promise<void>((resolve) => {
      releaseRuns = resolve;
    });
    const calls: string[] = [];
    const request = async (path: string, options: ApiRequestOptions): Promise<unknown> => {
      calls.push(path);
      if (path === "/agents") return [agent(options.query?.["q"] === "novo" ? "n" : "o")];
      if (path === "/agent-executions") {
        if (options.query?.["agentId"] === "o") await held;
        return [{ id: `run-${String(options.query?.["agentId"])}` }];
      }
      return paginator;
    };
    const screen = new AgentsScreen(request);
    await screen.list.showPage(1);
    await screen.list.filter({ q: "novo" });
    await settle();
    releaseRuns();
    await settle();
    expect(Object.keys(screen.latestRuns)).toEqual(["n"]);
  });
});

describe("saving an agent", () => {
  it("sends the revision it was opened with and offers a reload when someone saved since", async () => {
    let stale = true;
    const server = fakeServer(({ path, options }) => {
      if (options.method === "PUT") {
        if (stale) {
          throw new ApiError({
            status: 409,
            code: "revision_conflict",
            message: "Outra pessoa salvou este agente.",
            rawPayload: null,
          });
        }
        return agent("a", { name: "Novo nome", revision: 5 });
      }
      if (path === "/agents/a") return agent("a", { name: "Nome de outra pessoa", revision: 4 });
      if (path === "/agents") return [agent("a")];
      return path === "/agents/paginator" ? paginator : [];
    });
    const screen = new AgentsScreen(server.request);
    await screen.list.showPage(1);
    screen.openEditor(normalizeAgent(agent("a")));
    screen.draft.name = "Novo nome";
    await screen.submit();
    expect([screen.conflict, screen.message, screen.dialogOpen]).toEqual([
      true,
      "Outra pessoa salvou este agente.",
      true,
    ]);

    await screen.reloadEditing();
    expect([screen.draft.name, screen.conflict, screen.list.items[0]?.revision]).toEqual([
      "Nome de outra pessoa",
      false,
      4,
    ]);

    stale = false;
    screen.draft.name = "Novo nome";
    await screen.submit();
    const puts = server.calls.filter((call) => call.options.method === "PUT");
    expect(puts.map((call) => (call.options.body as { revision?: number }).revision)).toEqual([3, 4]);
    expect(screen.dialogOpen).toBe(false);
    expect(screen.list.items[0]).toMatchObject({ id: "a", name: "Novo nome", revision: 5 });
  });

  it("places the server's fields and falls back on its own message for other failures", async () => {
    let failure: unknown = new ApiError({
      status: 422,
      code: "validation_failed",
      message: "Confira os campos.",
      fields: { "onFailure.then": "Roteamento inválido.", model: "Modelo desabilitado.", slug: "?" },
      rawPayload: null,
    });
    const server = fakeServer(({ options }) => {
      if (options.method === "POST") throw failure;
      return [];
    });
    const screen = new AgentsScreen(server.request);
    screen.openEditor(null);
    screen.draft.name = "Triagem";
    screen.draft.providerId = "p1";
    screen.draft.model = "gpt-4o-mini";
    await screen.submit();
    expect(screen.errors).toEqual({
      "onFailure.then": "Roteamento inválido.",
      model: "Modelo desabilitado.",
    });

    failure = new Error("rede");
    await screen.submit();
    expect([screen.errors, screen.message]).toEqual([
      {},
      "Não foi possível salvar o agente. Tente novamente.",
    ]);
  });

  it("toggles the open tab closed", () => {
    const screen = new AgentsScreen(fakeServer(() => []).request);
    screen.openEditor(null);
    screen.toggleTab("instructions");
    expect(screen.tab).toBeNull();
    screen.toggleTab("output");
    screen.toggleTab("failure");
    expect(screen.tab).toBe("failure");
  });
});
