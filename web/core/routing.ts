// The routing rules as plain functions: matching, return addresses, the sign-in and organisation rules, the
// operation gate and the layout of a route. The router applies them; tests call them directly.

import type { Component } from "svelte";
import type { Operation, PermissionStatus } from "./permissions.svelte";

/** What every screen receives; either may be ignored. */
export interface ScreenProps {
  params: Record<string, string>;
  query: Record<string, string>;
}

/** A screen declares `params` and `query`, or no props at all when it needs neither. */
export type ScreenComponent = Component<ScreenProps> | Component<Record<string, never>>;

export interface ScreenModule {
  default: ScreenComponent;
  /**
   * Called with the route's parameters as soon as the module arrives, before the screen renders, so a screen
   * can start the reads it opens with while the layout around it is still being drawn.
   */
  preload?: (params: Record<string, string>, query: Record<string, string>) => void;
}

export interface RouteDefinition {
  /** "/"-separated segments; ":name" is a parameter; "*" matches every path. */
  readonly path: string;
  /** Unique; a screen stays loaded while the route name stays the same. */
  readonly name: string;
  readonly title: string;
  readonly load: () => Promise<ScreenModule>;
  /** Absent: no sign-in rule at all. */
  readonly auth?: "required" | "public";
  readonly layout?: "public";
  readonly operation?: Operation;
  readonly anyOperation?: readonly Operation[];
}

export interface RouteMatch {
  readonly definition: RouteDefinition | null;
  /** The path as in the address bar. */
  readonly path: string;
  readonly params: Readonly<Record<string, string>>;
  readonly query: Readonly<Record<string, string>>;
}

export const APP_NAME = "Varnel BPMS";
export const ACCESS_DENIED_PATH = "/acesso-negado";
export const LOGIN_PATH = "/login";
export const ORGANIZATION_CHOICE_PATH = "/organizacoes/selecionar";

/** Reachable without a session; an entry ending in "/" is a prefix, the others must match exactly. */
export const PUBLIC_PATHS: readonly string[] = [
  "/login",
  "/login/sso",
  "/primeiro-acesso/",
  "/recuperar-senha",
  "/redefinir-senha/",
  "/publico/",
];

function segmentsOf(path: string): string[] {
  return path.split("/").filter((segment) => segment !== "");
}

/** The path with doubled and trailing slashes dropped, as matching sees it. */
export function canonicalPath(path: string): string {
  return `/${segmentsOf(path).join("/")}`;
}

/** The parameters of a matching path, or null. */
export function matchRoute(pattern: string, path: string): Record<string, string> | null {
  if (pattern === "*") {
    return {};
  }
  const expected = segmentsOf(pattern);
  const actual = segmentsOf(path);
  if (expected.length !== actual.length) {
    return null;
  }
  const params: Record<string, string> = {};
  for (const [index, segment] of expected.entries()) {
    const value = actual[index] ?? "";
    if (segment.startsWith(":")) {
      try {
        params[segment.slice(1)] = decodeURIComponent(value);
      } catch {
        // A malformed escape names nothing this route could show.
        return null;
      }
    } else if (segment !== value) {
      return null;
    }
  }
  return params;
}

export function parseQuery(search: string): Record<string, string> {
  return Object.fromEntries(new URLSearchParams(search));
}

/** Path plus "?" and the query when there is one. */
export function addressOf(match: Pick<RouteMatch, "path" | "query">): string {
  const query = new URLSearchParams(match.query).toString();
  return query === "" ? match.path : `${match.path}?${query}`;
}

/** The first route of the table that matches. */
export function findRoute(
  routes: readonly RouteDefinition[],
  path: string,
  query: Readonly<Record<string, string>> = {},
): RouteMatch {
  for (const definition of routes) {
    const params = matchRoute(definition.path, path);
    if (params !== null) {
      return { definition, path, params, query };
    }
  }
  return { definition: null, path, params: {}, query };
}

/** The value when it is an address inside the page, else null. */
export function safeReturnTo(value: unknown): string | null {
  return typeof value === "string" && value.startsWith("/") && !value.startsWith("//") ? value : null;
}

