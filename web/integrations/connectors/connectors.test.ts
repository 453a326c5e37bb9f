import { describe, expect, it } from "vitest";
import { ApiError, type ApiRequestOptions } from "../../core";
import { IDEMPOTENCY_HEADER, toasts } from "../../kit/logic";
import { ConnectorsScreen } from "./connectors.svelte";

interface Call {
  method: string;
  path: string;
  options: ApiRequestOptions;
}

type Handler = (call: Call) => unknown;

const env = (type: string, hasSecret: boolean) => ({
  baseUrl: "https://api.example.com",
  auth: { type, hasSecret, mask: hasSecret ? "••••abcd" : "" },
});

const stored = (changes: Record<string, unknown> = {}) => ({
  id: "c1",
  name: "ERP",
  description: "",
  active: true,
  environments: { homolog: env("bearer", true), production: env("none", false) },
  ...changes,
});

/** A server answering by "METHOD path"; lists and paginators answer empty unless a handler says otherwise. */
function fakeServer(handlers: Record<string, Handler> = {}) {
  const calls: Call[] = [];
  const request = (path: string, options: ApiRequestOptions): Promise<unknown> => {
    const call = { method: options.method ?? "GET", path, options };
    calls.push(call);
    const handler = handlers[`${call.method} ${path}`];
    try {
      if (handler !== undefined) return Promise.resolve(handler(call));
      if (path.endsWith("/paginator")) return Promise.resolve({ total: 0, pages: 1, perPage: 12 });
      if (call.method === "GET") return Promise.resolve([]);
      return Promise.resolve({ ...(options.body as object), id: "new" });
    } catch (error) {
      return Promise.reject(error instanceof Error ? error : new Error(String(error)));
    }
  };
  const writes = () =>
    calls.filter((call) => call.method !== "GET").map((call) => `${call.method} ${call.path}`);
  return { calls, request, writes };
}

const refusal = (status: number, code: string, message: string) =>
  new ApiError({ status, code, message, rawPayload: null });

async function openStored(server: ReturnType<typeof fakeServer>, connector = stored()) {
  const screen = new ConnectorsScreen({ request: server.request });
  const { normalizeConnector } = await import("./model");
  screen.openEditor(normalizeConnector(connector));
  await Promise.resolve();
  return screen;
}

