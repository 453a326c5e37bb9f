// The integrations screens built so far: the data sources.
import type { RouteDefinition, ScreenModule } from "../../core";

const dataSourcesPage = (): Promise<ScreenModule> => import("./DataSourcesPage.svelte");

export const dataSourcesRoutes: readonly RouteDefinition[] = [
  {
    path: "/fontes-de-dados",
    name: "fontes-de-dados",
    title: "Fontes de dados",
    load: dataSourcesPage,
    auth: "required",
    operation: "model",
  },
];
