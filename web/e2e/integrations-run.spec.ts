import type { APIRequestContext } from "@playwright/test";
import { expect, people, shot, signIn, test, tokenOf, waitForScreen } from "./support/fixtures.ts";

type Body = Record<string, unknown>;

async function call(
  request: APIRequestContext,
  token: string,
  method: "POST" | "PUT",
  path: string,
  data: Body,
) {
  const answer = await request.fetch(`/api${path}`, {
    method,
    data,
    headers: { authorization: `Bearer ${token}`, "Idempotency-Key": `run-${path}-${String(Date.now())}` },
  });
  expect(answer.ok(), `${method} ${path}: ${await answer.text()}`).toBe(true);
  return ((await answer.json()) as { data: { id: string } }).data;
}

const box = { w: 144, h: 72 };
const dot = { w: 48, h: 48 };
function element(id: string, type: string, name: string, x: number, config: Body = {}): Body {
  const size = type.endsWith("Event") ? dot : box;
  return { id, type, name, position: { x, y: 100 }, size, config };
}
const link = (id: string, sourceId: string, targetId: string): Body => ({ id, sourceId, targetId, order: 1 });

/**
 * A connector on the sandbox with a bearer credential, an agent on the sandbox's AI stand-in, and
 * a published application whose flow calls both before its one human step.
 */
async function publishIntegratedProcess(request: APIRequestContext): Promise<string> {
  const token = await tokenOf(request, people.admin);
  const origin = ((await (await request.get("/api/dev/sandbox")).json()) as { data: { origin: string } }).data
    .origin;
  const environment = { baseUrl: `${origin}/sandbox`, auth: { type: "bearer" } };
  const connector = await call(request, token, "POST", "/connectors", {
    name: "Cadastro externo",
    description: "",
    active: true,
    environments: { homolog: environment, production: environment },
  });
  for (const name of ["homolog", "production"]) {
    await call(request, token, "PUT", `/connectors/${connector.id}/secrets/${name}`, {
      secret: { token: "token-do-cadastro-2027" },
    });
  }
  const operation = await call(request, token, "POST", `/connectors/${connector.id}/operations`, {
    name: "Consultar cadastro",
    method: "GET",
    path: "/echo",
    query: [{ name: "documento", value: "{{inputs.documento}}" }],
    headers: [],
    bodyTemplate: "",
    timeoutMs: 5000,
    inputs: [{ name: "documento", type: "string", required: true }],
    outputs: [{ name: "consultado", type: "string", required: true, jsonPath: "$.query.documento" }],
    isWrite: false,
  });
  const provider = await call(request, token, "POST", "/ai/providers", {
    provider: "anthropic",
    name: "Fornecedor simulado",
    secret: "sandbox-anthropic-demo-key",
    models: [
      { id: "modelo-demo", label: "", enabled: true, inputPricePer1k: 0.001, outputPricePer1k: 0.002 },
    ],
    active: true,
  });
  const agent = await call(request, token, "POST", "/agents", {
    name: "Classificador de cadastro",
    instructions: "Classifique o cadastro consultado.",
    providerId: provider.id,
    model: "modelo-demo",
    inputs: [{ name: "documento", type: "text", from: "documento" }],
    outputSchema: {
      type: "object",
      properties: { categoria: { type: "string" } },
      required: ["categoria"],
      additionalProperties: false,
    },
    onFailure: { retries: 0, then: "fail" },
    limits: { maxTokensPerRun: 0, periodTokens: 0, periodCost: 0, onExceed: "fail" },
    active: true,
  });

  const application = await call(request, token, "POST", "/applications", {
    code: `consulta-${String(Date.now())}`,
    name: "Consulta integrada",
    description: "",
    categoryId: "cat-demo-pessoas",
    maintainerUserIds: ["usr-ana"],
  });
  const version = await call(request, token, "POST", `/applications/${application.id}/versions`, {});
  await call(request, token, "PUT", `/app-versions/${version.id}/form`, {
    revision: 0,
    groups: [],
    fields: [
      { id: "documento", type: "text", label: "Documento", order: 1, validations: { required: true } },
      { id: "consultado", type: "text", label: "Documento consultado", order: 2 },
      { id: "categoria", type: "text", label: "Categoria sugerida", order: 3 },
    ],
  });
  await call(request, token, "PUT", `/app-versions/${version.id}/flow`, {
    revision: 0,
    elements: [
      element("inicio", "startEvent", "Início", 40),
      element("consultar", "serviceTask", "Consultar cadastro", 140, {
        connectorId: connector.id,
        operationId: operation.id,
        inputMapping: { documento: "documento" },
        outputMapping: { consultado: "consultado" },
      }),
      element("classificar", "agent", "Classificar cadastro", 340, {
        agentId: agent.id,
        inputMapping: { documento: "documento" },
        outputMapping: { categoria: "categoria" },
      }),
      element("conferir", "humanTask", "Conferir cadastro", 540, {
        assigneeType: "user",
        assignee: "usr-ana",
        actions: [{ id: "concluir", type: "complete", label: "Concluir" }],
      }),
      element("fim", "endEvent", "Fim", 740, { scope: "process" }),
    ],
    connections: [
      link("c1", "inicio", "consultar"),
      link("c2", "consultar", "classificar"),
      link("c3", "classificar", "conferir"),
      link("c4", "conferir", "fim"),
    ],
  });
  await call(request, token, "POST", `/app-versions/${version.id}/publish`, { audiences: [{ type: "all" }] });
  return application.id;
}

test("a published flow calls its connector and its agent, and the request goes on to its person", async ({
  page,
}) => {
  test.setTimeout(60_000);
  const appId = await publishIntegratedProcess(page.request);
  const token = await tokenOf(page.request, people.admin);
  const opened = (await call(page.request, token, "POST", "/requests", {
    appId,
    data: { documento: "123.456.789-00" },
  })) as unknown as { id: string; number: string };

  // The server's worker runs both steps; the request then waits on Ana's task.
  let taskId = "";
  await expect
    .poll(
      async () => {
        const answer = await page.request.get("/api/tasks", {
          headers: { authorization: `Bearer ${token}` },
        });
        const tasks = ((await answer.json()) as { data: { id: string; request: { id: string } }[] }).data;
        taskId = tasks.find((task) => task.request.id === opened.id)?.id ?? "";
        return taskId;
      },
      { timeout: 15_000 },
    )
    .not.toBe("");

  await signIn(page, people.admin, `/tarefas/${taskId}`);
  await waitForScreen(page);
  await expect(page.getByRole("heading", { name: `Tarefa · ${opened.number}` })).toBeVisible();
  await expect(page.getByLabel("Documento consultado")).toHaveValue("123.456.789-00");
  await expect(page.getByLabel("Categoria sugerida")).toHaveValue("simulado");
  await shot(page, "integrations-run-task");

  // The call is in the connector's history with its credential masked.
  const history = await page.request.get(`/api/connector-executions?page=1&operationId=`, {
    headers: { authorization: `Bearer ${token}` },
  });
  const runs = (
    (await history.json()) as { data: { requestId?: string; status: string; request: unknown }[] }
  ).data;
  const run = runs.find((entry) => entry.requestId === opened.id);
  expect(run?.status).toBe("success");
  expect(JSON.stringify(run?.request)).not.toContain("token-do-cadastro-2027");
});
