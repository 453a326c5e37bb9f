import { describe, expect, it } from "vitest";
import { type ApiRequestOptions, ApiError } from "../../core";
import { ApiCredentialsScreen, COPY_FAILED } from "./apiCredentials.svelte";

interface Call {
  method: string;
  path: string;
  query?: unknown;
  body?: unknown;
  headers?: unknown;
}

const stored = {
  id: "apk-old",
  name: "Antiga",
  keyPrefix: "oooo2222",
  scopes: ["requests:read"],
  status: "active",
  createdBy: "usr-ana",
  createdAt: "2027-01-02T10:00:00Z",
};

const created = {
  credential: {
    ...stored,
    id: "apk-new",
    name: "ERP",
    keyPrefix: "abcd2345",
    createdAt: "2027-01-03T10:00:00Z",
  },
  secret: "segredo-de-uma-vez",
};

/** A fake server: lists answer `list()`, the creation and the revocation answer what they are given. */
function fakeServer(options: {
  list?: (query: unknown) => unknown[];
  create?: () => unknown;
  revoke?: (path: string) => unknown;
}) {
  const calls: Call[] = [];
  const request = (path: string, sent: ApiRequestOptions): Promise<unknown> => {
    const call: Call = { method: sent.method ?? "GET", path };
    if (sent.query !== undefined) call.query = sent.query;
    if (sent.body !== undefined) call.body = sent.body;
    if (sent.headers !== undefined) call.headers = sent.headers;
    calls.push(call);
    try {
      if (call.method === "GET" && path === "/api-credentials/paginator") {
        return Promise.resolve({ total: 1, pages: 1, perPage: 12 });
      }
      if (call.method === "GET" && path === "/api-credentials") {
        return Promise.resolve((options.list ?? (() => [stored]))(sent.query));
      }
      if (call.method === "POST" && path === "/api-credentials") {
        return Promise.resolve((options.create ?? (() => created))());
      }
      if (call.method === "POST" && path.endsWith("/revoke") && options.revoke !== undefined) {
        return Promise.resolve(options.revoke(path));
      }
    } catch (error) {
      return Promise.reject(error instanceof Error ? error : new Error(String(error)));
    }
    return Promise.reject(new Error(`unexpected ${call.method} ${path}`));
  };
  return { calls, request };
}

const now = () => new Date(2027, 0, 3, 12, 0);

function fill(screen: ApiCredentialsScreen) {
  screen.openCreation();
  screen.draft.name = " ERP ";
  screen.toggleScope("requests:read", true);
}

