import type { APIRequestContext } from "@playwright/test";
import {
  expect,
  expectAccessible,
  people,
  signIn,
  test,
  waitForScreen,
  shot,
  tokenOf,
} from "./support/fixtures.ts";

interface Opened {
  id: string;
  number: string;
}

/** Diego's small reimbursement; the cost centre decides who approves it: Carla for "ti", Ana for "rh". */
async function openReimbursement(request: APIRequestContext, centre: "rh" | "ti"): Promise<Opened> {
  const token = await tokenOf(request, people.requester);
  const approver =
    centre === "rh"
      ? { aprovador: "Ana Administradora", aprovador_id: "usr-ana" }
      : { aprovador: "Carla Executora", aprovador_id: "usr-carla" };
  const answer = await request.post("/api/requests", {
    headers: {
      authorization: `Bearer ${token}`,
      "Idempotency-Key": `reembolso-${centre}-${String(Date.now())}-${String(Math.random())}`,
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

interface Listed {
  event: string;
  title: string;
  body: string;
  link: { type: string; id: string } | null;
}

async function notificationsOf(request: APIRequestContext, token: string): Promise<Listed[]> {
  const answer = await request.get("/api/notifications", {
    headers: { authorization: `Bearer ${token}` },
    params: { page: 1 },
  });
  expect(answer.ok(), await answer.text()).toBe(true);
  return ((await answer.json()) as { data: Listed[] }).data;
}

/** The open task of the request held by the owner of `token`, once the server has made it. */
async function taskOf(request: APIRequestContext, token: string, number: string): Promise<string> {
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
      { message: `a task of ${number}`, timeout: 20_000 },
    )
    .not.toBe("");
  return found;
}

function about(taskId: string): (item: Listed) => boolean {
  return (item) => item.link?.type === "task" && item.link.id === taskId;
}

/** Waits until the owner of `token` has a notification about the task. */
async function waitForNotice(request: APIRequestContext, token: string, taskId: string): Promise<Listed> {
  let found: Listed | undefined;
  await expect
    .poll(
      async () => {
        found = (await notificationsOf(request, token)).find(about(taskId));
        return found !== undefined;
      },
      { timeout: 20_000, message: `a notification about task ${taskId}` },
    )
    .toBe(true);
  if (found === undefined) throw new Error("unreachable");
  return found;
}

test("Carla sees the task Diego's request gave her under the bell, and opening it marks it read", async ({
  page,
}) => {
  const opened = await openReimbursement(page.request, "ti");
  const carla = await signIn(page, people.executor, "/");
  const taskId = await taskOf(page.request, carla.token, opened.number);
  const notice = await waitForNotice(page.request, carla.token, taskId);
  expect(notice.event).toBe("task.assigned");
  // A second one stays unread until "Marcar todas como lidas".
  const second = await openReimbursement(page.request, "ti");
  await waitForNotice(page.request, carla.token, await taskOf(page.request, carla.token, second.number));

  // A fresh load counts at once.
  await page.reload();
  await waitForScreen(page);
  const bell = page.getByRole("button", { name: /^Notificações, \d+ não lidas$/ });
  await expect(bell).toBeVisible();
  await bell.click();

  const panel = page.getByRole("dialog", { name: "Notificações recentes" });
  const card = panel
    .getByRole("article")
    .filter({ hasText: notice.title })
    .filter({ hasText: notice.body })
    .first();
  await expect(card.getByText("Tarefa atribuída", { exact: true })).toBeVisible();
  await expect(card.getByText("Não lida")).toBeVisible();
  await shot(page, "notifications-panel");
  await expectAccessible(page);

  await card.getByRole("button", { name: "Abrir" }).click();
  await expect(panel).toBeHidden();
  await expect(page).toHaveURL(new RegExp(`/tarefas/${taskId}$`));
  await waitForScreen(page);
  await expect(page.getByRole("heading", { name: `Tarefa · ${opened.number}` })).toBeVisible();

  // Read now, in the centre too, reached from the panel's footer.
  await page.getByRole("button", { name: /^Notificações/ }).click();
  await panel.getByRole("button", { name: "Ver todas as notificações" }).click();
  await expect(panel).toBeHidden();
  await expect(page).toHaveURL(/\/notificacoes$/);
  await waitForScreen(page);
  await expect(page.getByRole("heading", { name: "Central de notificações" })).toBeVisible();
  const listed = page
    .getByRole("list", { name: "Notificações" })
    .getByRole("article")
    .filter({ hasText: notice.title })
    .filter({ hasText: notice.body });
  await expect(listed.getByText("Lida", { exact: true })).toBeVisible();
  await shot(page, "notifications-centre");
  await expectAccessible(page);

  // Only unread ones: this one is gone.
  await page.getByLabel("Leitura").selectOption({ label: "Não lidas" });
  await expect(listed).toHaveCount(0);

  // The rest at once: the unread-only list empties and the bell has nothing left to count.
  await page.getByRole("button", { name: "Marcar todas como lidas" }).click();
  await expect(page.getByText("Nenhuma notificação encontrada")).toBeVisible();
  await expect(page.getByRole("button", { name: "Notificações", exact: true })).toBeVisible();
  await expect(page.getByRole("button", { name: "Marcar todas como lidas" })).toBeHidden();
  const left = await page.request.get("/api/notifications/unread-count", {
    headers: { authorization: `Bearer ${carla.token}` },
  });
  expect(((await left.json()) as { data: { count: number } }).data.count).toBe(0);
});

test("with the in-system channel of assignments off, Carla's next assignment leaves no notice", async ({
  page,
}) => {
  const carla = await signIn(page, people.executor, "/conta/notificacoes");
  await expect(page.getByRole("heading", { name: "Preferências de notificações" })).toBeVisible();

  const overdue = page.getByRole("article").filter({ hasText: "Prazo vencido" });
  await expect(overdue.getByText("Obrigatória · bloqueada")).toBeVisible();
  await expect(
    overdue.getByRole("button", { name: "Prazo vencido: canais bloqueados por obrigatoriedade" }),
  ).toBeDisabled();

  const assigned = page.getByRole("article").filter({ hasText: "Tarefa atribuída" });
  await assigned.getByRole("button", { name: "Editar canais de Tarefa atribuída" }).click();
  const dialog = page.getByRole("dialog", { name: "Preferências · Tarefa atribuída" });
  const inApp = dialog.getByRole("checkbox", { name: "Dentro do sistema" });
  await expect(inApp).toBeChecked();
  await inApp.uncheck();
  await shot(page, "notification-preferences-dialog");
  await dialog.getByRole("button", { name: "Salvar preferências" }).click();
  await expect(dialog).toBeHidden();
  await expect(assigned.getByText("No sistema desativado")).toBeVisible();
  await shot(page, "notification-preferences");
  await expectAccessible(page);

  // Carla's request first, then Ana's: once Ana's notice is there, the sweep has passed Carla's assignment.
  const forCarla = await openReimbursement(page.request, "ti");
  const forAna = await openReimbursement(page.request, "rh");
  const ana = await tokenOf(page.request, people.admin);
  await waitForNotice(page.request, ana, await taskOf(page.request, ana, forAna.number));
  const carlasTask = await taskOf(page.request, carla.token, forCarla.number);
  const carlas = await notificationsOf(page.request, carla.token);
  expect(carlas.filter(about(carlasTask))).toEqual([]);

  await page.getByRole("button", { name: /^Notificações/ }).click();
  const panel = page.getByRole("dialog", { name: "Notificações recentes" });
  await expect(panel.getByText("Carregando notificações…")).toBeHidden();
  // The panel shows what the server lists, and so nothing about that task either.
  await expect(panel.getByRole("article")).toHaveCount(carlas.length);
  await shot(page, "notifications-panel-after");
  await panel.getByRole("button", { name: "Fechar notificações" }).click();
  await expect(panel).toBeHidden();
});
