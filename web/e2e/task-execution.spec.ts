import type { APIRequestContext, Page } from "@playwright/test";
import {
  demoPassword,
  expect,
  expectAccessible,
  people,
  signIn,
  test,
  waitForScreen,
} from "./support/fixtures.ts";

const shots = process.env["VARNEL_E2E_SHOTS"];

async function shot(page: Page, name: string): Promise<void> {
  if (shots !== undefined && shots !== "") {
    await page.screenshot({ path: `${shots}/${name}.png`, fullPage: true });
  }
}

async function tokenOf(request: APIRequestContext, login: string): Promise<string> {
  const answer = await request.post("/api/auth/login", { data: { login, password: demoPassword } });
  expect(answer.ok(), `sign-in of ${login}`).toBe(true);
  return ((await answer.json()) as { data: { token: string } }).data.token;
}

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
