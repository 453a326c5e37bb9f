// The modelling screens: applications and their versions, the flow editor, categories, templates and the
// catalogue people start requests from.

import { has, menuEntry, type MenuEntry, type RouteDefinition, type ScreenModule } from "../core";

const applications = (): Promise<ScreenModule> => import("./applications/ApplicationsPage.svelte");
const appOverview = (): Promise<ScreenModule> => import("./applications/AppOverviewPage.svelte");
const versions = (): Promise<ScreenModule> => import("./versions/VersionsPage.svelte");
const flowEditor = (): Promise<ScreenModule> => import("./editor/FlowEditorPage.svelte");
const categories = (): Promise<ScreenModule> => import("./catalog/CategoriesPage.svelte");
const templates = (): Promise<ScreenModule> => import("./catalog/TemplatesPage.svelte");
const catalog = (): Promise<ScreenModule> => import("./catalog/ApplicationsCatalogPage.svelte");

const start: RouteDefinition = {
  path: "/iniciar",
  name: "iniciar",
  title: "Iniciar solicitação",
  load: catalog,
  auth: "required",
};
const modelling: RouteDefinition = {
  path: "/modelagem",
  name: "modelagem",
  title: "Aplicativos",
  load: applications,
  auth: "required",
  operation: "model",
};
const categoriesRoute: RouteDefinition = {
  path: "/categorias",
  name: "categorias",
  title: "Categorias",
  load: categories,
  auth: "required",
  operation: "model",
};
const templatesRoute: RouteDefinition = {
  path: "/templates",
  name: "templates",
  title: "Templates",
  load: templates,
  auth: "required",
  operation: "model",
};
const catalogue: RouteDefinition = {
  path: "/catalogo",
  name: "catalogo",
  title: "Catálogo",
  load: catalog,
  auth: "required",
};

export const modellingRoutes: readonly RouteDefinition[] = [
  start,
  modelling,
  {
    path: "/aplicativos",
    name: "aplicativos",
    title: "Aplicativos",
    load: applications,
    auth: "required",
    operation: "model",
  },
  {
    path: "/aplicativos/:id",
    name: "aplicativo-visao-geral",
    title: "Aplicativo",
    load: appOverview,
    auth: "required",
  },
  {
    path: "/aplicativos/:id/versoes",
    name: "aplicativo-versoes",
    title: "Versões do aplicativo",
    load: versions,
    auth: "required",
    operation: "model",
  },
  {
    path: "/aplicativos/:id/versoes/:versao/fluxo",
    name: "aplicativo-fluxo",
    title: "Editor de processos",
    load: flowEditor,
    auth: "required",
    operation: "model",
  },
  categoriesRoute,
  templatesRoute,
  catalogue,
];

// The catalogue is open to everybody signed in, but only those who may start requests are pointed at it.
export const modellingMenu: readonly MenuEntry[] = [
  menuEntry(catalogue, { area: "Operação", order: 50 }, "Catálogo", "catalog", has("request")),
  menuEntry(start, { area: "bottom-bar", order: 30 }, "Iniciar", "play", has("request")),
  menuEntry(modelling, { area: "Modelagem", order: 10 }, "Aplicativos", "model"),
  menuEntry(categoriesRoute, { area: "Modelagem", order: 20 }, "Categorias", "category"),
  menuEntry(templatesRoute, { area: "Modelagem", order: 30 }, "Templates", "template"),
];
