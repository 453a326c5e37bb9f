import type { APIRequestContext, Browser, Page } from "@playwright/test";
import {
  demoPassword,
  demoTotpSecret,
  expect,
  expectAccessible,
  openScreen,
  people,
  signIn,
  test,
  waitForScreen,
  shot,
  tokenOf,
} from "./support/fixtures.ts";
import { totp } from "./support/totp.ts";

interface Opened {
  id: string;
  number: string;
}

/** Diego's small reimbursement (no receipt needed), for the cost centre's approver. */
async function openReimbursement(request: APIRequestContext, centre: "rh" | "ti"): Promise<Opened> {
  const token = await tokenOf(request, people.requester);
  const approver =
    centre === "rh"
      ? { aprovador: "Ana Administradora", aprovador_id: "usr-ana" }
      : { aprovador: "Carla Executora", aprovador_id: "usr-carla" };
  const answer = await request.post("/api/requests", {
    headers: {
      authorization: `Bearer ${token}`,
      "Idempotency-Key": `reembolso-${centre}-${String(Date.now())}`,
    },
    data: {
      appId: "app-reembolso",
      data: {
        titulo: "Táxi até o cliente",
        email_contato: "diego.solicitante@demo.varnel.dev",
        centro_custo: centre,
        ...approver,
        data_despesa: "2026-12-20",
        itens: [{ rowId: "linha-1", col_descricao: "Táxi", col_valor: 80 }],
        forma_pagamento: "pix",
        chave_pix: "diego.solicitante@demo.varnel.dev",
      },
    },
  });
  expect(answer.status(), await answer.text()).toBe(201);
  return ((await answer.json()) as { data: Opened }).data;
}

interface TaskRecord {
  task: { status: string; version: number };
  decision: { actionId: string; user: { name: string }; signatureEvidenceId: string | null } | null;
}

async function taskRecord(request: APIRequestContext, login: string, taskId: string): Promise<TaskRecord> {
  const token = await tokenOf(request, login);
  const answer = await request.get(`/api/tasks/${taskId}`, { headers: { authorization: `Bearer ${token}` } });
  expect(answer.ok(), await answer.text()).toBe(true);
  return ((await answer.json()) as { data: TaskRecord }).data;
}

/** Opens the task of the request from the signed-in person's home; the task's id. */
async function openFromHome(page: Page, number: string): Promise<string> {
  await page.getByRole("article").filter({ hasText: number }).getByRole("link").click();
  await waitForScreen(page);
  await expect(page.getByRole("heading", { name: `Tarefa · ${number}` })).toBeVisible();
  return new URL(page.url()).pathname.split("/").pop() ?? "";
}

test("the approver ticks the checklist, signs with a password and the request ends", async ({ page }) => {
  const opened = await openReimbursement(page.request, "rh");
  await signIn(page, people.admin, "/");
  const taskId = await openFromHome(page, opened.number);
  await shot(page, "task-open");
  const approve = page.getByRole("button", { name: "Aprovar", exact: true });
  await expect(approve).toBeDisabled();
  await expect(page.getByText("Conclua os itens obrigatórios do checklist.").first()).toBeVisible();

  await page.getByRole("checkbox").first().check();
  await expect(approve).toBeEnabled();
  await approve.click();
  const confirm = page.getByRole("dialog", { name: "Confirmar ação: Aprovar" });
  await expect(
    confirm.getByText("Esta ação exige confirmação de identidade.", { exact: false }),
  ).toBeVisible();
  await confirm.getByRole("button", { name: "Confirmar ação" }).click();

  const signing = page.getByRole("dialog", { name: "Assinar: Aprovar" });
  await expect(signing.getByText("Conteúdo a assinar")).toBeVisible();
  // The approver changes none of the requester's fields: the signature covers the decision alone.
  await expect(signing.getByText("Esta ação não altera dados do formulário.")).toBeVisible();
  await shot(page, "task-signing");
  await expectAccessible(page);
  await signing.getByLabel("Senha").fill(demoPassword);
  await signing.getByRole("button", { name: "Confirmar identidade" }).click();

  await expect(page).toHaveURL(/\/tarefas$/);
  await expect(page.getByText("Tarefa executada")).toBeVisible();
  const record = await taskRecord(page.request, people.admin, taskId);
  expect(record.task.status).toBe("completed");
  expect(record.decision?.actionId).toBe("aprovar");
  expect(record.decision?.signatureEvidenceId).toBeTruthy();
});

