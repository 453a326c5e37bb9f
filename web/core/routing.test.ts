import { describe, expect, it } from "vitest";
import type { Operation, PermissionStatus } from "./permissions.svelte";
import {
  documentTitle,
  gateRoute,
  guardRedirect,
  inPageAddress,
  isPublicPath,
  layoutFor,
  matchRoute,
  safeReturnTo,
  type RouteAccess,
  type RouteDefinition,
} from "./routing";

function route(overrides: Partial<RouteDefinition>): RouteDefinition {
  return {
    path: "/x",
    name: "x",
    title: "X",
    load: () => Promise.reject(new Error("not loaded in these tests")),
    ...overrides,
  };
}

describe("matchRoute", () => {
  it.each([
    ["/", "/", {}],
    ["/tarefas", "/tarefas", {}],
    ["/tarefas", "/tarefas/", {}],
    ["/tarefas", "//tarefas//", {}],
    ["/tarefas/:id", "/tarefas/42", { id: "42" }],
    ["/tarefas/:id", "/tarefas/a%20b%2Fc", { id: "a b/c" }],
    ["/tarefas/:id", "/tarefas/%C3%A7", { id: "ç" }],
    ["/aplicativos/:id/versoes/:versao/fluxo", "/aplicativos/7/versoes/3/fluxo", { id: "7", versao: "3" }],
    ["*", "/qualquer/coisa", {}],
    ["*", "/", {}],
  ])("%j matches %j with %j", (pattern, path, params) => {
    expect(matchRoute(pattern, path)).toEqual(params);
  });

  it.each([
    ["/tarefas", "/tarefas/42"],
    ["/tarefas/:id", "/tarefas"],
    ["/tarefas/:id", "/solicitacoes/42"],
    ["/", "/tarefas"],
    ["/tarefas", "/Tarefas"],
    ["/tarefas/:id", "/tarefas/%E0%A4%A"],
  ])("%j does not match %j", (pattern, path) => {
    expect(matchRoute(pattern, path)).toBeNull();
  });
});

describe("safeReturnTo", () => {
  it.each([
    ["/tarefas", "/tarefas"],
    ["/tarefas/42?aba=historico", "/tarefas/42?aba=historico"],
    ["/", "/"],
    ["//evil.example.com", null],
    ["//", null],
    ["https://evil.example.com", null],
    ["tarefas", null],
    ["", null],
    [undefined, null],
    [null, null],
    [42, null],
  ])("%j → %j", (value, expected) => {
    expect(safeReturnTo(value)).toBe(expected);
  });
});

describe("isPublicPath", () => {
  it.each([
    ["/login", true],
    ["/login/", true],
    ["/login/sso", true],
    ["/primeiro-acesso/abc", true],
    ["/recuperar-senha", true],
    ["/redefinir-senha/xyz", true],
    ["/publico/org/app", true],
    ["/loginx", false],
    ["/recuperar-senha/extra", false],
    ["/publico", false],
    ["/", false],
  ])("%j → %s", (path, expected) => {
    expect(isPublicPath(path)).toBe(expected);
  });
});

describe("guardRedirect", () => {
  it.each<[string, string, Record<string, string>, boolean, boolean, string | null]>([
    [
      "signed out, a deep address",
      "/tarefas/42",
      { aba: "historico" },
      false,
      false,
      "/login?returnTo=%2Ftarefas%2F42%3Faba%3Dhistorico",
    ],
    ["signed out, the start page", "/", {}, false, false, "/login?returnTo=%2F"],
    ["signed out, the sign-in screen", "/login", {}, false, false, null],
    ["signed out, a public form", "/publico/org/app", {}, false, false, null],
    ["signed out, access denied", "/acesso-negado", {}, false, false, null],
    ["signed in, access denied without organisation", "/acesso-negado", {}, true, false, null],
    ["signed in, /login with a safe returnTo", "/login", { returnTo: "/tarefas" }, true, true, "/tarefas"],
    ["signed in, /login with returnTo //", "/login", { returnTo: "//evil.example.com" }, true, true, "/"],
    ["signed in, /login without returnTo", "/login", {}, true, true, "/"],
    [
      "no organisation, /login with returnTo",
      "/login",
      { returnTo: "/tarefas?x=1" },
      true,
      false,
      "/organizacoes/selecionar?returnTo=%2Ftarefas%3Fx%3D1",
    ],
    [
      "no organisation, /login with unsafe returnTo",
      "/login",
      { returnTo: "//x" },
      true,
      false,
      "/organizacoes/selecionar",
    ],
    ["no organisation, the start page", "/", {}, true, false, "/organizacoes/selecionar?returnTo=%2F"],
    [
      "no organisation, the organisation choice",
      "/organizacoes/selecionar",
      { returnTo: "/" },
      true,
      false,
      null,
    ],
    ["no organisation, single sign-on callback", "/login/sso", { token: "t" }, true, false, null],
    ["with organisation, a deep address", "/tarefas/42", {}, true, true, null],
  ])("%s", (_case, path, query, isAuthenticated, hasOrganization, expected) => {
    expect(guardRedirect({ path, query }, isAuthenticated, hasOrganization)).toBe(expected);
  });
});

