// Menu entries as the domains declare them beside their routes. An entry takes its route's operation rule
// unless the menu shows it to fewer people than the route lets in; the application shell only sorts and
// filters what the domains give it.

import type { Operation } from "./permissions.svelte";
import type { RouteDefinition } from "./routing";

/** Icon names of the kit that the menu uses. */
export type MenuIcon =
  | "home"
  | "bell"
  | "tasks"
  | "requests"
  | "catalog"
  | "monitor"
  | "alert"
  | "reports"
  | "ai"
  | "dashboard"
  | "settings"
  | "shield"
  | "user"
  | "users"
  | "team"
  | "key"
  | "plug"
  | "model"
  | "category"
  | "template"
  | "document"
  | "calendar"
  | "building"
  | "play";

/** The side menu's groups, in the order they are shown. */
export const MENU_GROUPS = [
  "Operação",
  "Conta",
  "Modelagem",
  "Integrações",
  "Administração",
  "Plataforma",
] as const;

export type MenuGroupLabel = (typeof MENU_GROUPS)[number];

/** A group of the side menu, or the narrow-window bottom bar. */
export type MenuArea = MenuGroupLabel | "bottom-bar";

export interface MenuAccess {
  readonly signedIn: boolean;
  readonly platformAdmin: boolean;
  /** `hasOperation` without an application. */
  has(operation: Operation): boolean;
  /** Held organisation-wide or in some application's own grants. */
  any(operation: Operation): boolean;
}

export type MenuRule = (access: MenuAccess) => boolean;

export interface MenuEntry {
  readonly area: MenuArea;
  /** Place inside its area; lower comes first. Domains interleave, so the number orders them. */
  readonly order: number;
  readonly label: string;
  readonly href: string;
  readonly icon: MenuIcon;
  readonly shown: MenuRule;
}

export const has =
  (operation: Operation): MenuRule =>
  (access) =>
    access.has(operation);

export const any =
  (operation: Operation): MenuRule =>
  (access) =>
    access.any(operation);

export const signedIn: MenuRule = (access) => access.signedIn;

export const platformAdmin: MenuRule = (access) => access.platformAdmin;

/** The route's own operation gate, read without an application as a menu sees it. */
export function routeRule(route: RouteDefinition): MenuRule {
  const required = [
    ...(route.operation === undefined ? [] : [route.operation]),
    ...(route.anyOperation ?? []),
  ];
  return (access) => required.length === 0 || required.some((operation) => access.has(operation));
}

/** An entry that opens `route`; `shown` only where the menu hides it from some who may open it. */
export function menuEntry(
  route: RouteDefinition,
  place: { readonly area: MenuArea; readonly order: number },
  label: string,
  icon: MenuIcon,
  shown: MenuRule = routeRule(route),
): MenuEntry {
  return { ...place, label, href: route.path, icon, shown };
}
