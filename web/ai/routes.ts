// The AI screens built so far, and their menu entries.
import { menuEntry, type MenuEntry, type RouteDefinition, type ScreenModule } from "../core";

const providersPage = (): Promise<ScreenModule> => import("./providers/AiProvidersPage.svelte");
const agentsPage = (): Promise<ScreenModule> => import("./agents/AiAgentsPage.svelte");

const providers: RouteDefinition = {
  path: "/ia/provedores",
  name: "ia-provedores",
  title: "Provedores de IA",
  load: providersPage,
  auth: "required",
  operation: "admin",
};

const agents: RouteDefinition = {
  path: "/ia/agentes",
  name: "ia-agentes",
  title: "Agentes de IA",
  load: agentsPage,
  auth: "required",
  operation: "admin",
};

export const aiRoutes: readonly RouteDefinition[] = [providers, agents];

export const aiMenu: readonly MenuEntry[] = [
  menuEntry(providers, { area: "Administração", order: 60 }, "Provedores de IA", "ai"),
  menuEntry(agents, { area: "Administração", order: 70 }, "Agentes de IA", "ai"),
];
