import { describe, expect, it } from "vitest";
import { PermissionStore, type SessionUser, routeRule, type MenuEntry, findRoute } from "../../core";
import { menuEntries, routes } from "../routes";
import { buildBottomBar, buildMenu, menuAccessFrom, type MenuAccess, type MenuGroup } from "./menu";

interface Role {
  user: SessionUser;
  organization?: string[];
  applications?: Record<string, string[]>;
}

/** The menu as the shell builds it: from a session and a permission store loaded with the role's grants. */
async function accessFor(role: Role, signedIn = true): Promise<MenuAccess> {
  const session = { isAuthenticated: signedIn, organization: { id: "o1" }, user: role.user };
  const permissions = new PermissionStore({
    session,
    request: () =>
      Promise.resolve({ organization: role.organization ?? [], applications: role.applications ?? {} }),
  });
  await permissions.load();
  return menuAccessFrom(session, permissions);
}

function shape(groups: MenuGroup[]): Record<string, string[]> {
  return Object.fromEntries(groups.map((group) => [group.label, group.items.map((item) => item.label)]));
}

const roles = {
  orgAdmin: { user: { name: "Admin", orgAdmin: true } },
  platformAdmin: { user: { name: "Plataforma", platformAdmin: true } },
  appMonitor: { user: { name: "Monitor" }, applications: { compras: ["monitor"] } },
  reportsAdmin: { user: { name: "Gestor" }, organization: ["reports", "admin"] },
  analyst: { user: { name: "Analista" }, organization: ["reports"] },
  requester: { user: { name: "Solicitante" }, organization: ["request", "execute"] },
  modeller: { user: { name: "Modelador" }, organization: ["model", "integrations"] },
  nobody: { user: { name: "Sem papel" } },
} satisfies Record<string, Role>;

const everyOperationGroup = {
  Operação: [
    "Início",
    "Notificações",
    "Tarefas",
    "Solicitações",
    "Catálogo",
    "Monitoramento",
    "Falhas",
    "Relatórios",
    "Painéis",
  ],
  Conta: ["Preferências de notificações", "Segurança da conta"],
  Modelagem: ["Aplicativos", "Categorias", "Templates", "Templates de documentos"],
  Integrações: ["Conectores"],
  Administração: [
    "Usuários",
    "Equipes",
    "Funções",
    "Grupos de acesso",
    "Credenciais de API",
    "Provedores de IA",
    "Agentes de IA",
    "Consumo de IA",
    "Configurações da organização",
    "Calendários",
    "Segurança da organização",
  ],
};

describe("buildMenu", () => {
  it("shows an organisation administrator every group but the platform's", async () => {
    expect(shape(buildMenu(await accessFor(roles.orgAdmin)))).toEqual(everyOperationGroup);
  });

  it("adds the platform's group for a platform administrator", async () => {
    expect(shape(buildMenu(await accessFor(roles.platformAdmin)))).toEqual({
      ...everyOperationGroup,
      Plataforma: ["Organizações"],
    });
  });

  it("shows monitoring and failures for monitoring granted in one application only", async () => {
    expect(shape(buildMenu(await accessFor(roles.appMonitor)))).toEqual({
      Operação: ["Início", "Notificações", "Monitoramento", "Falhas", "Painéis"],
      Conta: ["Preferências de notificações", "Segurança da conta"],
    });
  });

  it("lists AI usage once, under administration, for reports and admin", async () => {
    const groups = buildMenu(await accessFor(roles.reportsAdmin));
    const usage = groups.flatMap((group) =>
      group.items.filter((item) => item.href === "/ia/consumo").map(() => group.label),
    );

    expect(usage).toEqual(["Administração"]);
  });

  it.each([
    ["an analyst", roles.analyst, ["Início", "Notificações", "Relatórios", "Consumo de IA", "Painéis"]],
    [
      "a requester",
      roles.requester,
      ["Início", "Notificações", "Tarefas", "Solicitações", "Catálogo", "Painéis"],
    ],
    ["someone without grants", roles.nobody, ["Início", "Notificações", "Painéis"]],
  ])("gives %s the operation items %j", async (_case, role, items) => {
    expect(shape(buildMenu(await accessFor(role)))["Operação"]).toEqual(items);
  });

  it("shows modelling and integrations by their organisation-wide grants", async () => {
    const groups = shape(buildMenu(await accessFor(roles.modeller)));
    expect(Object.keys(groups)).toEqual(["Operação", "Conta", "Modelagem", "Integrações"]);
  });

  it("leaves the dashboards out when nobody is signed in", async () => {
    expect(shape(buildMenu(await accessFor(roles.nobody, false)))["Operação"]).toEqual([
      "Início",
      "Notificações",
    ]);
  });
});

describe("buildBottomBar", () => {
  it.each([
    ["a requester", roles.requester, ["Início", "Tarefas", "Iniciar", "Solicitações"]],
    ["an executor", { user: {}, organization: ["execute"] }, ["Início", "Tarefas"]],
    ["someone without grants", roles.nobody, ["Início"]],
  ])("gives %s %j", async (_case, role, labels) => {
    expect(buildBottomBar(await accessFor(role)).map((item) => item.label)).toEqual(labels);
  });

  it("points each destination at its route", async () => {
    expect(buildBottomBar(await accessFor(roles.orgAdmin)).map((item) => item.href)).toEqual([
      "/",
      "/tarefas",
      "/iniciar",
      "/solicitacoes",
    ]);
  });
});

describe("menu entries", () => {
  const routeOf = (entry: MenuEntry) => findRoute(routes, entry.href).definition;

  it.each(menuEntries.map((entry) => [entry.area, entry.label, entry] as const))(
    "%s › %s opens a route of the table",
    (_area, _label, entry) => {
      expect(routeOf(entry)?.path).toBe(entry.href);
    },
  );

  it("never shows an entry to somebody its route turns away", async () => {
    for (const role of Object.values(roles)) {
      const access = await accessFor(role);
      for (const entry of menuEntries) {
        const route = routeOf(entry);
        if (route !== null && entry.shown(access)) {
          expect(routeRule(route)(access), `${entry.label} for ${role.user.name}`).toBe(true);
        }
      }
    }
  });
});
