// The notification screens: the centre and the preferences, both for everybody signed in.

import { menuEntry, type MenuEntry, type RouteDefinition, type ScreenModule } from "../core";

const centre = (): Promise<ScreenModule> => import("./NotificationCentrePage.svelte");
const preferences = (): Promise<ScreenModule> => import("./NotificationPreferencesPage.svelte");

const centreRoute: RouteDefinition = {
  path: "/notificacoes",
  name: "notificacoes",
  title: "Central de notificações",
  load: centre,
  auth: "required",
};

const preferencesRoute: RouteDefinition = {
  path: "/conta/notificacoes",
  name: "conta-notificacoes",
  title: "Preferências de notificações",
  load: preferences,
  auth: "required",
};

export const notificationsRoutes: readonly RouteDefinition[] = [centreRoute, preferencesRoute];

export const notificationsMenu: readonly MenuEntry[] = [
  menuEntry(centreRoute, { area: "Operação", order: 20 }, "Notificações", "bell"),
  menuEntry(preferencesRoute, { area: "Conta", order: 10 }, "Preferências de notificações", "bell"),
];
