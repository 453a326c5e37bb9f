import { describe, expect, it } from "vitest";
import { ApiError, type ApiRequestOptions } from "../../core";
import { IDEMPOTENCY_HEADER } from "../../kit/logic";
import { normalizeAiProvider } from "./model";
import { ProvidersScreen } from "./providers.svelte";

interface Call {
  path: string;
  options: ApiRequestOptions;
}

/** A fake server: each answer is chosen by the call; every call is recorded. */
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
const stored = (id: string, changes: Record<string, unknown> = {}) => ({
  id,
  name: `Conta ${id}`,
  provider: "openai",
  hasSecret: true,
  active: true,
  models: [{ id: "gpt-4o-mini", enabled: true }],
  ...changes,
});

describe("the two-provider notice", () => {
  it("shows while a search matches none, from one unfiltered count", async () => {
    let countFails = true;
    const server = fakeServer(({ path, options }) => {
      const filtered = options.query?.["q"] !== undefined;
      if (path === "/ai/providers") return filtered ? [] : [stored("a"), stored("b")];
      if (filtered) return { total: 0, pages: 1, perPage: 12 };
      if (countFails) throw new Error("rede");
      return { total: 2, pages: 1, perPage: 12 };
    });
    const screen = new ProvidersScreen(server.request);
    await screen.list.filter({ q: "nada" });
    await settle();
    expect(screen.noticeShown).toBe(false);

    countFails = false;
    await screen.list.filter({ q: "outra" });
    await settle();
    expect(screen.noticeShown).toBe(true);

    await screen.list.filter({ q: "mais" });
    await settle();
    const unfilteredCounts = server.calls.filter(
      (call) => call.path === "/ai/providers/paginator" && call.options.query?.["q"] === undefined,
    );
    expect(unfilteredCounts).toHaveLength(2);
  });

  it("counts an unfiltered page before its paginator answers", async () => {
    const server = fakeServer(({ path }) => {
      if (path === "/ai/providers") return [stored("a"), stored("b")];
      throw new Error("rede");
    });
    const screen = new ProvidersScreen(server.request);
    await screen.list.showPage(1);
    expect(screen.noticeShown).toBe(true);
  });
});

describe("saving a provider", () => {
  it("puts an edit without a typed key first and keeps the stored key", async () => {
    const server = fakeServer(({ path, options }) => {
      if (options.method === "PUT") return { ...stored("b"), name: "Renomeada" };
      if (path === "/ai/providers") return [stored("a"), stored("b")];
      return { total: 2, pages: 1, perPage: 12 };
    });
    const screen = new ProvidersScreen(server.request);
    await screen.list.showPage(1);
    screen.openEditor(normalizeAiProvider(stored("b")));
    screen.draft.name = "Renomeada";
    const saving = screen.submit();
    void screen.submit();
    await saving;

    const writes = server.calls.filter((call) => call.options.method === "PUT");
    expect(writes).toHaveLength(1);
    expect(writes[0]?.path).toBe("/ai/providers/b");
    expect(writes[0]?.options.body).not.toHaveProperty("secret");
    expect(writes[0]?.options.headers?.[IDEMPOTENCY_HEADER]).toBeTruthy();
    expect(screen.dialogOpen).toBe(false);
    expect(screen.list.items.map((item) => [item.id, item.name])).toEqual([
      ["b", "Renomeada"],
      ["a", "Conta a"],
    ]);
  });

  it("refuses a draft with errors without calling, and places the server's fields", async () => {
    const server = fakeServer(({ options }) => {
      if (options.method === "POST") {
        throw new ApiError({
          status: 409,
          code: "ai_provider_limit",
          message: "A organização já tem dois provedores.",
          fields: { provider: "Limite atingido." },
          rawPayload: null,
        });
      }
      return [];
    });
    const screen = new ProvidersScreen(server.request);
    screen.openEditor(null);
    await screen.submit();
    expect(Object.keys(screen.errors).sort()).toEqual(["models", "name", "secret"]);
    expect(server.calls).toHaveLength(0);

    screen.draft.name = "Terceira";
    screen.draft.secret = "sandbox-anthropic-demo-key";
    screen.addModel();
    screen.draft.models = screen.draft.models.map((model) => ({ ...model, id: "claude" }));
    await screen.submit();
    expect(screen.dialogOpen).toBe(true);
    expect(screen.message).toBe("A organização já tem dois provedores.");
    expect(screen.errors).toEqual({ provider: "Limite atingido." });
  });

  it("replacing the key starts and stops with nothing typed", () => {
    const screen = new ProvidersScreen(fakeServer(() => []).request);
    screen.openEditor(normalizeAiProvider(stored("a")));
    screen.toggleSecretReplacement();
    screen.draft.secret = "sandbox-nova-chave-123";
    screen.errors = { secret: "Chave curta.", name: "x" };
    screen.toggleSecretReplacement();
    expect([screen.draft.replacingSecret, screen.draft.secret, screen.errors]).toEqual([
      false,
      "",
      { name: "x" },
    ]);
  });
});

describe("the connection test", () => {
  it("sends an empty body when every model is disabled and ignores a second press", async () => {
    const server = fakeServer(() => ({ success: false, error: "Nenhum modelo habilitado." }));
    const screen = new ProvidersScreen(server.request);
    screen.openEditor(normalizeAiProvider(stored("a", { models: [{ id: "m", enabled: false }] })));
    const running = screen.runTest();
    expect(screen.testing).toBe(true);
    void screen.runTest();
    await running;
    expect(server.calls.map((call) => [call.path, call.options.body])).toEqual([
      ["/ai/providers/a/test", {}],
    ]);
    expect(screen.testResult?.success).toBe(false);
    expect(screen.testing).toBe(false);
  });

  it("tells a failed call apart from a refused connection", async () => {
    const screen = new ProvidersScreen(
      fakeServer(() => {
        throw new Error("rede");
      }).request,
    );
    screen.openEditor(normalizeAiProvider(stored("a")));
    await screen.runTest();
    expect([screen.testResult, screen.testError]).toEqual([null, "Não foi possível testar a conexão."]);
  });
});
