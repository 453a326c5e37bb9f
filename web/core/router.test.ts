import { beforeEach, describe, expect, it } from "vitest";
import type { Operation, PermissionStatus } from "./permissions.svelte";
import { Router, type RouterEnv } from "./router.svelte";
import { routes } from "../app/routes";
import type { RouteAccess } from "./routing";

const ORIGIN = "http://127.0.0.1:5176";

/** A history of addresses, as the browser keeps it. */
class FakeHistory implements RouterEnv {
  entries: string[];
  index = 0;
  titles: string[] = [];
  scrolls = 0;
  listeners = new Set<() => void>();

  constructor(address: string) {
    this.entries = [address];
  }

  get address(): string {
    return this.entries[this.index] ?? "";
  }

  origin = (): string => ORIGIN;
  location = (): { pathname: string; search: string } => {
    const url = new URL(this.address, ORIGIN);
    return { pathname: url.pathname, search: url.search };
  };
  push = (url: string): void => {
    this.entries = [...this.entries.slice(0, this.index + 1), url];
    this.index += 1;
  };
  replace = (url: string): void => {
    this.entries[this.index] = url;
  };
  back = (): void => {
    this.go(-1);
  };
  forward = (): void => {
    this.go(1);
  };
  listen = (onChange: () => void): (() => void) => {
    this.listeners.add(onChange);
    return () => this.listeners.delete(onChange);
  };
  setTitle = (title: string): void => {
    this.titles.push(title);
  };
  scrollToTop = (): void => {
    this.scrolls += 1;
  };

  private go(delta: number): void {
    this.index = Math.min(Math.max(this.index + delta, 0), this.entries.length - 1);
    for (const listener of this.listeners) {
      listener();
    }
  }
}

class FakeAccess implements RouteAccess {
  authenticated = true;
  organization = true;
  status: PermissionStatus = "ready";
  orgOperations: Operation[] = [];
  applications: Record<string, Operation[]> = {};

  isAuthenticated = (): boolean => this.authenticated;
  hasOrganization = (): boolean => this.organization;
  permissionStatus = (): PermissionStatus => this.status;
  hasApplication = (id: string): boolean => Object.hasOwn(this.applications, id);
  hasOperation = (operation: Operation, applicationId?: string): boolean => {
    if (!this.authenticated) {
      return false;
    }
    if (applicationId !== undefined && this.hasApplication(applicationId)) {
      return this.applications[applicationId]?.includes(operation) === true;
    }
    return this.orgOperations.includes(operation);
  };
}

let history: FakeHistory;
let access: FakeAccess;
let router: Router;

function startAt(address: string): void {
  history = new FakeHistory(address);
  router = new Router(history, access);
  router.setRoutes(routes);
  router.start();
}

beforeEach(() => {
  access = new FakeAccess();
});