describe("saving a connector", () => {
  it("creates the connector, then its credential, then the new operation, each write keyed", async () => {
    const server = fakeServer({
      "POST /connectors": (call) => ({ ...(call.options.body as object), id: "c9" }),
      "PUT /connectors/c9/secrets/homolog": () => ({ hasSecret: true, mask: "••••wxyz" }),
    });
    const screen = new ConnectorsScreen({ request: server.request });
    screen.openEditor(null);
    const editor = screen.editor;
    editor.draft.name = "Pedidos";
    editor.draft.environments.homolog = { baseUrl: "https://h.example.com", authType: "bearer" };
    editor.draft.environments.production.baseUrl = "https://p.example.com";
    editor.credentials.homolog.values = { token: "segredo-de-teste" };
    editor.operation.name = "Listar";
    editor.operation.path = "/itens";
    await editor.save();

    expect(server.writes()).toEqual([
      "POST /connectors",
      "PUT /connectors/c9/secrets/homolog",
      "POST /connectors/c9/operations",
    ]);
    const secret = server.calls.find((call) => call.path.endsWith("/secrets/homolog"));
    expect(secret?.options.body).toEqual({ secret: { token: "segredo-de-teste" } });
    const post = server.calls.find((call) => call.method === "POST");
    expect(JSON.stringify(post?.options.body)).not.toContain("segredo");
    for (const call of server.calls.filter((item) => item.method !== "GET")) {
      expect(call.options.headers?.[IDEMPOTENCY_HEADER]).toMatch(/.+/);
    }
    expect([editor.open, toasts.current?.text]).toEqual([false, "Conector e operação salvos"]);
    expect(editor.credentials.homolog.values).toEqual({});
    expect(screen.operationsOf("c9").map((op) => op.name)).toEqual(["Listar"]);
  });

  it.each([
    {
      when: "a credential switched to none is removed after the connector",
      active: true,
      writes: ["PUT /connectors/c1", "DELETE /connectors/c1/secrets/homolog"],
    },
    {
      when: "deactivating removes the credential before the connector",
      active: false,
      writes: ["DELETE /connectors/c1/secrets/homolog", "PUT /connectors/c1"],
    },
  ])("$when", async ({ active, writes }) => {
    const server = fakeServer({
      "PUT /connectors/c1": (call) => ({ ...stored(), ...(call.options.body as object) }),
    });
    const screen = await openStored(server);
    screen.editor.draft.environments.homolog.authType = "none";
    screen.editor.draft.active = active;
    await screen.editor.save();
    expect(server.writes()).toEqual(writes);
    expect(toasts.current?.text).toBe("Conector salvo");
  });

  it("refuses before any call: a changed type without the replace tick, a removal on an inactive connector", async () => {
    const server = fakeServer();
    const screen = await openStored(server);
    screen.editor.draft.environments.homolog.authType = "basic";
    screen.editor.credentials.homolog.values = { username: "a", password: "b" };
    screen.editor.tab = "request";
    await screen.editor.save();
    expect([screen.editor.message, screen.editor.tab]).toEqual([
      "Marque “Substituir credencial” para alterar a autenticação de homolog.",
      "auth",
    ]);

    const inactive = await openStored(server, stored({ active: false }));
    inactive.editor.draft.environments.homolog.authType = "none";
    await inactive.editor.save();
    expect(inactive.editor.message).toBe("Reative o conector antes de remover a credencial de homolog.");
    expect(server.writes()).toEqual([]);
  });

  it("keeps the editor open with the field lines, and a retry writes the created connector instead of a second one", async () => {
    let refuse = true;
    const server = fakeServer({
      "POST /connectors": (call) => ({ ...(call.options.body as object), id: "c9" }),
      "PUT /connectors/c9": (call) => ({ ...(call.options.body as object), id: "c9" }),
      "PUT /connectors/c9/secrets/production": () => {
        if (refuse) {
          throw new ApiError({
            status: 422,
            code: "validation_failed",
            message: "Credencial inválida.",
            fields: { "secret.token": "Token curto." },
            rawPayload: null,
          });
        }
        return { hasSecret: true, mask: "" };
      },
    });
    const screen = new ConnectorsScreen({ request: server.request });
    screen.openEditor(null);
    const editor = screen.editor;
    editor.draft.name = "Pedidos";
    editor.draft.environments.homolog.baseUrl = "https://h.example.com";
    editor.draft.environments.production = { baseUrl: "https://p.example.com", authType: "bearer" };
    editor.credentials.production.values = { token: "x" };
    await editor.save();
    expect([editor.open, editor.message, editor.fieldLines]).toEqual([
      true,
      "Credencial inválida.",
      [{ key: "secret.token", message: "Token curto." }],
    ]);

    refuse = false;
    await editor.save();
    expect(server.writes()).toEqual([
      "POST /connectors",
      "PUT /connectors/c9/secrets/production",
      "PUT /connectors/c9",
      "PUT /connectors/c9/secrets/production",
    ]);
    expect(editor.open).toBe(false);
  });

  it("asks a write operation for its verification operation, offering only eligible loaded ones", async () => {
    const server = fakeServer({
      "GET /connectors/c1/operations": () => [
        {
          id: "o1",
          method: "GET",
          name: "Existe",
          path: "/e",
          outputs: [{ name: "Exists", type: "boolean" }],
        },
        { id: "o2", method: "POST", name: "Criar", path: "/c", isWrite: true, verifyOperationId: "o1" },
      ],
    });
    const screen = await openStored(server);
    await new Promise((resolve) => setTimeout(resolve, 0));
    const editor = screen.editor;
    editor.newOperation();
    editor.operation.name = "Gravar";
    editor.chooseMethod("PUT");
    await editor.save();
    expect([editor.message, editor.tab]).toEqual([
      "Operações de escrita precisam de uma operação GET de verificação.",
      "params",
    ]);
    expect(editor.verificationOptions.map((op) => op.id)).toEqual(["o1"]);
    editor.selectOperation("o1");
    expect(editor.verificationOptions).toEqual([]);
    editor.selectOperation("");
    expect(editor.editingOperation).toBe(false);
  });
});

