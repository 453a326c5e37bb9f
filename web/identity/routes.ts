// The identity screens: signing in, invitations, password recovery, choosing an organisation, the account.

import { menuEntry, type MenuEntry, type RouteDefinition, type ScreenModule } from "../core";

const login = (): Promise<ScreenModule> => import("./LoginPage.svelte");
const ssoCallback = (): Promise<ScreenModule> => import("./SsoCallbackPage.svelte");
const inviteAccept = (): Promise<ScreenModule> => import("./InviteAcceptPage.svelte");
const forgotPassword = (): Promise<ScreenModule> => import("./ForgotPasswordPage.svelte");
const resetPassword = (): Promise<ScreenModule> => import("./ResetPasswordPage.svelte");
const orgSelect = (): Promise<ScreenModule> => import("./OrgSelectPage.svelte");
const accountSecurity = (): Promise<ScreenModule> => import("./AccountSecurityPage.svelte");

const accountSecurityRoute: RouteDefinition = {
  path: "/conta/seguranca",
  name: "conta-seguranca",
  title: "Segurança da conta",
  load: accountSecurity,
  auth: "required",
};

export const identityRoutes: readonly RouteDefinition[] = [
  { path: "/login", name: "login", title: "Entrar", load: login, auth: "public" },
  { path: "/login/sso", name: "login-sso", title: "Entrar", load: ssoCallback, auth: "public" },
  accountSecurityRoute,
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
];

export const identityMenu: readonly MenuEntry[] = [
  menuEntry(accountSecurityRoute, { area: "Conta", order: 20 }, "Segurança da conta", "shield"),
];
