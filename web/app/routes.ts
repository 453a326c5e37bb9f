// The whole route table and menu: the application's own screens, then each domain's, then the destinations
// whose screens are not built yet. Matching takes the first route that fits, so a domain keeps its fixed
// paths ahead of its parameters, and the catch-all comes last.

import { calendarsMenu, calendarsRoutes } from "../admin";
import { aiMenu, aiRoutes } from "../ai";
import { documentTemplatesMenu, documentTemplatesRoutes } from "../forms";
import { identityMenu, identityRoutes } from "../identity";
import {
  apiCredentialsMenu,
  apiCredentialsRoutes,
  connectorsMenu,
  connectorsRoutes,
  dataSourcesRoutes,
} from "../integrations";
import { modellingMenu, modellingRoutes } from "../modelling";
import { notificationsMenu, notificationsRoutes } from "../notifications";
import { requestsRoutes } from "../requests";
import { tasksRoutes } from "../tasks";
import { plannedMenu, plannedRoutes } from "./planned";
import { menuEntry, type MenuEntry, type RouteDefinition, type ScreenModule } from "../core";

const home = (): Promise<ScreenModule> => import("./home/HomePage.svelte");
const accessDenied = (): Promise<ScreenModule> => import("./screens/AccessDeniedPage.svelte");
const notFound = (): Promise<ScreenModule> => import("./screens/NotFoundPage.svelte");

const homeRoute: RouteDefinition = {
  path: "/",
  name: "inicio",
  title: "Início",
  load: home,
  auth: "required",
};

export const routes: readonly RouteDefinition[] = [
  homeRoute,
  ...identityRoutes,
  ...modellingRoutes,
  ...documentTemplatesRoutes,
  ...requestsRoutes,
  ...tasksRoutes,
  ...dataSourcesRoutes,
  ...apiCredentialsRoutes,
  ...connectorsRoutes,
  ...aiRoutes,
  ...calendarsRoutes,
  ...notificationsRoutes,
  ...plannedRoutes,
  { path: "/acesso-negado", name: "acesso-negado", title: "Acesso negado", load: accessDenied },
  { path: "*", name: "nao-encontrado", title: "Página não encontrada", load: notFound },
];

export const menuEntries: readonly MenuEntry[] = [
  menuEntry(homeRoute, { area: "Operação", order: 10 }, "Início", "home"),
  menuEntry(homeRoute, { area: "bottom-bar", order: 10 }, "Início", "home"),
  ...identityMenu,
  ...modellingMenu,
  ...documentTemplatesMenu,
  ...calendarsMenu,
  ...apiCredentialsMenu,
  ...connectorsMenu,
  ...aiMenu,
  ...notificationsMenu,
  ...plannedMenu,
];