test("Carla, who has a second factor, signs her approval with her authenticator's code", async ({ page }) => {
  const opened = await openReimbursement(page.request, "ti");
  await signIn(page, people.executor, "/");
  const taskId = await openFromHome(page, opened.number);
  await page.getByRole("checkbox").first().check();
  await page.getByRole("button", { name: "Aprovar", exact: true }).click();
  await page
    .getByRole("dialog", { name: "Confirmar ação: Aprovar" })
    .getByRole("button", { name: "Confirmar ação" })
    .click();

  const signing = page.getByRole("dialog", { name: "Assinar: Aprovar" });
  const code = signing.getByLabel("Código do segundo fator");
  await code.fill("12a34");
  await expect(code).toHaveValue("1234");
  // A code works once: the sign-in took the current one, so the next one (still accepted, as
  // authenticators drift by a step) signs.
  await code.fill(totp(demoTotpSecret, Date.now() + 30_000));
  await signing.getByRole("button", { name: "Confirmar identidade" }).click();
  await expect(page).toHaveURL(/\/tarefas$/);
  const record = await taskRecord(page.request, people.admin, taskId);
  expect(record.decision?.user.name).toBe("Carla Executora");
  expect(record.decision?.signatureEvidenceId).toBeTruthy();
});

/** Diego opens a request of an application whose start form has only these fields. */
async function openRequest(request: APIRequestContext, appId: string, data: object): Promise<Opened> {
  const token = await tokenOf(request, people.requester);
  const answer = await request.post("/api/requests", {
    headers: { authorization: `Bearer ${token}`, "Idempotency-Key": `${appId}-${String(Date.now())}` },
    data: { appId, data },
  });
  expect(answer.status(), await answer.text()).toBe(201);
  return ((await answer.json()) as { data: Opened }).data;
}

/** The person's open task of the request, once the server has made it. */
async function openTaskOf(request: APIRequestContext, login: string, number: string): Promise<string> {
  const token = await tokenOf(request, login);
  let found = "";
  await expect
    .poll(
      async () => {
        const answer = await request.get("/api/tasks", { headers: { authorization: `Bearer ${token}` } });
        const tasks = (
          (await answer.json()) as { data: { id: string; request: { number: string } | null }[] }
        ).data;
        found = tasks.find((task) => task.request?.number === number)?.id ?? "";
        return found;
      },
      { message: `${login} gets a task of ${number}`, timeout: 20_000 },
    )
    .not.toBe("");
  return found;
}

async function pageOf(
  browser: Browser,
  baseURL: string | undefined,
  login: string,
  path: string,
): Promise<Page> {
  const context = await browser.newContext(baseURL === undefined ? {} : { baseURL });
  const page = await context.newPage();
  await signIn(page, login, path);
  return page;
}

