// The whole route table, in matching order: the first match wins, so fixed paths precede parameters.
// Every screen is its own module, loaded on first use; screens of later versions share one module.

import type { RouteDefinition, ScreenModule } from "./routing";

const home = (): Promise<ScreenModule> => import("./home/HomePage.svelte");
const login = (): Promise<ScreenModule> => import("../identity/LoginPage.svelte");
const ssoCallback = (): Promise<ScreenModule> => import("../identity/SsoCallbackPage.svelte");
const inviteAccept = (): Promise<ScreenModule> => import("../identity/InviteAcceptPage.svelte");
const forgotPassword = (): Promise<ScreenModule> => import("../identity/ForgotPasswordPage.svelte");
const resetPassword = (): Promise<ScreenModule> => import("../identity/ResetPasswordPage.svelte");
const orgSelect = (): Promise<ScreenModule> => import("../identity/OrgSelectPage.svelte");
const accountSecurity = (): Promise<ScreenModule> => import("../identity/AccountSecurityPage.svelte");
const accessDenied = (): Promise<ScreenModule> => import("./screens/AccessDeniedPage.svelte");
const notFound = (): Promise<ScreenModule> => import("./screens/NotFoundPage.svelte");
const applications = (): Promise<ScreenModule> => import("../modelling/applications/ApplicationsPage.svelte");
const appOverview = (): Promise<ScreenModule> => import("../modelling/applications/AppOverviewPage.svelte");
const versions = (): Promise<ScreenModule> => import("../modelling/versions/VersionsPage.svelte");
const categories = (): Promise<ScreenModule> => import("../modelling/catalog/CategoriesPage.svelte");
const templates = (): Promise<ScreenModule> => import("../modelling/catalog/TemplatesPage.svelte");
const catalog = (): Promise<ScreenModule> => import("../modelling/catalog/ApplicationsCatalogPage.svelte");
const unavailable = (): Promise<ScreenModule> => import("./screens/UnavailablePage.svelte");
const flowEditor = (): Promise<ScreenModule> => import("../modelling/editor/FlowEditorPage.svelte");

