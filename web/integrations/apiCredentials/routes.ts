// The API credentials screen and its menu entry.
import { menuEntry, type MenuEntry, type RouteDefinition, type ScreenModule } from "../../core";

const apiCredentialsPage = (): Promise<ScreenModule> => import("./ApiCredentialsPage.svelte");

const credentials: RouteDefinition = {
  path: "/integracoes/credenciais",
  name: "credenciais-api",
  title: "Credenciais de API",
  load: apiCredentialsPage,
  auth: "required",
  operation: "admin",
};

export const apiCredentialsRoutes: readonly RouteDefinition[] = [credentials];

export const apiCredentialsMenu: readonly MenuEntry[] = [
  menuEntry(credentials, { area: "Administração", order: 50 }, "Credenciais de API", "key"),
];
