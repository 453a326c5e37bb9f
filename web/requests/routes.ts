// The requests screens built so far: the start of a request from the catalogue.

import type { RouteDefinition, ScreenModule } from "../core";

const requestStart = (): Promise<ScreenModule> => import("./RequestStartPage.svelte");

export const requestsRoutes: readonly RouteDefinition[] = [
  {
    path: "/solicitacoes/nova/:appId",
    name: "solicitacao-nova",
    title: "Nova solicitação",
    load: requestStart,
    auth: "required",
    operation: "request",
  },
];
