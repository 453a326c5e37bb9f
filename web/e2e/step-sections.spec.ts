import type { APIRequestContext, Page } from "@playwright/test";
import { expect, expectAccessible, people, shot, signIn, test, tokenOf } from "./support/fixtures.ts";

const draftFlow = "/aplicativos/app-compras/versoes/ver-compras-2/fluxo";

async function post(request: APIRequestContext, token: string, path: string, data: unknown): Promise<string> {
  const answer = await request.post(`/api${path}`, { data, headers: { Authorization: `Bearer ${token}` } });
  expect(answer.ok(), `POST ${path}: ${await answer.text()}`).toBe(true);
  return ((await answer.json()) as { data: { id: string } }).data.id;
}

/** A connector to the sandbox with a verified write operation, and an agent on a sandbox provider. */
async function seedIntegrations(request: APIRequestContext): Promise<void> {
  const token = await tokenOf(request, people.admin);
  const sandbox = await request.get("/api/dev/sandbox");
  const origin = ((await sandbox.json()) as { data: { origin: string } }).data.origin;
  const environment = { baseUrl: `${origin}/sandbox`, auth: { type: "none" } };
  const connector = await post(request, token, "/connectors", {
    name: "ERP de compras",
    description: "",
    active: true,
    environments: { homolog: environment, production: environment },
  });
  const operation = {
    query: [],
    headers: [],
    bodyTemplate: "",
    timeoutMs: 8000,
  };
  const check = await post(request, token, `/connectors/${connector}/operations`, {
    ...operation,
    name: "Consultar pedido",
    method: "GET",
    path: "/echo",
    inputs: [],
    outputs: [{ name: "exists", type: "boolean", required: true, jsonPath: "$.exists" }],
    isWrite: false,
  });
  await post(request, token, `/connectors/${connector}/operations`, {
    ...operation,
    name: "Criar pedido",
    method: "POST",
    path: "/echo",
    inputs: [
      { name: "titulo", type: "string", required: true },
      { name: "valor", type: "integer", required: true },
    ],
    outputs: [
      { name: "id", type: "string", required: true, jsonPath: "$.id" },
      { name: "numero", type: "string", required: false, jsonPath: "$.numero" },
    ],
    isWrite: true,
    verifyOperationId: check,
  });
  const provider = await post(request, token, "/ai/providers", {
    provider: "openai",
    name: "OpenAI (sandbox)",
    secret: "sandbox-openai-demo-key",
    models: [{ id: "gpt-4o-mini", label: "", enabled: true, inputPricePer1k: 0, outputPricePer1k: 0 }],
    active: true,
  });
  await post(request, token, "/agents", {
    name: "Triagem de pedidos",
    instructions: "Classifique o pedido.",
    providerId: provider,
    model: "gpt-4o-mini",
    inputs: [{ name: "pedido", type: "text", from: "titulo" }],
    outputSchema: {
      type: "object",
      properties: { categoria: { type: "string" }, urgente: { type: "boolean" } },
      required: ["categoria"],
      additionalProperties: false,
    },
    onFailure: { retries: 0, then: "fail" },
    limits: { maxTokensPerRun: 0, periodTokens: 0, periodCost: 0, onExceed: "fail" },
    active: true,
  });
}

async function openEditor(page: Page): Promise<void> {
  await signIn(page, people.admin, draftFlow);
  await expect(page.getByRole("heading", { name: "Editor de processos" })).toBeVisible();
}

test("a service step binds a connector's operation and an agent step maps its agent", async ({
  page,
  request,
}) => {
  test.setTimeout(60_000);
  await seedIntegrations(request);
  await page.setViewportSize({ width: 1440, height: 1100 });
  await openEditor(page);

  await page.locator('[data-element="servico_erp"]').click();
  const service = page.getByRole("region", { name: "Configuração do serviço" }).first();
  await service.getByLabel("Buscar conector no servidor").fill("ERP");
  const connector = service.getByLabel("Conector ativo").locator("option", { hasText: "ERP de compras · " });
  await expect(connector).toHaveCount(1);
  await service.getByLabel("Conector ativo").selectOption((await connector.getAttribute("value")) ?? "");
  await service
    .getByLabel("Operação", { exact: true })
    .selectOption({ label: "POST · Criar pedido (/echo)" });
  await expect(service.getByText("Criar pedido · POST /echo")).toBeVisible();
  await expect(service.getByText(/Parâmetros obrigatórios sem origem: titulo, valor\./)).toBeVisible();

  await service.getByLabel("Origem de titulo").selectOption({ label: "Identificador do campo" });
  await service.getByLabel("Identificador do campo").fill("data.titulo");
  await expect(service.getByText(/use “titulo”\. O vínculo não foi salvo\./)).toBeVisible();
  await service.getByLabel("Identificador do campo").fill("titulo");
  await expect(service.getByText(/Parâmetros obrigatórios sem origem: valor\./)).toBeVisible();
  await expectAccessible(page);
  await shot(page, "step-service");

  await page
    .getByRole("list", { name: "Elementos disponíveis" })
    .getByRole("button", { name: /^Agente de IA/ })
    .click();
  const agent = page.getByRole("region", { name: "Agente de IA" }).first();
  await agent.getByLabel("Agente executado").selectOption({ label: "Triagem de pedidos" });
  await expect(agent.getByLabel("pedido", { exact: true })).toHaveAttribute("placeholder", "titulo");
  await agent.getByLabel("pedido", { exact: true }).fill("titulo");
  await expect(agent.getByLabel("Campo de destino no fluxo")).toHaveCount(2);
  await expectAccessible(page);
  await shot(page, "step-agent");
});

test("without the integrations grant the service step says so and keeps the stored connector", async ({
  page,
}) => {
  await signIn(page, people.modeller, draftFlow);
  await expect(page.getByRole("heading", { name: "Editor de processos" })).toBeVisible();
  await page.locator('[data-element="servico_erp"]').click();
  const service = page.getByRole("region", { name: "Configuração do serviço" }).first();
  await expect(
    service.getByText("Você não tem permissão de integrações para selecionar conectores.").first(),
  ).toBeVisible();
  await expect(service.getByLabel("Conector ativo")).toHaveValue("con-erp");
  await expect(service.getByLabel("Operação", { exact: true })).toHaveValue("criar_pedido");
});
