import { describe, expect, it } from "vitest";
import { findRoute } from "../core";
import { routes } from "./routes";

describe("the route table", () => {
  it.each([
    ["/", "inicio", {}],
    ["/solicitacoes/minhas", "solicitacoes-minhas", {}],
    ["/solicitacoes/participo", "solicitacoes-participo", {}],
    ["/solicitacoes/77", "solicitacao-detalhe", { id: "77" }],
    ["/solicitacoes/nova/app-1", "solicitacao-nova", { appId: "app-1" }],
    ["/tarefas/", "tarefas", {}],
    ["/tarefas/42", "tarefa-detalhe", { id: "42" }],
    ["/aplicativos/123/versoes", "aplicativo-versoes", { id: "123" }],
    ["/configuracoes/seguranca", "configuracoes-seguranca", {}],
    ["/publico/acompanhar/tk", "publico-acompanhar", { token: "tk" }],
    ["/publico/prefeitura/alvara", "publico-formulario", { orgRef: "prefeitura", appRef: "alvara" }],
    ["/login/sso", "login-sso", {}],
    ["/xyz", "nao-encontrado", {}],
    ["/tarefas/1/2", "nao-encontrado", {}],
  ])("%j shows %j", (path, name, params) => {
    const match = findRoute(routes, path);
    expect(match.definition?.name).toBe(name);
    expect(match.params).toEqual(params);
  });

  it("names every route once", () => {
    const names = routes.map((definition) => definition.name);
    expect(new Set(names).size).toBe(names.length);
  });

  it("ends with the catch-all", () => {
    expect(routes.at(-1)?.path).toBe("*");
  });
});
