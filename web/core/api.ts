// The one way the page talks to the BPMS server. This module stays a leaf: the session and the router reach it
// only through the context that the boot code installs with `configureApi`, so tests can drive every reaction.

import { SERVER_ORIGIN, runsInDesktopShell } from "./config";
import { isRecord } from "./read";

/** Time limit of a call that brings no abort signal of its own. */
export const REQUEST_TIMEOUT_MS = 30_000;

/** Base address of every call: the server's origin inside the desktop shell, the page's own origin elsewhere. */
export function apiBaseFor(hostname: string | undefined, serverOrigin: string = SERVER_ORIGIN): string {
  const inShell = hostname !== undefined && runsInDesktopShell(hostname);
  return inShell ? `${serverOrigin.replace(/\/+$/, "")}/api` : "/api";
}

// Absent where the module runs outside a page (tests).
const pageLocation = typeof location === "undefined" ? undefined : location;

export const API_BASE = apiBaseFor(pageLocation?.hostname);

export type QueryValue = string | number | boolean | null | undefined;
export type Query = Readonly<Record<string, QueryValue>>;

export interface ApiRequestOptions {
  method?: string;
  query?: Query;
  /** Any JSON value; sent as JSON with `Content-Type: application/json`. */
  body?: unknown;
  /** Applied over the default headers. */
  headers?: Readonly<Record<string, string>>;
  /** Replaces the time limit. */
  signal?: AbortSignal;
  /** Sent instead of the session's token; the empty text sends no `Authorization` header. */
  bearerToken?: string;
  /** A 401 raises the error without ending the session. */
  silentUnauthorized?: boolean;
  /** Error codes for which a 401 raises the error without ending the session. */
  silentUnauthorizedCodes?: readonly string[];
  /** A 403 raises the error without leaving for the access-denied screen. */
  silentForbidden?: boolean;
}

/** What the client needs from the rest of the page to react to 401 and 403 answers. */
export interface ApiContext {
  token(): string | null;
  currentPath(): string;
  currentQuery(): Readonly<Record<string, string>>;
  endSession(): void;
  navigate(url: string, options: { replace: boolean }): void;
}

const detachedContext: ApiContext = {
  token: () => null,
  currentPath: () => pageLocation?.pathname ?? "/",
  currentQuery: () => Object.fromEntries(new URLSearchParams(pageLocation?.search ?? "")),
  endSession: () => undefined,
  navigate: () => undefined,
};

let context: ApiContext = detachedContext;

/** Installs the page's session and router hooks; returns a function that detaches them again. */
export function configureApi(next: ApiContext): () => void {
  context = next;
  return () => {
    if (context === next) {
      context = detachedContext;
    }
  };
}

export interface ApiErrorInit {
  status: number;
  code: string;
  message: string;
  fields?: Record<string, string>;
  rawFields?: unknown[];
  path?: string[];
  retryable?: boolean;
  rawPayload: unknown;
}

/** Every failure status of the server, as one record. */
export class ApiError extends Error {
  override readonly name = "ApiError";
  readonly status: number;
  readonly code: string;
  // Declared only, so that a member the server did not send is absent rather than undefined.
  declare readonly fields?: Record<string, string>;
  declare readonly rawFields?: unknown[];
  declare readonly path?: string[];
  declare readonly retryable?: boolean;
  readonly rawPayload: unknown;

  constructor(init: ApiErrorInit) {
    super(init.message);
    this.status = init.status;
    this.code = init.code;
    this.rawPayload = init.rawPayload;
    if (init.fields !== undefined) {
      this.fields = init.fields;
    }
    if (init.rawFields !== undefined) {
      this.rawFields = init.rawFields;
    }
    if (init.path !== undefined) {
      this.path = init.path;
    }
    if (init.retryable !== undefined) {
      this.retryable = init.retryable;
    }
  }
}

export const GENERIC_ERROR_MESSAGE = "Não foi possível concluir a operação.";

const STATUS_MESSAGES: Readonly<Record<number, string>> = {
  400: "Os dados enviados precisam de correção.",
  401: "Sua sessão expirou. Entre novamente.",
  403: "Você não tem acesso a esta área.",
  404: "Registro não encontrado.",
  409: "Este registro já existe.",
  500: "O serviço está indisponível agora.",
};

