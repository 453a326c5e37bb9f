// The connectors screen and its menu entry.
import { menuEntry, type MenuEntry, type RouteDefinition, type ScreenModule } from "../../core";

const connectorsPage = (): Promise<ScreenModule> => import("./ConnectorsPage.svelte");

const connectors: RouteDefinition = {
  path: "/integracoes/conectores",
  name: "integracoes-conectores",
  title: "Conectores",
  load: connectorsPage,
  auth: "required",
  operation: "integrations",
};

export const connectorsRoutes: readonly RouteDefinition[] = [connectors];

export const connectorsMenu: readonly MenuEntry[] = [
  menuEntry(connectors, { area: "Integrações", order: 10 }, "Conectores", "plug"),
];