interface AccessFixture {
  authenticated?: boolean;
  organization?: boolean;
  status?: PermissionStatus;
  admin?: boolean;
  orgOperations?: Operation[];
  applications?: Record<string, Operation[]>;
}

function access({
  authenticated = true,
  organization = true,
  status = "ready",
  admin = false,
  orgOperations = [],
  applications = {},
}: AccessFixture): RouteAccess {
  return {
    isAuthenticated: () => authenticated,
    hasOrganization: () => organization,
    permissionStatus: () => status,
    hasApplication: (id) => Object.hasOwn(applications, id),
    hasOperation: (operation, applicationId) => {
      if (!authenticated) {
        return false;
      }
      if (admin) {
        return true;
      }
      if (applicationId !== undefined && Object.hasOwn(applications, applicationId)) {
        return applications[applicationId]?.includes(operation) === true;
      }
      return orgOperations.includes(operation);
    },
  };
}

describe("gateRoute", () => {
  const versions = route({ path: "/aplicativos/:id/versoes", operation: "model" });
  const usage = route({ path: "/ia/consumo", anyOperation: ["admin", "reports"] });
  const open = route({ path: "/aplicativos/:id" });
  const start = route({ path: "/solicitacoes/nova/:appId", operation: "request" });

  it.each<[string, RouteDefinition, Record<string, string>, AccessFixture, boolean]>([
    [
      "the application's own list lacks the operation",
      versions,
      { id: "123" },
      { orgOperations: ["model"], applications: { "123": ["execute"] } },
      false,
    ],
    [
      "the application's own list has it",
      versions,
      { id: "123" },
      { orgOperations: [], applications: { "123": ["model"] } },
      true,
    ],
    [
      "an application without its own list uses the organisation's",
      versions,
      { id: "9" },
      { orgOperations: ["model"], applications: { "123": [] } },
      true,
    ],
    [
      "a request start scoped by its application",
      start,
      { appId: "123" },
      { orgOperations: [], applications: { "123": ["request"] } },
      true,
    ],
    [
      "a request start of another application",
      start,
      { appId: "9" },
      { orgOperations: [], applications: { "123": ["request"] } },
      false,
    ],
    ["no grant at all", versions, { id: "9" }, { orgOperations: ["execute"] }, false],
    ["one of several operations", usage, {}, { orgOperations: ["reports"] }, true],
    ["none of several operations", usage, {}, { orgOperations: ["model"] }, false],
    [
      "an administrator with an empty answer",
      versions,
      { id: "123" },
      { admin: true, applications: { "123": [] } },
      true,
    ],
    ["while the grants load", versions, { id: "1" }, { status: "loading" }, true],
    ["before any load", versions, { id: "1" }, { status: "idle" }, true],
    ["after a failed load", versions, { id: "1" }, { status: "error" }, false],
    ["an administrator after a failed load", versions, { id: "1" }, { status: "error", admin: true }, true],
    ["signed out", versions, { id: "1" }, { authenticated: false }, true],
    ["without an organisation", versions, { id: "1" }, { organization: false }, true],
    ["a route without an operation", open, { id: "1" }, {}, true],
  ])("%s → %s", (_case, definition, params, fixture, expected) => {
    expect(gateRoute(definition, params, access(fixture))).toBe(expected);
  });
});

describe("layoutFor", () => {
  it.each<[string, Partial<RouteDefinition> | null, boolean, string]>([
    ["the sign-in screen", { name: "login" }, false, "bare"],
    ["the organisation choice", { name: "organizacoes-selecionar" }, true, "bare"],
    ["an invitation", { name: "primeiro-acesso" }, false, "bare"],
    ["a public form", { name: "publico-formulario", layout: "public" }, false, "public"],
    ["a public form while signed in", { name: "publico-formulario", layout: "public" }, true, "public"],
    ["the start page", { name: "inicio" }, true, "shell"],
    ["not found, signed in", { name: "nao-encontrado" }, true, "shell"],
    ["not found, signed out", { name: "nao-encontrado" }, false, "bare"],
    ["no route", null, true, "bare"],
  ])("%s → %s", (_case, overrides, isAuthenticated, expected) => {
    expect(layoutFor(overrides === null ? null : route(overrides), isAuthenticated)).toBe(expected);
  });
});

describe("documentTitle", () => {
  it.each([
    [route({ title: "Tarefas" }), "Tarefas · Varnel BPMS"],
    [route({ title: "" }), "Varnel BPMS"],
    [null, "Varnel BPMS"],
  ])("%#: %j", (definition, expected) => {
    expect(documentTitle(definition)).toBe(expected);
  });
});

describe("inPageAddress", () => {
  it.each([
    ["/tarefas?x=1#a", "/tarefas?x=1#a"],
    ["tarefas", "/tarefas"],
    ["https://evil.example.com/roubar?x=1", "/roubar?x=1"],
    ["//evil.example.com/x", "/x"],
  ])("%j → %j", (url, expected) => {
    expect(inPageAddress(url, "http://127.0.0.1:5176")).toBe(expected);
  });
});