describe("the cards", () => {
  it("drops an older enrichment's late answers and keeps silent failures empty", async () => {
    const pending: { path: string; resolve: (value: unknown) => void }[] = [];
    const request = (path: string): Promise<unknown> =>
      path === "/connectors/bad/operations"
        ? Promise.reject(refusal(500, "internal", "falhou"))
        : new Promise((resolve) => pending.push({ path, resolve }));
    const screen = new ConnectorsScreen({ request });
    const { normalizeConnector } = await import("./model");
    const older = screen.enrich([normalizeConnector({ id: "a" })]);
    const newer = screen.enrich([normalizeConnector({ id: "a" }), normalizeConnector({ id: "bad" })]);
    expect(pending.map((item) => item.path)).toEqual([
      "/connectors/a/operations",
      "/connector-executions",
      "/connectors/a/operations",
      "/connector-executions",
    ]);
    pending[2]?.resolve([{ id: "new-op", method: "GET" }]);
    pending[3]?.resolve([{ id: "h-new", operationId: "new-op" }]);
    await newer;
    // The older call's answers arrive last and must not land.
    pending[0]?.resolve([{ id: "old-op" }]);
    pending[1]?.resolve([{ id: "h-old", operationId: "old-op" }]);
    await older;
    expect(screen.operationsOf("a").map((op) => op.id)).toEqual(["new-op"]);
    expect(screen.operationsOf("bad")).toEqual([]);
    expect(screen.lastTest("a")?.id).toBe("h-new");
  });

  it("deactivates after confirmation and tells a refusal in a toast", async () => {
    let refuse = false;
    const server = fakeServer({
      "DELETE /connectors/c1": () => {
        if (refuse) throw refusal(409, "conflict", "Em uso.");
        return null;
      },
    });
    const screen = new ConnectorsScreen({ request: server.request });
    const { normalizeConnector } = await import("./model");
    const connector = normalizeConnector(stored());
    screen.askDeactivation(connector);
    await screen.confirmDeactivation();
    expect([screen.deactivating, toasts.current?.text]).toEqual([null, "Conector desativado"]);
    expect(server.calls.filter((call) => call.path === "/connectors").length).toBeGreaterThan(0);

    refuse = true;
    screen.askDeactivation(connector);
    await screen.confirmDeactivation();
    expect([toasts.current?.text, toasts.current?.tone]).toEqual(["Em uso.", "danger"]);
  });
});

describe("operation management", () => {
  it("selects the operation the editor opened for, and deleting it clears the card and its local test", async () => {
    const operations = [{ id: "o1", connectorId: "c1", name: "Ler", method: "GET", path: "/r" }];
    const server = fakeServer({ "GET /connectors/c1/operations": () => operations });
    const screen = new ConnectorsScreen({ request: server.request });
    const { normalizeConnector, normalizeOperation, normalizeExecution } = await import("./model");
    const connector = normalizeConnector(stored());
    const operation = normalizeOperation(operations[0]);
    screen.operationsByConnector = { c1: [operation] };
    screen.recordTest("c1", normalizeExecution({ id: "local-1", operationId: "o1" }));
    screen.openEditor(connector, operation);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect([screen.editor.selectedId, screen.editor.editingOperation]).toEqual(["o1", true]);

    screen.editor.askDeleteOperation();
    await screen.editor.confirmDeleteOperation();
    expect(server.writes()).toEqual(["DELETE /connectors/c1/operations/o1"]);
    expect([screen.operationsOf("c1"), screen.lastTest("c1"), screen.editor.selectedId]).toEqual([
      [],
      undefined,
      "",
    ]);
    expect(screen.editor.operations?.page).toBe(1);
  });
});

describe("the test dialog", () => {
  const operation = {
    id: "o1",
    method: "GET",
    name: "Eco",
    path: "/echo",
    inputs: [
      { name: "n", type: "integer", required: false },
      { name: "opt", type: "string", required: false },
    ],
  };

  it("refuses a bad input locally, then sends the converted inputs and records the local last test", async () => {
    const server = fakeServer({
      "POST /connector-operations/o1/test": () => ({
        id: "x1",
        operationId: "o1",
        status: "success",
        environment: "homolog",
        attempt: 3,
        response: { statusCode: 200 },
      }),
    });
    let tick = 100;
    const screen = new ConnectorsScreen({
      request: server.request,
      clock: () => (tick += 12.4),
      now: () => 1700,
    });
    const { normalizeConnector, normalizeOperation } = await import("./model");
    screen.openTest(normalizeConnector(stored()), normalizeOperation(operation));
    const tester = screen.tester;
    tester.texts = { n: "2.5" };
    await tester.run();
    expect(tester.failure).toEqual({ code: null, message: "Informe um número inteiro válido para n." });
    expect(server.calls).toEqual([]);

    tester.texts = { n: "2", opt: "" };
    tester.environment = "production";
    await tester.run();
    expect(server.calls[0]?.options.body).toEqual({ environment: "production", inputs: { n: 2 } });
    expect([tester.result?.status, tester.elapsedMs, tester.failure]).toEqual(["success", 12, null]);
    expect(screen.lastTest("c1")).toMatchObject({ id: "local-1700", attempt: 1, operationId: "o1" });
  });

  it("shows the refusal's code and message", async () => {
    const server = fakeServer({
      "POST /connector-operations/o1/test": () => {
        throw refusal(409, "production_write_refused", "Escrita recusada em produção.");
      },
    });
    const screen = new ConnectorsScreen({ request: server.request });
    const { normalizeConnector, normalizeOperation } = await import("./model");
    screen.openTest(normalizeConnector(stored()), normalizeOperation({ ...operation, inputs: [] }));
    await screen.tester.run();
    expect(screen.tester.failure).toEqual({
      code: "production_write_refused",
      message: "Escrita recusada em produção.",
    });
    expect(screen.tester.elapsedMs).not.toBeNull();
  });
});