export function defaultMessageFor(status: number): string {
  return STATUS_MESSAGES[status] ?? GENERIC_ERROR_MESSAGE;
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

function fieldMessages(value: Record<string, unknown>): Record<string, string> {
  const fields: Record<string, string> = {};
  for (const [name, message] of Object.entries(value)) {
    if (typeof message === "string") {
      fields[name] = message;
    }
  }
  return fields;
}

/** Maps a failure status and its parsed body (null when there was none) to the error record. */
export function errorFromResponse(status: number, body: unknown): ApiError {
  const error = isRecord(body) ? body["error"] : undefined;
  if (!isRecord(error)) {
    return new ApiError({
      status,
      code: `http_${String(status)}`,
      message: defaultMessageFor(status),
      rawPayload: body,
    });
  }

  const init: ApiErrorInit = {
    status,
    code: nonEmptyText(error["code"]) ?? `http_${String(status)}`,
    message: nonEmptyText(error["message"]) ?? GENERIC_ERROR_MESSAGE,
    rawPayload: body,
  };
  const { fields, blocking, path, retryable } = error;
  if (isRecord(fields)) {
    init.fields = fieldMessages(fields);
  }
  if (Array.isArray(blocking)) {
    init.rawFields = blocking;
  } else if (Array.isArray(fields)) {
    init.rawFields = fields;
  }
  if (Array.isArray(path)) {
    init.path = path.map((element) => String(element));
  }
  if (typeof retryable === "boolean") {
    init.retryable = retryable;
  }
  return new ApiError(init);
}

/** The `data` member of an answer that has one; the answer itself otherwise. */
export function unwrapData(value: unknown): unknown {
  return isRecord(value) && Object.hasOwn(value, "data") ? value["data"] : value;
}

/** "?" and the encoded pairs, or the empty text when no pair remains. Null, absent and "" values are left out. */
export function encodeQuery(query: Query | undefined): string {
  if (query === undefined) {
    return "";
  }
  const pairs: string[] = [];
  for (const [name, value] of Object.entries(query)) {
    if (value === null || value === undefined || value === "") {
      continue;
    }
    pairs.push(`${encodeURIComponent(name)}=${encodeURIComponent(String(value))}`);
  }
  return pairs.length === 0 ? "" : `?${pairs.join("&")}`;
}

function withLeadingSlash(path: string): string {
  return path.startsWith("/") ? path : `/${path}`;
}

/** Full address of a server path, for places where the browser itself must go there (downloads, sign-on). */
export function apiUrl(path: string, query?: Query): string {
  return API_BASE + withLeadingSlash(path) + encodeQuery(query);
}

function parseBody(text: string): unknown {
  if (text === "") {
    return null;
  }
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

/** Screens on which an expired session only ends it: they are the way back in, or are reached without one. */
function staysOnExpiry(path: string): boolean {
  return (
    path === "/login" ||
    path === "/recuperar-senha" ||
    path.startsWith("/primeiro-acesso/") ||
    path.startsWith("/redefinir-senha/")
  );
}

function currentAddress(): string {
  const path = context.currentPath();
  const query = new URLSearchParams(context.currentQuery()).toString();
  return query === "" ? path : `${path}?${query}`;
}

function reactToUnauthorized(
  error: ApiError,
  authCall: boolean,
  callPath: string,
  options: ApiRequestOptions,
) {
  if (options.silentUnauthorized === true || options.silentUnauthorizedCodes?.includes(error.code) === true) {
    return;
  }
  const screen = context.currentPath();
  // The sign-in call reports wrong credentials with a 401, and any auth call made from the sign-in screen
  // belongs to signing in; neither is an expired session.
  if (authCall && (callPath.endsWith("/login") || screen === "/login")) {
    return;
  }
  const pending = screen === "/login" ? context.currentQuery()["returnTo"] : undefined;
  const returnTo = pending ?? currentAddress();
  context.endSession();
  if (!staysOnExpiry(screen)) {
    context.navigate(`/login?returnTo=${encodeURIComponent(returnTo)}&expirada=1`, { replace: true });
  }
}

function reactToForbidden(error: ApiError, authCall: boolean, options: ApiRequestOptions) {
  if (authCall || options.silentForbidden === true || error.code === "field_protected") {
    return;
  }
  if (context.currentPath() !== "/acesso-negado") {
    context.navigate("/acesso-negado", { replace: false });
  }
}

interface Deadline {
  signal: AbortSignal;
  clear(): void;
}

// A timer of our own rather than AbortSignal.timeout, so it is cleared as soon as the answer is read.
function deadline(): Deadline {
  const controller = new AbortController();
  const timer = setTimeout(() => {
    controller.abort(new DOMException("A requisição excedeu o tempo limite.", "TimeoutError"));
  }, REQUEST_TIMEOUT_MS);
  return {
    signal: controller.signal,
    clear: () => {
      clearTimeout(timer);
    },
  };
}

/**
 * Calls the server and returns the unwrapped answer (null for an empty one). A failure status raises
 * `ApiError`; a failure before any answer raises the browser's own error.
 */
export async function apiRequest<T = unknown>(path: string, options: ApiRequestOptions = {}): Promise<T> {
  const sessionToken = context.token();
  const token = options.bearerToken ?? sessionToken;
  const callPath = withLeadingSlash(path);

  const headers = new Headers({ Accept: "application/json" });
  if (token !== null && token !== "") {
    headers.set("Authorization", `Bearer ${token}`);
  }
  if (options.body !== undefined) {
    headers.set("Content-Type", "application/json");
  }
  for (const [name, value] of Object.entries(options.headers ?? {})) {
    headers.set(name, value);
  }

  const limit = options.signal === undefined ? deadline() : undefined;
  let status: number;
  let ok: boolean;
  let body: unknown;
  try {
    const init: RequestInit = {
      method: options.method ?? "GET",
      headers,
      signal: options.signal ?? limit?.signal ?? null,
    };
    if (options.body !== undefined) {
      init.body = JSON.stringify(options.body);
    }
    const response = await fetch(API_BASE + callPath + encodeQuery(options.query), init);
    status = response.status;
    ok = response.ok;
    body = parseBody(await response.text());
  } finally {
    limit?.clear();
  }

  if (ok) {
    return unwrapData(body) as T;
  }

  const error = errorFromResponse(status, body);
  const bare = callPath.split("?")[0] ?? callPath;
  const authCall = bare.slice(1).startsWith("auth/");
  const tokenChanged = context.token() !== sessionToken;
  if (!tokenChanged && status === 401) {
    reactToUnauthorized(error, authCall, bare, options);
  } else if (!tokenChanged && status === 403) {
    reactToForbidden(error, authCall, options);
  }
  throw error;
}