test("two managers confirm one shared triage: one completes it, the other sees who did", async ({
  page,
  browser,
  baseURL,
}) => {
  const opened = await openRequest(page.request, "app-chamados", {
    titulo: "Impressora do 3º andar",
    detalhes: "Não imprime desde ontem.",
  });
  const detailing = await openTaskOf(page.request, "elisa.monitora", opened.number);
  await signIn(page, "elisa.monitora", `/tarefas/${detailing}`);
  await page.getByRole("button", { name: "Concluir detalhamento" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Confirmar ação" }).click();
  await expect(page).toHaveURL(/\/tarefas$/);

  const triage = await openTaskOf(page.request, people.admin, opened.number);
  const ana = await pageOf(browser, baseURL, people.admin, `/tarefas/${triage}`);
  const bruno = await pageOf(browser, baseURL, people.modeller, `/tarefas/${triage}`);
  for (const manager of [ana, bruno]) {
    await expect(manager.getByText("Compartilhada")).toBeVisible();
    await manager.getByRole("button", { name: "Aprovar atendimento" }).click();
  }
  await ana.getByRole("dialog").getByRole("button", { name: "Confirmar ação" }).click();
  await expect(ana).toHaveURL(/\/tarefas$/);
  await bruno.getByRole("dialog").getByRole("button", { name: "Confirmar ação" }).click();
  await expect(bruno.getByText("Outra pessoa concluiu esta tarefa primeiro.").first()).toBeVisible();
  const card = bruno.getByRole("region", { name: "Tarefa concluída" });
  await expect(card.getByText("Ana Administradora")).toBeVisible();
  await shot(bruno, "task-completed-by-other");
  // The action panel stays, but nothing can be done on a closed task.
  await expect(bruno.getByRole("button", { name: "Aprovar atendimento" })).toBeDisabled();
});

test("a service step that keeps failing takes its error path, which gives Ana a task", async ({ page }) => {
  const opened = await openRequest(page.request, "app-cadastro", { documento: "123.456.789-09" });
  const handling = await openTaskOf(page.request, people.admin, opened.number);
  await signIn(page, people.admin, `/tarefas/${handling}`);
  await expect(page.getByRole("heading", { name: `Tarefa · ${opened.number}` })).toBeVisible();
  await expect(page.getByText("Tratar falha da consulta").first()).toBeVisible();
});

test("the triage sends a ticket back to its detailing and takes it up again when it returns", async ({
  page,
}) => {
  const opened = await openRequest(page.request, "app-chamados", { titulo: "VPN cai toda hora" });
  const detailing = await openTaskOf(page.request, "elisa.monitora", opened.number);
  await signIn(page, "elisa.monitora", `/tarefas/${detailing}`);
  await page.getByRole("button", { name: "Concluir detalhamento" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Confirmar ação" }).click();
  await expect(page).toHaveURL(/\/tarefas$/);

  const triage = await openTaskOf(page.request, people.admin, opened.number);
  await signIn(page, people.admin, `/tarefas/${triage}`);
  await page.getByRole("button", { name: "Devolver para detalhamento" }).click();
  const returning = page.getByRole("dialog", { name: "Confirmar ação: Devolver para detalhamento" });
  await expect(returning.getByText("detalhar")).toBeVisible();
  await returning.getByRole("button", { name: "Confirmar ação" }).click();
  await expect(returning.getByText("Informe a justificativa para esta ação.")).toBeVisible();
  await returning.getByLabel("Justificativa obrigatória").fill("Falta dizer em que rede acontece.");
  await returning.getByRole("button", { name: "Confirmar ação" }).click();
  await expect(page).toHaveURL(/\/tarefas$/);
  await openScreen(page, `/tarefas/${triage}`);
  await expect(page.getByText("Aguardando retorno").first()).toBeVisible();

  // Elisa details again; the triage comes back to the managers where it was.
  const again = await openTaskOf(page.request, "elisa.monitora", opened.number);
  expect(again).not.toBe(detailing);
  await signIn(page, "elisa.monitora", `/tarefas/${again}`);
  await page.getByLabel("Detalhes do problema").fill("Na rede do escritório, a cada 10 minutos.");
  await page.getByRole("button", { name: "Concluir detalhamento" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Confirmar ação" }).click();
  await expect(page).toHaveURL(/\/tarefas$/);

  expect(await openTaskOf(page.request, people.admin, opened.number)).toBe(triage);
  await signIn(page, people.admin, `/tarefas/${triage}`);
  await expect(page.getByLabel("Detalhes do problema")).toHaveValue(
    "Na rede do escritório, a cada 10 minutos.",
  );
  await page.getByRole("button", { name: "Aprovar atendimento" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Confirmar ação" }).click();
  await expect(page).toHaveURL(/\/tarefas$/);
  const record = await taskRecord(page.request, people.admin, triage);
  expect(record.task.status).toBe("completed");
  expect(record.task.version).toBeGreaterThan(2);
});
