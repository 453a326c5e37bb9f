import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  API_BASE,
  ApiError,
  REQUEST_TIMEOUT_MS,
  apiBaseFor,
  apiRequest,
  apiUrl,
  configureApi,
  encodeQuery,
  errorFromResponse,
  unwrapData,
  type ApiRequestOptions,
} from "./api";
import { ASSET_HOST, SERVER_ORIGIN } from "./config";

interface Page {
  token: string | null;
  path: string;
  query: Record<string, string>;
  ended: number;
  navigations: { url: string; replace: boolean }[];
}

interface Call {
  url: string;
  init: RequestInit;
}

let page: Page;
let calls: Call[];
let detach: () => void;

/** Answers every call with this status and body text; `during` runs while the call is open. */
function answer(status: number, body: string | null, during?: () => void): void {
  vi.stubGlobal("fetch", (url: string, init: RequestInit) => {
    calls.push({ url, init });
    during?.();
    return Promise.resolve(new Response(body, { status }));
  });
}

function json(value: unknown): string {
  return JSON.stringify(value);
}

function headersOf(call: Call | undefined): Headers {
  return new Headers(call?.init.headers);
}

async function failure(path: string, options?: ApiRequestOptions): Promise<unknown> {
  return apiRequest(path, options).then(
    () => {
      throw new Error("the call succeeded");
    },
    (error: unknown) => error,
  );
}

beforeEach(() => {
  page = { token: "T1", path: "/tarefas/42", query: { aba: "historico" }, ended: 0, navigations: [] };
  calls = [];
  detach = configureApi({
    token: () => page.token,
    currentPath: () => page.path,
    currentQuery: () => page.query,
    endSession: () => {
      page.ended += 1;
      page.token = null;
    },
    navigate: (url, { replace }) => {
      page.navigations.push({ url, replace });
    },
  });
});