export function isPublicPath(path: string): boolean {
  const canonical = canonicalPath(path);
  return PUBLIC_PATHS.some((entry) =>
    entry.endsWith("/") ? canonical.startsWith(entry) : canonical === entry,
  );
}

/** Where the sign-in and organisation rules send this address instead, or null to stay. */
export function guardRedirect(
  match: Pick<RouteMatch, "path" | "query">,
  isAuthenticated: boolean,
  hasOrganization: boolean,
): string | null {
  const canonical = canonicalPath(match.path);
  if (canonical === ACCESS_DENIED_PATH) {
    return null;
  }
  if (isPublicPath(canonical)) {
    if (canonical !== LOGIN_PATH || !isAuthenticated) {
      return null;
    }
    const returnTo = safeReturnTo(match.query["returnTo"]);
    if (hasOrganization) {
      return returnTo ?? "/";
    }
    return returnTo === null
      ? ORGANIZATION_CHOICE_PATH
      : `${ORGANIZATION_CHOICE_PATH}?returnTo=${encodeURIComponent(returnTo)}`;
  }
  if (!isAuthenticated) {
    return `${LOGIN_PATH}?returnTo=${encodeURIComponent(addressOf(match))}`;
  }
  if (!hasOrganization && canonical !== ORGANIZATION_CHOICE_PATH) {
    return `${ORGANIZATION_CHOICE_PATH}?returnTo=${encodeURIComponent(addressOf(match))}`;
  }
  return null;
}

/** What the operation gate reads about the user. */
export interface RouteAccess {
  isAuthenticated(): boolean;
  hasOrganization(): boolean;
  permissionStatus(): PermissionStatus;
  hasApplication(applicationId: string): boolean;
  hasOperation(operation: Operation, applicationId?: string): boolean;
}

/** Whether the route's operation rule lets the user in. Routes without one always do. */
export function gateRoute(
  definition: RouteDefinition,
  params: Readonly<Record<string, string>>,
  access: RouteAccess,
): boolean {
  const required = [
    ...(definition.operation === undefined ? [] : [definition.operation]),
    ...(definition.anyOperation ?? []),
  ];
  if (required.length === 0 || !access.isAuthenticated() || !access.hasOrganization()) {
    return true;
  }
  const status = access.permissionStatus();
  // Checked again once the load ends.
  if (status === "idle" || status === "loading") {
    return true;
  }
  // Application screens name their application `:id`; screens of other records that belong to an
  // application (a request's start) name it `:appId`.
  const id = params["appId"] ?? params["id"];
  const applicationId = id !== undefined && access.hasApplication(id) ? id : undefined;
  return required.some((operation) => access.hasOperation(operation, applicationId));
}

export function documentTitle(definition: RouteDefinition | null): string {
  const title = definition?.title ?? "";
  return title === "" ? APP_NAME : `${title} · ${APP_NAME}`;
}

export type Layout = "bare" | "public" | "shell";

/** Routes that fill the window on their own: signing in and choosing an organisation come before any menu. */
export const BARE_ROUTES: readonly string[] = [
  "login",
  "login-sso",
  "primeiro-acesso",
  "recuperar-senha",
  "redefinir-senha",
  "organizacoes-selecionar",
];

/**
 * The application shell frames signed-in screens only: the access-denied and not-found screens, which need
 * no session, stand alone for somebody signed out.
 */
export function layoutFor(definition: RouteDefinition | null, isAuthenticated: boolean): Layout {
  if (definition === null || BARE_ROUTES.includes(definition.name)) {
    return "bare";
  }
  if (definition.layout === "public") {
    return "public";
  }
  return isAuthenticated ? "shell" : "bare";
}

/** Path, query and fragment of `url` read against the page's origin, so navigation never leaves the page. */
export function inPageAddress(url: string, origin: string): string {
  const target = new URL(url, origin);
  return target.pathname + target.search + target.hash;
}

/** The route an in-page address shows, without any rule applied. */
export function matchAddress(
  routes: readonly RouteDefinition[],
  address: string,
  origin: string,
): RouteMatch {
  const target = new URL(address, origin);
  return findRoute(routes, target.pathname, parseQuery(target.search));
}