export const routes: readonly RouteDefinition[] = [
  { path: "/", name: "inicio", title: "Início", load: home, auth: "required" },
  {
    path: "/tarefas/:id",
    name: "tarefa-detalhe",
    title: "Executar tarefa",
    load: unavailable,
    auth: "required",
  },
  { path: "/tarefas", name: "tarefas", title: "Tarefas", load: unavailable, auth: "required" },
  {
    path: "/monitoramento",
    name: "monitoramento",
    title: "Monitoramento",
    load: unavailable,
    auth: "required",
  },
  { path: "/relatorios", name: "relatorios", title: "Relatórios", load: unavailable, auth: "required" },
  {
    path: "/paineis/:id",
    name: "painel-detalhe",
    title: "Painel personalizado",
    load: unavailable,
    auth: "required",
  },
  { path: "/paineis", name: "paineis", title: "Painéis personalizados", load: unavailable, auth: "required" },
  { path: "/falhas", name: "falhas", title: "Falhas operacionais", load: unavailable, auth: "required" },
  {
    path: "/notificacoes",
    name: "notificacoes",
    title: "Central de notificações",
    load: unavailable,
    auth: "required",
  },
  { path: "/solicitacoes", name: "solicitacoes", title: "Solicitações", load: unavailable, auth: "required" },
  {
    path: "/solicitacoes/minhas",
    name: "solicitacoes-minhas",
    title: "Minhas solicitações",
    load: unavailable,
    auth: "required",
  },
  {
    path: "/solicitacoes/participo",
    name: "solicitacoes-participo",
    title: "Solicitações em que participo",
    load: unavailable,
    auth: "required",
  },
  {
    path: "/solicitacoes/nova/:appId",
    name: "solicitacao-nova",
    title: "Nova solicitação",
    load: unavailable,
    auth: "required",
  },
  {
    path: "/solicitacoes/:id",
    name: "solicitacao-detalhe",
    title: "Solicitação",
    load: unavailable,
    auth: "required",
  },
  { path: "/iniciar", name: "iniciar", title: "Iniciar solicitação", load: catalog, auth: "required" },
  {
    path: "/modelagem",
    name: "modelagem",
    title: "Aplicativos",
    load: applications,
    auth: "required",
    operation: "model",
  },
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
    path: "/aplicativos/:id/versoes/:versao/simulacao",
    name: "aplicativo-simulacao",
    title: "Simulador de processo",
    load: unavailable,
    auth: "required",
    operation: "model",
  },
  {
    path: "/aplicativos/:id/versoes/:versao/formulario",
    name: "aplicativo-formulario",
    title: "Construtor de formulários",
    load: unavailable,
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
  {
    path: "/categorias",
    name: "categorias",
    title: "Categorias",
    load: categories,
    auth: "required",
    operation: "model",
  },
  {
    path: "/fontes-de-dados",
    name: "fontes-de-dados",
    title: "Fontes de dados",
    load: unavailable,
    auth: "required",
    operation: "model",
  },
  {
    path: "/templates",
    name: "templates",
    title: "Templates",
    load: templates,
    auth: "required",
    operation: "model",
  },
  {
    path: "/templates-de-documentos",
    name: "templates-de-documentos",
    title: "Templates de documentos",
    load: unavailable,
    auth: "required",
    operation: "model",
  },
  { path: "/catalogo", name: "catalogo", title: "Catálogo", load: catalog, auth: "required" },
  { path: "/login", name: "login", title: "Entrar", load: login, auth: "public" },
  { path: "/login/sso", name: "login-sso", title: "Entrar", load: ssoCallback, auth: "public" },
  {
    path: "/plataforma/organizacoes",
    name: "plataforma-organizacoes",
    title: "Organizações",
    load: unavailable,
    auth: "required",
  },
  {
    path: "/conta/seguranca",
    name: "conta-seguranca",
    title: "Segurança da conta",
    load: accountSecurity,
    auth: "required",
  },
  {
    path: "/conta/notificacoes",
    name: "conta-notificacoes",
    title: "Preferências de notificações",
    load: unavailable,
    auth: "required",
  },
  {
    path: "/configuracoes",
    name: "configuracoes",
    title: "Configurações da organização",
    load: unavailable,
    auth: "required",
  },
  { path: "/calendarios", name: "calendarios", title: "Calendários", load: unavailable, auth: "required" },
  {
    path: "/configuracoes/seguranca",
    name: "configuracoes-seguranca",
    title: "Segurança da organização",
    load: unavailable,
    auth: "required",
  },
  { path: "/usuarios", name: "usuarios", title: "Usuários", load: unavailable, auth: "required" },
  { path: "/equipes", name: "equipes", title: "Equipes", load: unavailable, auth: "required" },
  { path: "/funcoes", name: "funcoes", title: "Funções", load: unavailable, auth: "required" },
  {
    path: "/grupos-de-acesso",
    name: "grupos-de-acesso",
    title: "Grupos de acesso",
    load: unavailable,
    auth: "required",
  },
  {
    path: "/integracoes/credenciais",
    name: "credenciais-api",
    title: "Credenciais de API",
    load: unavailable,
    auth: "required",
    operation: "admin",
  },
  {
    path: "/ia/provedores",
    name: "ia-provedores",
    title: "Provedores de IA",
    load: unavailable,
    auth: "required",
    operation: "admin",
  },
  {
    path: "/ia/agentes",
    name: "ia-agentes",
    title: "Agentes de IA",
    load: unavailable,
    auth: "required",
    operation: "admin",
  },
  {
    path: "/ia/consumo",
    name: "ia-consumo",
    title: "Consumo de IA",
    load: unavailable,
    auth: "required",
    anyOperation: ["admin", "reports"],
  },
  {
    path: "/integracoes/conectores",
    name: "integracoes-conectores",
    title: "Conectores",
    load: unavailable,
    auth: "required",
    operation: "integrations",
  },
  {
    path: "/primeiro-acesso/:token",
    name: "primeiro-acesso",
    title: "Aceitar convite",
    load: inviteAccept,
    auth: "public",
  },
  {
    path: "/recuperar-senha",
    name: "recuperar-senha",
    title: "Recuperar senha",
    load: forgotPassword,
    auth: "public",
  },
  {
    path: "/redefinir-senha/:token",
    name: "redefinir-senha",
    title: "Redefinir senha",
    load: resetPassword,
    auth: "public",
  },
  {
    path: "/organizacoes/selecionar",
    name: "organizacoes-selecionar",
    title: "Selecionar organização",
    load: orgSelect,
    auth: "required",
  },
  { path: "/acesso-negado", name: "acesso-negado", title: "Acesso negado", load: accessDenied },
  {
    path: "/publico/acompanhar/:token",
    name: "publico-acompanhar",
    title: "Acompanhar solicitação",
    load: unavailable,
    auth: "public",
    layout: "public",
  },
  {
    path: "/publico/:orgRef/:appRef",
    name: "publico-formulario",
    title: "Formulário público",
    load: unavailable,
    auth: "public",
    layout: "public",
  },
  { path: "*", name: "nao-encontrado", title: "Página não encontrada", load: notFound },
];
