// The destinations of the side menu and of the narrow-window bottom bar, filtered by what the user may do.

import type { Operation } from "../permissions.svelte";

/** Icon names of the kit that the menu uses. */
export type MenuIcon =
  | "home"
  | "bell"
  | "tasks"
  | "requests"
  | "catalog"
  | "monitor"
  | "alert"
  | "reports"
  | "ai"
  | "dashboard"
  | "settings"
  | "shield"
  | "user"
  | "users"
  | "team"
  | "key"
  | "plug"
  | "model"
  | "category"
  | "template"
  | "document"
  | "calendar"
  | "building"
  | "play";

export interface MenuItem {
  readonly label: string;
  readonly href: string;
  readonly icon: MenuIcon;
}

export interface MenuGroup {
  readonly label: string;
  readonly items: readonly MenuItem[];
}

export interface MenuAccess {
  readonly signedIn: boolean;
  readonly platformAdmin: boolean;
  /** `hasOperation` without an application. */
  has(operation: Operation): boolean;
  /** Held organisation-wide or in some application's own grants. */
  any(operation: Operation): boolean;
}

interface Entry extends MenuItem {
  readonly shown: (access: MenuAccess) => boolean;
}

const always = (): boolean => true;
const has =
  (operation: Operation) =>
  (access: MenuAccess): boolean =>
    access.has(operation);
const any =
  (operation: Operation) =>
  (access: MenuAccess): boolean =>
    access.any(operation);

function item(label: string, href: string, icon: MenuIcon, shown: Entry["shown"] = always): Entry {
  return { label, href, icon, shown };
}

const GROUPS: readonly { label: string; shown: Entry["shown"]; entries: readonly Entry[] }[] = [
  {
    label: "Operação",
    shown: always,
    entries: [
      item("Início", "/", "home"),
      item("Notificações", "/notificacoes", "bell"),
      item("Tarefas", "/tarefas", "tasks", has("execute")),
      item("Solicitações", "/solicitacoes", "requests", has("request")),
      item("Catálogo", "/catalogo", "catalog", has("request")),
      item("Monitoramento", "/monitoramento", "monitor", any("monitor")),
      item("Falhas", "/falhas", "alert", any("monitor")),
      item("Relatórios", "/relatorios", "reports", any("reports")),
      // Administrators find it in their own group.
      item("Consumo de IA", "/ia/consumo", "ai", (access) => access.any("reports") && !access.any("admin")),
      item("Painéis", "/paineis", "dashboard", (access) => access.signedIn),
    ],
  },
  {
    label: "Conta",
    shown: always,
    entries: [
      item("Preferências de notificações", "/conta/notificacoes", "bell"),
      item("Segurança da conta", "/conta/seguranca", "shield"),
    ],
  },
  {
    label: "Modelagem",
    shown: has("model"),
    entries: [
      item("Aplicativos", "/modelagem", "model"),
      item("Categorias", "/categorias", "category"),
      item("Templates", "/templates", "template"),
      item("Templates de documentos", "/templates-de-documentos", "document"),
    ],
  },
  {
    label: "Integrações",
    shown: has("integrations"),
    entries: [item("Conectores", "/integracoes/conectores", "plug")],
  },
  {
    label: "Administração",
    shown: has("admin"),
    entries: [
      item("Usuários", "/usuarios", "user"),
      item("Equipes", "/equipes", "team"),
      item("Funções", "/funcoes", "users"),
      item("Grupos de acesso", "/grupos-de-acesso", "key"),
      item("Credenciais de API", "/integracoes/credenciais", "key"),
      item("Provedores de IA", "/ia/provedores", "ai"),
      item("Agentes de IA", "/ia/agentes", "ai"),
      item("Consumo de IA", "/ia/consumo", "reports"),
      item("Configurações da organização", "/configuracoes", "settings"),
      item("Calendários", "/calendarios", "calendar"),
      item("Segurança da organização", "/configuracoes/seguranca", "shield"),
    ],
  },
  {
    label: "Plataforma",
    shown: (access) => access.platformAdmin,
    entries: [item("Organizações", "/plataforma/organizacoes", "building")],
  },
];

function visible(entries: readonly Entry[], access: MenuAccess): MenuItem[] {
  return entries
    .filter((entry) => entry.shown(access))
    .map(({ label, href, icon }) => ({ label, href, icon }));
}

/** The side menu's groups in order; a group without visible items is left out. */
export function buildMenu(access: MenuAccess): MenuGroup[] {
  return GROUPS.filter((group) => group.shown(access))
    .map((group) => ({ label: group.label, items: visible(group.entries, access) }))
    .filter((group) => group.items.length > 0);
}

/** The bottom bar's destinations; the "Mais" button that opens the drawer follows them. */
export function buildBottomBar(access: MenuAccess): MenuItem[] {
  return visible(
    [
      item("Início", "/", "home"),
      item("Tarefas", "/tarefas", "tasks", has("execute")),
      item("Iniciar", "/iniciar", "play", has("request")),
      item("Solicitações", "/solicitacoes", "requests", has("request")),
    ],
    access,
  );
}

/** The menu's view of the stores; read inside a `$derived` so the menu follows them. */
export function menuAccessFrom(
  session: { readonly isAuthenticated: boolean; readonly user: { platformAdmin?: unknown } | null },
  permissions: {
    hasOperation(operation: Operation): boolean;
    hasOperationAnywhere(operation: Operation): boolean;
  },
): MenuAccess {
  return {
    signedIn: session.isAuthenticated,
    platformAdmin: session.user?.platformAdmin === true,
    has: (operation) => permissions.hasOperation(operation),
    any: (operation) => permissions.hasOperationAnywhere(operation),
  };
}
