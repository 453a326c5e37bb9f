// The document templates screen and its menu entry.
import { menuEntry, type MenuEntry, type RouteDefinition, type ScreenModule } from "../../core";

const documentTemplatesPage = (): Promise<ScreenModule> => import("./DocumentTemplatesPage.svelte");

const documentTemplatesRoute: RouteDefinition = {
  path: "/templates-de-documentos",
  name: "templates-de-documentos",
  title: "Templates de documentos",
  load: documentTemplatesPage,
  auth: "required",
  operation: "model",
};

export const documentTemplatesRoutes: readonly RouteDefinition[] = [documentTemplatesRoute];

export const documentTemplatesMenu: readonly MenuEntry[] = [
  menuEntry(documentTemplatesRoute, { area: "Modelagem", order: 40 }, "Templates de documentos", "document"),
];