describe("resolving an address", () => {
  it.each<[string, string, Partial<FakeAccess>, string, string]>([
    [
      "signed out, a deep address",
      "/tarefas/42?aba=historico",
      { authenticated: false },
      "/login?returnTo=%2Ftarefas%2F42%3Faba%3Dhistorico",
      "login",
    ],
    ["signed in, /login with //", "/login?returnTo=//evil.example.com", {}, "/", "inicio"],
    ["signed in, /login with returnTo", "/login?returnTo=/tarefas", {}, "/tarefas", "tarefas"],
    [
      "no organisation, the start page",
      "/",
      { organization: false },
      "/organizacoes/selecionar?returnTo=%2F",
      "organizacoes-selecionar",
    ],
    ["signed out, an unknown address", "/xyz", { authenticated: false }, "/xyz", "nao-encontrado"],
    [
      "signed out, access denied",
      "/acesso-negado",
      { authenticated: false },
      "/acesso-negado",
      "acesso-negado",
    ],
    [
      "no grant for a gated route",
      "/modelagem",
      { orgOperations: ["execute"] },
      "/acesso-negado",
      "acesso-negado",
    ],
    ["the grant of a gated route", "/modelagem", { orgOperations: ["model"] }, "/modelagem", "modelagem"],
    ["a gated route while grants load", "/modelagem", { status: "loading" }, "/modelagem", "modelagem"],
  ])("%s: %j ends on %j", (_case, address, fixture, target, name) => {
    Object.assign(access, fixture);
    startAt(address);

    expect(history.entries).toEqual([target]);
    expect(router.current.definition?.name).toBe(name);
  });

  it("judges an application by its own grants, not the organisation's", () => {
    access.orgOperations = ["model"];
    access.applications = { "123": ["execute"] };
    startAt("/aplicativos/123/versoes");

    expect(history.address).toBe("/acesso-negado");
  });

  it("keeps the path as written and the parsed query", () => {
    startAt("/tarefas/a%20b?aba=historico&x=");

    expect(router.current).toMatchObject({
      path: "/tarefas/a%20b",
      params: { id: "a b" },
      query: { aba: "historico", x: "" },
    });
  });

  it("lets in once the grants arrive and refuses after a refresh without them", () => {
    access.status = "loading";
    startAt("/integracoes/conectores");
    expect(router.current.definition?.name).toBe("integracoes-conectores");

    access.status = "ready";
    router.refresh();

    expect(router.current.definition?.name).toBe("acesso-negado");
    expect(history.entries).toEqual(["/acesso-negado"]);
  });

  it("reads the rules again on history navigation", () => {
    startAt("/");
    router.navigate("/tarefas");
    access.authenticated = false;

    router.back();

    expect(history.address).toBe("/login?returnTo=%2F");
    expect(router.current.definition?.name).toBe("login");
  });
});

describe("navigate", () => {
  it.each([
    [false, ["/", "/tarefas?x=1"]],
    [true, ["/tarefas?x=1"]],
  ])("with replace %s leaves the history %j", (replace, entries) => {
    startAt("/");
    router.navigate("/tarefas?x=1", { replace });

    expect(history.entries).toEqual(entries);
    expect(router.current).toMatchObject({ path: "/tarefas", query: { x: "1" } });
  });

  it("stays inside the page for an address of another origin", () => {
    startAt("/");
    router.navigate("https://evil.example.com/tarefas");

    expect(history.address).toBe("/tarefas");
  });
});

describe("effects of a route change", () => {
  it("titles the document after the route", () => {
    startAt("/tarefas");
    router.navigate("/rota-que-nao-existe");

    expect(history.titles).toEqual(["Tarefas · Varnel BPMS", "Página não encontrada · Varnel BPMS"]);
  });

  it("scrolls to the top on a new path only, never on the first display", () => {
    startAt("/tarefas");
    expect(history.scrolls).toBe(0);

    router.navigate("/tarefas?pagina=2");
    expect(history.scrolls).toBe(0);

    router.navigate("/tarefas/42");
    expect(history.scrolls).toBe(1);
  });
});

describe("start and stop", () => {
  it("listens once however often it is started", () => {
    startAt("/");
    router.start();

    expect(history.listeners.size).toBe(1);
    expect(history.titles).toHaveLength(1);
  });

  it("stops following history navigation", () => {
    startAt("/");
    router.navigate("/tarefas");
    router.stop();

    router.back();

    expect(history.listeners.size).toBe(0);
    expect(router.current.path).toBe("/tarefas");
  });
});

describe("isActive", () => {
  it.each([
    ["/", "/", true],
    ["/tarefas", "/", false],
    ["/tarefas", "/tarefas", true],
    ["/tarefas/42", "/tarefas", true],
    ["/tarefas/", "/tarefas", true],
    ["/tarefasx", "/tarefas", false],
    ["/configuracoes/seguranca", "/configuracoes", true],
    ["/ia/consumo", "/ia/agentes", false],
  ])("on %j, %j is active: %s", (current, item, expected) => {
    startAt(current);
    expect(router.isActive(item)).toBe(expected);
  });
});