afterEach(() => {
  detach();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("apiBaseFor", () => {
  it.each([
    [ASSET_HOST, SERVER_ORIGIN, `${SERVER_ORIGIN}/api`],
    [ASSET_HOST, "https://bpms.example.com/", "https://bpms.example.com/api"],
    ["127.0.0.1", SERVER_ORIGIN, "/api"],
    [`app.${ASSET_HOST}`, SERVER_ORIGIN, "/api"],
    [undefined, SERVER_ORIGIN, "/api"],
  ])("host %j with server %j → %j", (hostname, origin, expected) => {
    expect(apiBaseFor(hostname, origin)).toBe(expected);
  });
});

describe("encodeQuery and apiUrl", () => {
  it.each([
    [{ page: 1, q: "", status: null }, "?page=1"],
    [{ a: undefined }, ""],
    [{}, ""],
    [{ q: "café & leite", done: false, n: 0 }, "?q=caf%C3%A9%20%26%20leite&done=false&n=0"],
    [{ "a b": "x/y?z" }, "?a%20b=x%2Fy%3Fz"],
  ])("%j → %j", (query, expected) => {
    expect(encodeQuery(query)).toBe(expected);
  });

  it.each([
    ["/notifications", { page: 2 }, `${API_BASE}/notifications?page=2`],
    ["auth/sso/google/start", undefined, `${API_BASE}/auth/sso/google/start`],
    ["/x", { q: "" }, `${API_BASE}/x`],
  ])("apiUrl(%j, %j) → %j", (path, query, expected) => {
    expect(apiUrl(path, query)).toBe(expected);
  });
});

describe("unwrapData", () => {
  it.each([
    [{ data: [] }, []],
    [{ data: null }, null],
    [{ data: { id: 1 }, meta: 2 }, { id: 1 }],
    [
      [1, 2],
      [1, 2],
    ],
    [{ other: 1 }, { other: 1 }],
    [null, null],
    ["texto", "texto"],
  ])("%j → %j", (value, expected) => {
    expect(unwrapData(value)).toEqual(expected);
  });
});

describe("errorFromResponse", () => {
  it.each([
    [400, "Os dados enviados precisam de correção."],
    [401, "Sua sessão expirou. Entre novamente."],
    [403, "Você não tem acesso a esta área."],
    [404, "Registro não encontrado."],
    [409, "Este registro já existe."],
    [500, "O serviço está indisponível agora."],
    [502, "Não foi possível concluir a operação."],
    [422, "Não foi possível concluir a operação."],
  ])("without an error object, status %i says %j", (status, message) => {
    const error = errorFromResponse(status, null);
    expect(error).toMatchObject({ name: "ApiError", status, code: `http_${String(status)}`, message });
    expect(error.rawPayload).toBeNull();
  });

  it.each([
    ["a list", [1, 2]],
    ["an error that is a text", { error: "falhou" }],
    ["an error that is a list", { error: ["falhou"] }],
  ])("treats %s as no error object", (_case, body) => {
    expect(errorFromResponse(404, body)).toMatchObject({
      code: "http_404",
      message: "Registro não encontrado.",
    });
  });

  it.each([
    [{ code: "", message: "" }, "http_409", "Não foi possível concluir a operação."],
    [{ code: 7, message: 8 }, "http_409", "Não foi possível concluir a operação."],
    [
      { code: "duplicado", message: "Já existe um pedido com este número." },
      "duplicado",
      "Já existe um pedido com este número.",
    ],
  ])("an error object %j gives code %j and message %j", (error, code, message) => {
    expect(errorFromResponse(409, { error })).toMatchObject({ code, message });
  });

  it("keeps the server's field messages, list forms, path and retry flag", () => {
    const body = {
      error: {
        code: "blocked",
        message: "Fluxo com problemas.",
        fields: { nome: "Obrigatório.", idade: 3 },
        blocking: [{ element: "a" }],
        path: ["etapas", 2],
        retryable: true,
      },
    };
    const error = errorFromResponse(422, body);

    expect(error.fields).toEqual({ nome: "Obrigatório." });
    expect(error.rawFields).toEqual([{ element: "a" }]);
    expect(error.path).toEqual(["etapas", "2"]);
    expect(error.retryable).toBe(true);
    expect(error.rawPayload).toBe(body);
  });

  it("takes a list of fields as the list form when there is no blocking list", () => {
    const error = errorFromResponse(422, { error: { code: "validation", fields: [{ field: "nome" }] } });

    expect(error.rawFields).toEqual([{ field: "nome" }]);
    expect("fields" in error).toBe(false);
  });

  it("leaves out what the server did not send", () => {
    const error = errorFromResponse(400, { error: { code: "x", message: "y", retryable: "sim", path: "a" } });

    for (const member of ["fields", "rawFields", "path", "retryable"]) {
      expect(member in error).toBe(false);
    }
  });

  it("never throws and always names a code and a message, whatever the body", () => {
    fc.assert(
      fc.property(fc.integer({ min: 100, max: 599 }), fc.jsonValue(), (status, body) => {
        const error = errorFromResponse(status, body);
        expect(error).toBeInstanceOf(ApiError);
        expect(error.code).not.toBe("");
        expect(error.message).not.toBe("");
      }),
    );
  });

  it("reads any object as an error object without throwing", () => {
    fc.assert(
      fc.property(fc.anything(), (error) => {
        expect(errorFromResponse(400, { error })).toBeInstanceOf(ApiError);
      }),
    );
  });
});

describe("apiRequest answers", () => {
  it.each([
    ["a 204", 204, null, null],
    ["an empty 200", 200, "", null],
    ["data that is an empty list", 200, json({ data: [] }), []],
    ["a list", 200, json([{ id: 1 }]), [{ id: 1 }]],
    ["data that is null", 200, json({ data: null }), null],
    ["an object without data", 201, json({ id: "9" }), { id: "9" }],
    ["a text that is not JSON", 200, "<html>ok</html>", null],
  ])("%s yields %j", async (_case, status, body, expected) => {
    answer(status, body);
    await expect(apiRequest("/tasks")).resolves.toEqual(expected);
  });

  it("maps a 500 with an HTML body to the default error", async () => {
    answer(500, "<html><body>Internal Server Error</body></html>");

    const error = await failure("/tasks");

    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({
      status: 500,
      code: "http_500",
      message: "O serviço está indisponível agora.",
    });
    expect((error as ApiError).rawPayload).toBeNull();
  });

  it("maps a 422 validation answer without a message", async () => {
    answer(422, json({ error: { code: "validation", fields: { email: "E-mail inválido." } } }));

    const error = await failure("/users", { method: "POST", body: {} });

    expect(error).toMatchObject({
      status: 422,
      code: "validation",
      message: "Não foi possível concluir a operação.",
      fields: { email: "E-mail inválido." },
    });
  });

  it("raises the browser's own error when no answer came", async () => {
    const offline = new TypeError("Failed to fetch");
    vi.stubGlobal("fetch", () => Promise.reject(offline));

    await expect(apiRequest("/tasks")).rejects.toBe(offline);
    expect(page.ended).toBe(0);
  });
});

describe("apiRequest sends", () => {
  beforeEach(() => {
    answer(200, json({ data: true }));
  });

  it("a GET with the session token, asking for JSON", async () => {
    await apiRequest("tasks", { query: { page: 1, q: "", status: null } });

    const call = calls[0];
    expect(call?.url).toBe(`${API_BASE}/tasks?page=1`);
    expect(call?.init.method).toBe("GET");
    expect(call?.init.body).toBeUndefined();
    const headers = headersOf(call);
    expect(headers.get("Accept")).toBe("application/json");
    expect(headers.get("Authorization")).toBe("Bearer T1");
    expect(headers.has("Content-Type")).toBe(false);
  });

  it("a body as JSON", async () => {
    await apiRequest("/requests", { method: "POST", body: { campos: { a: 1 } } });

    expect(calls[0]?.init.body).toBe(json({ campos: { a: 1 } }));
    expect(headersOf(calls[0]).get("Content-Type")).toBe("application/json");
  });

  it.each([
    ["another token", "T9", "Bearer T9"],
    ["the empty text", "", null],
  ])("%s as bearerToken", async (_case, bearerToken, expected) => {
    await apiRequest("/public/forms/x", { bearerToken });
    expect(headersOf(calls[0]).get("Authorization")).toBe(expected);
  });

  it("no Authorization header without a session", async () => {
    page.token = null;
    await apiRequest("/public");
    expect(headersOf(calls[0]).has("Authorization")).toBe(false);
  });

  it("the caller's headers over the defaults", async () => {
    await apiRequest("/requests", { headers: { "Idempotency-Key": "k-1", accept: "text/csv" } });

    const headers = headersOf(calls[0]);
    expect(headers.get("Idempotency-Key")).toBe("k-1");
    expect(headers.get("Accept")).toBe("text/csv");
  });

  it("the caller's signal instead of the time limit", async () => {
    const controller = new AbortController();
    await apiRequest("/tasks", { signal: controller.signal });
    expect(calls[0]?.init.signal).toBe(controller.signal);
  });

  it("a signal that gives up after 30 s", () => {
    vi.useFakeTimers();
    vi.stubGlobal("fetch", (url: string, init: RequestInit) => {
      calls.push({ url, init });
      return new Promise<Response>(() => undefined);
    });
    void apiRequest("/slow");
    const signal = calls[0]?.init.signal;

    vi.advanceTimersByTime(REQUEST_TIMEOUT_MS - 1);
    expect(signal?.aborted).toBe(false);
    vi.advanceTimersByTime(1);
    expect(signal?.aborted).toBe(true);
    expect((signal?.reason as DOMException).name).toBe("TimeoutError");
  });

  it("no pending timer once the answer was read", async () => {
    vi.useFakeTimers();
    await apiRequest("/tasks");
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("a 401 answer", () => {
  const expiredLogin = "/login?returnTo=%2Ftarefas%2F42%3Faba%3Dhistorico&expirada=1";

  it.each<[string, string, ApiRequestOptions, string, boolean, string | null]>([
    ["an ordinary call", "/tasks", {}, "/tarefas/42", true, expiredLogin],
    ["an auth call elsewhere than sign-in", "/auth/me", {}, "/tarefas/42", true, expiredLogin],
    ["silentUnauthorized", "/tasks", { silentUnauthorized: true }, "/tarefas/42", false, null],
    [
      "a silenced code",
      "/tasks",
      { silentUnauthorizedCodes: ["identity_not_confirmed"] },
      "/tarefas/42",
      false,
      null,
    ],
    [
      "another code than the silenced one",
      "/tasks",
      { silentUnauthorizedCodes: ["other"] },
      "/tarefas/42",
      true,
      expiredLogin,
    ],
    ["the sign-in call", "/auth/login", {}, "/tarefas/42", false, null],
    ["an auth call from the sign-in screen", "/auth/me", {}, "/login", false, null],
    ["a call from the sign-in screen", "/tasks", {}, "/login", true, null],
    ["a call from password recovery", "/tasks", {}, "/recuperar-senha", true, null],
    ["a call from an invitation", "/invites/abc", {}, "/primeiro-acesso/abc", true, null],
    ["a call from a password reset", "/tasks", {}, "/redefinir-senha/xyz", true, null],
  ])("from %s: ends the session %s, goes to %j", async (_case, path, options, screen, ends, target) => {
    page.path = screen;
    answer(401, json({ error: { code: "identity_not_confirmed", message: "Confirme sua identidade." } }));

    const error = await failure(path, options);

    expect(error).toMatchObject({ status: 401 });
    expect(page.ended).toBe(ends ? 1 : 0);
    expect(page.navigations).toEqual(target === null ? [] : [{ url: target, replace: true }]);
  });

  it("returns to the bare path when the screen has no query", async () => {
    page.path = "/";
    page.query = {};
    answer(401, null);

    await failure("/home");

    expect(page.navigations).toEqual([{ url: "/login?returnTo=%2F&expirada=1", replace: true }]);
  });

  it("does nothing but raise when the user signed in again during the call", async () => {
    answer(401, null, () => {
      page.token = "T2";
    });

    const error = await failure("/tasks");

    expect(error).toMatchObject({ status: 401, message: "Sua sessão expirou. Entre novamente." });
    expect(page.ended).toBe(0);
    expect(page.navigations).toEqual([]);
  });

  it("leaves a 401 of the sign-in call on the form with the server's message", async () => {
    page.path = "/login";
    page.token = null;
    answer(401, json({ error: { code: "invalid_credentials", message: "Login ou senha inválidos." } }));

    const error = await failure("/auth/login", { method: "POST", body: { login: "a", password: "b" } });

    expect(error).toMatchObject({ code: "invalid_credentials", message: "Login ou senha inválidos." });
    expect(page.navigations).toEqual([]);
  });
});

describe("a 403 answer", () => {
  it.each<[string, string, ApiRequestOptions, string, string | null, boolean]>([
    ["an ordinary call", "/reports", {}, "/relatorios", "forbidden", true],
    ["silentForbidden", "/options", { silentForbidden: true }, "/relatorios", "forbidden", false],
    ["a protected field", "/requests/1", {}, "/solicitacoes/1", "field_protected", false],
    ["an auth call", "/auth/permissions", {}, "/relatorios", "forbidden", false],
    ["the access-denied screen", "/reports", {}, "/acesso-negado", "forbidden", false],
    ["an answer without a body", "/reports", {}, "/relatorios", null, true],
  ])("from %s: goes to the access-denied screen %s", async (_case, path, options, screen, code, goes) => {
    page.path = screen;
    answer(403, code === null ? null : json({ error: { code, message: "Sem acesso." } }));

    const error = await failure(path, options);

    expect(error).toMatchObject({ status: 403 });
    expect(page.navigations).toEqual(goes ? [{ url: "/acesso-negado", replace: false }] : []);
    expect(page.ended).toBe(0);
  });

  it("stays when the token changed during the call", async () => {
    answer(403, null, () => {
      page.token = null;
    });

    await failure("/reports");

    expect(page.navigations).toEqual([]);
  });
});
