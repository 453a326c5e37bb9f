// Maps the address bar to a route of the table and applies the sign-in, organisation and operation rules.
// The asset host answers every path with the page, so these rules alone decide what a path shows.

import { permissions } from "./permissions.svelte";
import {
  ACCESS_DENIED_PATH,
  canonicalPath,
  documentTitle,
  findRoute,
  gateRoute,
  guardRedirect,
  inPageAddress,
  matchAddress,
  parseQuery,
  type RouteAccess,
  type RouteDefinition,
  type RouteMatch,
} from "./routing";
import { session } from "./session.svelte";

export * from "./routing";

/** The browser facilities the router uses, so tests can stand in for them. */
export interface RouterEnv {
  origin(): string;
  location(): { pathname: string; search: string };
  push(url: string): void;
  replace(url: string): void;
  back(): void;
  forward(): void;
  /** Calls back on history navigation; returns the unsubscribe. */
  listen(onChange: () => void): () => void;
  setTitle(title: string): void;
  scrollToTop(): void;
}

export function browserRouterEnv(): RouterEnv {
  return {
    origin: () => window.location.origin,
    location: () => ({ pathname: window.location.pathname, search: window.location.search }),
    push: (url) => {
      window.history.pushState(null, "", url);
    },
    replace: (url) => {
      window.history.replaceState(null, "", url);
    },
    back: () => {
      window.history.back();
    },
    forward: () => {
      window.history.forward();
    },
    listen: (onChange) => {
      window.addEventListener("popstate", onChange);
      return () => {
        window.removeEventListener("popstate", onChange);
      };
    },
    setTitle: (title) => {
      document.title = title;
    },
    scrollToTop: () => {
      window.scrollTo(0, 0);
    },
  };
}

export function sessionRouteAccess(): RouteAccess {
  return {
    isAuthenticated: () => session.isAuthenticated,
    hasOrganization: () => session.organization !== null,
    permissionStatus: () => permissions.status,
    hasApplication: (id) => permissions.hasApplication(id),
    hasOperation: (operation, applicationId) => permissions.hasOperation(operation, applicationId),
  };
}

const NOTHING: RouteMatch = { definition: null, path: "/", params: {}, query: {} };

export class Router {
  current = $state.raw<RouteMatch>(NOTHING);

  private routes: readonly RouteDefinition[] = [];
  private unlisten: (() => void) | null = null;
  private shown = false;

  constructor(
    private readonly env: RouterEnv,
    private readonly access: RouteAccess,
  ) {}

  setRoutes(routes: readonly RouteDefinition[]): void {
    this.routes = routes;
  }

  start(): void {
    if (this.unlisten !== null) {
      return;
    }
    this.unlisten = this.env.listen(() => {
      this.resolve();
    });
    this.resolve();
  }

  stop(): void {
    this.unlisten?.();
    this.unlisten = null;
  }

  /** Goes to an address of this page; `url` is resolved against the page's origin. */
  navigate(url: string, { replace = false }: { replace?: boolean } = {}): void {
    const address = inPageAddress(url, this.env.origin());
    if (replace) {
      this.env.replace(address);
    } else {
      this.env.push(address);
    }
    this.resolve();
  }

  /** Applies the rules to the current address again, for example once permissions arrive. */
  refresh(): void {
    this.resolve();
  }

  back(): void {
    this.env.back();
  }

  forward(): void {
    this.env.forward();
  }

  /** For menu highlighting: "/" only by itself, any other path also for the paths below it. */
  isActive(path: string): boolean {
    const current = canonicalPath(this.current.path);
    const candidate = canonicalPath(path);
    if (candidate === "/") {
      return current === "/";
    }
    return current === candidate || current.startsWith(`${candidate}/`);
  }

  private resolve(): void {
    const { pathname, search } = this.env.location();
    const match = findRoute(this.routes, pathname, parseQuery(search));
    const definition = match.definition;

    if (definition?.auth !== undefined) {
      const redirect = guardRedirect(match, this.access.isAuthenticated(), this.access.hasOrganization());
      if (redirect !== null) {
        // Targets are chosen so that they never redirect again, so the rules are not applied to them.
        this.env.replace(redirect);
        this.show(matchAddress(this.routes, redirect, this.env.origin()));
        return;
      }
    }
    if (definition !== null && !gateRoute(definition, match.params, this.access)) {
      this.env.replace(ACCESS_DENIED_PATH);
      this.show(matchAddress(this.routes, ACCESS_DENIED_PATH, this.env.origin()));
      return;
    }
    this.show(match);
  }

  private show(match: RouteMatch): void {
    const previous = this.current.path;
    this.current = match;
    this.env.setTitle(documentTitle(match.definition));
    if (this.shown && previous !== match.path) {
      this.env.scrollToTop();
    }
    this.shown = true;
  }
}

export const router = new Router(browserRouterEnv(), sessionRouteAccess());