describe("ApiCredentialsScreen creation", () => {
  it("shows the secret once, keeps the dialog open until it is acknowledged, then forgets it", async () => {
    const { calls, request } = fakeServer({});
    const screen = new ApiCredentialsScreen(request, () => Promise.resolve(true), now);
    await screen.list.showPage(1);
    fill(screen);
    await screen.submit();

    expect(calls.find((call) => call.method === "POST")).toEqual({
      method: "POST",
      path: "/api-credentials",
      body: { name: "ERP", scopes: ["requests:read"] },
    });
    expect([screen.step, screen.secret]).toEqual(["secret", "segredo-de-uma-vez"]);
    screen.dismissCreation();
    expect(screen.step).toBe("secret");

    await screen.copySecret();
    expect(screen.copied).toBe(true);

    screen.acknowledgeSecret();
    expect([screen.step, screen.secret, screen.copied]).toEqual(["closed", null, false]);
    screen.showDetails(screen.list.items[0] ?? normalizeFirst());
    expect(JSON.stringify(screen.details)).not.toContain("segredo-de-uma-vez");
    expect(JSON.stringify(screen.list.items)).not.toContain("segredo-de-uma-vez");
  });

  it("refuses an expiry a minute in the past without calling the server", async () => {
    const { calls, request } = fakeServer({});
    const screen = new ApiCredentialsScreen(request, () => Promise.resolve(true), now);
    fill(screen);
    screen.draft.expiresAt = "2027-01-03T11:59";
    await screen.submit();
    expect(screen.errors).toEqual({ expiresAt: "O prazo deve estar no futuro." });
    expect(calls.filter((call) => call.method === "POST")).toEqual([]);
    expect(screen.step).toBe("form");
  });

  it.each([
    { filters: { status: "revoked" }, between: [] },
    { filters: { scope: "requests:read" }, between: ["apk-new"] },
  ])("under $filters the cards before the reload are $between", async ({ filters, between }) => {
    const queries: unknown[] = [];
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => {
      release = resolve;
    });
    const { request } = fakeServer({
      list: (query) => {
        queries.push(query);
        return [];
      },
    });
    // The list after the creation waits, so the cards shown in between can be seen.
    const slow = (path: string, sent: ApiRequestOptions) =>
      queries.length >= 1 && path === "/api-credentials" && sent.method === undefined
        ? held.then(() => request(path, sent))
        : request(path, sent);
    const screen = new ApiCredentialsScreen(slow, () => Promise.resolve(true), now);
    await screen.list.filter(filters);
    fill(screen);
    const done = screen.submit();
    for (let tick = 0; tick < 50 && screen.step !== "secret"; tick += 1) await Promise.resolve();
    expect(screen.step).toBe("secret");
    expect(screen.list.items.map((item) => item.id)).toEqual(between);
    release();
    await done;
    expect(screen.list.filters).toEqual({ q: "ERP", status: "", scope: "" });
    expect(queries.at(-1)).toEqual({ q: "ERP", page: 1 });
  });

  it("puts the server's field errors under the controls and keeps the form", async () => {
    const { request } = fakeServer({
      create: () => {
        throw new ApiError({
          status: 400,
          code: "validation",
          message: "Os dados enviados precisam de correção.",
          fields: { scopes: "Selecione ao menos um escopo." },
          rawPayload: null,
        });
      },
    });
    const screen = new ApiCredentialsScreen(request, () => Promise.resolve(true), now);
    fill(screen);
    await screen.submit();
    expect([screen.step, screen.secret, screen.message, screen.errors]).toEqual([
      "form",
      null,
      "Os dados enviados precisam de correção.",
      { scopes: "Selecione ao menos um escopo." },
    ]);
  });

  it("says how to copy by hand when the clipboard refuses", async () => {
    const { request } = fakeServer({});
    const screen = new ApiCredentialsScreen(request, () => Promise.resolve(false), now);
    fill(screen);
    await screen.submit();
    await screen.copySecret();
    expect([screen.copied, screen.copyFailed]).toEqual([false, true]);
    expect(COPY_FAILED).toBe("Não foi possível copiar automaticamente. Selecione e copie o segredo.");
  });
});

describe("ApiCredentialsScreen revocation", () => {
  const revoked = { ...stored, status: "revoked", revokedAt: "2027-01-03T12:00:00Z", revokedBy: "usr-ana" };

  it.each([
    { status: "active", after: "" },
    { status: "revoked", after: "revoked" },
    { status: "", after: "" },
  ])("with the status filter '$status' the filter becomes '$after'", async ({ status, after }) => {
    const { request } = fakeServer({ revoke: () => revoked });
    const screen = new ApiCredentialsScreen(request, () => Promise.resolve(true), now);
    await screen.list.filter({ q: "", status });
    const card = screen.list.items[0];
    if (card === undefined) throw new Error("no card");
    screen.askRevocation(card);
    await screen.confirmRevocation();
    expect(screen.revoking).toBeNull();
    expect(screen.list.filters["status"]).toBe(after);
  });

  it("a failure stays in the dialog and a quiet reload failure keeps the cards", async () => {
    let failList = false;
    const { request } = fakeServer({
      list: () => {
        if (failList) throw new Error("rede");
        return [stored];
      },
      revoke: () => {
        throw new ApiError({ status: 409, code: "x", message: "Já revogada.", rawPayload: null });
      },
    });
    const screen = new ApiCredentialsScreen(request, () => Promise.resolve(true), now);
    await screen.list.showPage(1);
    const card = screen.list.items[0];
    if (card === undefined) throw new Error("no card");
    screen.askRevocation(card);
    await screen.confirmRevocation();
    expect([screen.revoking?.id, screen.revokeError]).toEqual(["apk-old", "Já revogada."]);

    failList = true;
    await screen.list.reloadQuietly();
    expect([screen.list.items.length, screen.list.error]).toEqual([1, null]);
  });
});

function normalizeFirst(): never {
  throw new Error("the list has no card");
}
