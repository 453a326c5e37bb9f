// Destinations whose screens are not built yet: each shows the unavailable screen until its domain takes
// the route and its menu entry over. The records below are grouped by the domain they will belong to; the
// table keeps their matching order.

import {
  any,
  has,
  menuEntry,
  platformAdmin,
  signedIn,
  type MenuEntry,
  type RouteDefinition,
  type ScreenModule,
} from "../core";

const unavailable = (): Promise<ScreenModule> => import("./screens/UnavailablePage.svelte");

function planned(
  path: string,
  name: string,
  title: string,
  rule: Partial<RouteDefinition> = {},
): RouteDefinition {
  return { path, name, title, load: unavailable, auth: "required", ...rule };
}

// Requests and tasks; the public screens need no session and use the public layout.
const tasks = planned("/tarefas", "tarefas", "Tarefas");
const requests = planned("/solicitacoes", "solicitacoes", "Solicitações");
const publicScreen = { auth: "public", layout: "public" } as const;
// Operations.
const monitoring = planned("/monitoramento", "monitoramento", "Monitoramento");
const reports = planned("/relatorios", "relatorios", "Relatórios");
const dashboards = planned("/paineis", "paineis", "Painéis personalizados");
const failures = planned("/falhas", "falhas", "Falhas operacionais");
// Organisation settings and administration.
const orgSettings = planned("/configuracoes", "configuracoes", "Configurações da organização");
const orgSecurity = planned(
  "/configuracoes/seguranca",
  "configuracoes-seguranca",
  "Segurança da organização",
);
const users = planned("/usuarios", "usuarios", "Usuários");
const teams = planned("/equipes", "equipes", "Equipes");
const roles = planned("/funcoes", "funcoes", "Funções");
const accessGroups = planned("/grupos-de-acesso", "grupos-de-acesso", "Grupos de acesso");
const organizations = planned("/plataforma/organizacoes", "plataforma-organizacoes", "Organizações");
// Integrations and AI.
const aiUsage = planned("/ia/consumo", "ia-consumo", "Consumo de IA", { anyOperation: ["admin", "reports"] });
export const plannedRoutes: readonly RouteDefinition[] = [
  tasks,
  monitoring,
  reports,
  planned("/paineis/:id", "painel-detalhe", "Painel personalizado"),
  dashboards,
  failures,
  requests,
  planned("/solicitacoes/minhas", "solicitacoes-minhas", "Minhas solicitações"),
  planned("/solicitacoes/participo", "solicitacoes-participo", "Solicitações em que participo"),
  planned("/solicitacoes/:id", "solicitacao-detalhe", "Solicitação"),
  planned("/aplicativos/:id/versoes/:versao/simulacao", "aplicativo-simulacao", "Simulador de processo", {
    operation: "model",
  }),
  planned(
    "/aplicativos/:id/versoes/:versao/formulario",
    "aplicativo-formulario",
    "Construtor de formulários",
    {
      operation: "model",
    },
  ),
  organizations,
  orgSettings,
  orgSecurity,
  users,
  teams,
  roles,
  accessGroups,
  aiUsage,
  planned("/publico/acompanhar/:token", "publico-acompanhar", "Acompanhar solicitação", publicScreen),
  planned("/publico/:orgRef/:appRef", "publico-formulario", "Formulário público", publicScreen),
];

// Several routes let in everybody signed in while the menu points only some of them there: those entries
// state their own rule.
const admin = has("admin");
export const plannedMenu: readonly MenuEntry[] = [
  menuEntry(tasks, { area: "Operação", order: 30 }, "Tarefas", "tasks", has("execute")),
  menuEntry(requests, { area: "Operação", order: 40 }, "Solicitações", "requests", has("request")),
  menuEntry(monitoring, { area: "Operação", order: 60 }, "Monitoramento", "monitor", any("monitor")),
  menuEntry(failures, { area: "Operação", order: 70 }, "Falhas", "alert", any("monitor")),
  menuEntry(reports, { area: "Operação", order: 80 }, "Relatórios", "reports", any("reports")),
  // Administrators find it in their own group.
  menuEntry(
    aiUsage,
    { area: "Operação", order: 90 },
    "Consumo de IA",
    "ai",
    (access) => access.any("reports") && !access.any("admin"),
  ),
  menuEntry(dashboards, { area: "Operação", order: 100 }, "Painéis", "dashboard", signedIn),
  menuEntry(users, { area: "Administração", order: 10 }, "Usuários", "user", admin),
  menuEntry(teams, { area: "Administração", order: 20 }, "Equipes", "team", admin),
  menuEntry(roles, { area: "Administração", order: 30 }, "Funções", "users", admin),
  menuEntry(accessGroups, { area: "Administração", order: 40 }, "Grupos de acesso", "key", admin),
  menuEntry(aiUsage, { area: "Administração", order: 80 }, "Consumo de IA", "reports", admin),
  menuEntry(
    orgSettings,
    { area: "Administração", order: 90 },
    "Configurações da organização",
    "settings",
    admin,
  ),
  menuEntry(orgSecurity, { area: "Administração", order: 110 }, "Segurança da organização", "shield", admin),
  menuEntry(organizations, { area: "Plataforma", order: 10 }, "Organizações", "building", platformAdmin),
  menuEntry(tasks, { area: "bottom-bar", order: 20 }, "Tarefas", "tasks", has("execute")),
  menuEntry(requests, { area: "bottom-bar", order: 40 }, "Solicitações", "requests", has("request")),
];
