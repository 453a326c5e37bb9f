import type { APIRequestContext, Page } from "@playwright/test";
import {
  demoPassword,
  demoTotpSecret,
  expect,
  expectAccessible,
  people,
  signIn,
  test,
  waitForScreen,
} from "./support/fixtures.ts";
import { totp } from "./support/totp.ts";

interface TaskAnswer {
  stepName: string;
  request: { id: string; number: string } | null;
}

/** A session token through the API, with Carla's second factor when the sign-in asks for it. */
async function tokenOf(request: APIRequestContext, login: string): Promise<string> {
  const answer = await request.post("/api/auth/login", { data: { login, password: demoPassword } });
  expect(answer.ok(), `sign-in of ${login}`).toBe(true);
  const { data } = (await answer.json()) as { data: { token?: string; mfaToken?: string } };
  if (data.token !== undefined && data.token !== "") {
    return data.token;
  }
  const verified = await request.post("/api/auth/2fa/verify", {
    data: { mfaToken: data.mfaToken, code: totp(demoTotpSecret) },
  });
  expect(verified.ok(), `second factor of ${login}`).toBe(true);
  return ((await verified.json()) as { data: { token: string } }).data.token;
}

async function openTasks(request: APIRequestContext, token: string): Promise<TaskAnswer[]> {
  const answer = await request.get("/api/tasks", { headers: { authorization: `Bearer ${token}` } });
  expect(answer.ok()).toBe(true);
  return ((await answer.json()) as { data: TaskAnswer[] }).data;
}

const isStartPost = (url: string, method: string) =>
  method === "POST" && new URL(url).pathname === "/api/requests";

function textbox(page: Page, name: string, within = page.locator("main")) {
  return within.getByRole("textbox", { name, exact: true });
}

test("a requester opens a reimbursement from the catalogue and gets its tracking number", async ({
  page,
}) => {
  await signIn(page, people.requester, "/catalogo");
  await page.getByLabel("Busca").fill("reembolso");
  const entry = page.getByRole("listitem").filter({ hasText: "Reembolso" });
  await entry.getByRole("button", { name: "Iniciar Reembolso" }).click();
  await expect(page).toHaveURL(/\/solicitacoes\/nova\/app-reembolso\?nome=Reembolso$/);
  await waitForScreen(page);
  await expect(page.getByRole("heading", { name: "Nova solicitação" })).toBeVisible();
  await expect(
    page.getByText("Preencha o formulário para abrir uma solicitação em Reembolso."),
  ).toBeVisible();

  // The required fields; the payment method and the Pix key are filled by the form's own rules, and one
  // item of R$ 80,00 keeps the receipts optional.
  await textbox(page, "Título").fill("Visita ao cliente em Campinas");
  await textbox(page, "E-mail para contato").fill("diego.solicitante@demo.varnel.dev");
  await page.getByRole("combobox", { name: "Centro de custo", exact: true }).selectOption("comercial");
  await textbox(page, "Data da despesa").fill("2026-12-28");
  await page.getByRole("button", { name: "Adicionar item" }).click();
  const item = page.locator('[data-runtime-field-id="itens"] li').first();
  await textbox(page, "Descrição", item).fill("Táxi do aeroporto");
  await textbox(page, "Valor", item).fill("80,00");
  await textbox(page, "Valor", item).blur();
  await expect(page.getByRole("combobox", { name: "Forma de pagamento", exact: true })).toHaveValue("pix");
  await expect(textbox(page, "Chave Pix")).toHaveValue("diego.solicitante@demo.varnel.dev");
  await expect(page.getByText(/^Versão \d+ do aplicativo$/)).toBeVisible();
  await expectAccessible(page);

  // Leaving now would lose the filling: the screen asks, and staying keeps it.
  await page.getByRole("button", { name: "Voltar ao catálogo" }).click();
  const leave = page.getByRole("dialog", { name: "Sair sem enviar?" });
  await expect(leave).toBeVisible();
  await leave.getByRole("button", { name: "Continuar preenchendo" }).click();
  await expect(leave).toBeHidden();
  await expect(textbox(page, "Título")).toHaveValue("Visita ao cliente em Campinas");

  const sent = page.waitForRequest((request) => isStartPost(request.url(), request.method()));
  await page.getByRole("button", { name: "Enviar solicitação" }).click();
  const request = await sent;
  expect(request.headers()["idempotency-key"]).toBeTruthy();
  const body = request.postDataJSON() as { appId: string; data: Record<string, unknown> };
  expect(body.appId).toBe("app-reembolso");
  expect(body.data["titulo"]).toBe("Visita ao cliente em Campinas");

  await expect(page.getByRole("heading", { name: "Solicitação aberta" })).toBeVisible();
  const number = page.getByRole("definition");
  await expect(number).toHaveText(/\S/);
  await expect(number).not.toHaveText("—");
  await expect(page.getByRole("button", { name: "Ver solicitação" })).toBeVisible();
  await expectAccessible(page);

  await page.getByRole("button", { name: "Abrir outra" }).click();
  await expect(page).toHaveURL(/\/catalogo$/);
});

test("a reimbursement with a receipt reaches the approver the cost centre names, once despite a lost answer", async ({
  page,
}) => {
  await signIn(page, people.requester, "/catalogo");
  await page.getByLabel("Busca").fill("reembolso");
  await page
    .getByRole("listitem")
    .filter({ hasText: "Reembolso" })
    .getByRole("button", { name: "Iniciar Reembolso" })
    .click();
  await waitForScreen(page);

  await textbox(page, "Título").fill("Viagem a Belo Horizonte");
  await textbox(page, "E-mail para contato").fill("diego.solicitante@demo.varnel.dev");
  await page.getByRole("combobox", { name: "Centro de custo", exact: true }).selectOption("financeiro");
  // The cost centres' data source names the approver, by name and by id.
  await expect(textbox(page, "Aprovador")).toHaveValue("Ana Administradora");
  await expect(textbox(page, "Código do aprovador")).toHaveValue("usr-ana");
  await textbox(page, "Data da despesa").fill("2026-12-28");

  const total = textbox(page, "Valor total");
  const items = page.locator('[data-runtime-field-id="itens"] li');
  const lines: [string, string, RegExp][] = [
    ["Passagem aérea", "420,00", /420,00/],
    ["Hotel", "310,50", /730,50/],
  ];
  for (const [index, [description, value, sum]] of lines.entries()) {
    await page.getByRole("button", { name: "Adicionar item" }).click();
    const item = items.nth(index);
    await textbox(page, "Descrição", item).fill(description);
    await textbox(page, "Valor", item).fill(value);
    await textbox(page, "Valor", item).blur();
    await expect(total).toHaveValue(sum);
  }

  // The upload is held until its progress shows, then let through.
  const receipts = page.locator('[data-runtime-field-id="comprovantes"]');
  let releaseUpload: () => void = () => undefined;
  const held = new Promise<void>((resolve) => {
    releaseUpload = resolve;
  });
  await page.route(
    (url) => url.pathname === "/api/files",
    async (route) => {
      if (route.request().method() === "POST") {
        await held;
      }
      await route.continue();
    },
  );
  await receipts.locator('input[type="file"][multiple]').setInputFiles({
    name: "passagem.pdf",
    mimeType: "application/pdf",
    buffer: Buffer.from("%PDF-1.4 passagem\n"),
  });
  await expect(receipts.getByRole("progressbar", { name: "Envio de passagem.pdf" })).toBeVisible();
  releaseUpload();
  const file = receipts.locator("[data-file-id]").filter({ hasText: "passagem.pdf" });
  await expect(file.getByText("Versão 1")).toBeVisible();

  const chooser = page.waitForEvent("filechooser");
  await file.getByRole("button", { name: "Substituir" }).click();
  await (
    await chooser
  ).setFiles({ name: "passagem.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4 nova\n") });
  await expect(file.getByText("Versão 2")).toBeVisible();

  // The first send reaches the server, but its answer is lost on the way back.
  await page.route(
    (url) => url.pathname === "/api/requests",
    async (route) => {
      await route.fetch();
      await route.abort("connectionreset");
    },
    { times: 1 },
  );
  const lost = page.waitForEvent("requestfailed", (request) => isStartPost(request.url(), request.method()));
  await page.getByRole("button", { name: "Enviar solicitação" }).click();
  await lost;
  await expect(page.getByRole("button", { name: "Enviar solicitação" })).toBeEnabled();
  await page.getByRole("button", { name: "Enviar solicitação" }).click();

  await expect(page.getByRole("heading", { name: "Solicitação aberta" })).toBeVisible();
  const number = (await page.getByRole("definition").textContent())?.trim() ?? "";
  expect(number).toMatch(/^[A-Z0-9]+-\d{4}-\d{6}$/);

  const approvals = (await openTasks(page.request, await tokenOf(page.request, people.admin))).filter(
    (task) => task.stepName === "Aprovar reembolso",
  );
  expect(approvals.map((task) => task.request?.number)).toEqual([number]);

  await signIn(page, people.admin);
  await expect(page.getByRole("region", { name: "Tarefas recentes" }).getByText(number)).toBeVisible();
  await expect(page.getByRole("link", { name: "Aprovar reembolso" })).toBeVisible();
});

test("Compras sends large totals to the board and the rest to the manager", async ({ request }) => {
  const requester = await tokenOf(request, people.requester);
  const open = async (title: string, value: number) => {
    const answer = await request.post("/api/requests", {
      headers: { authorization: `Bearer ${requester}`, "idempotency-key": `compras-${title}` },
      data: {
        appId: "app-compras",
        data: {
          titulo: title,
          quantidade: 1,
          itens: [{ rowId: "linha-1", col_descricao: title, col_valor: value }],
          valor_total: value,
        },
      },
    });
    expect(answer.status(), await answer.text()).toBe(201);
    return ((await answer.json()) as { data: { number: string } }).data.number;
  };
  const small = await open("Cadeiras", 1200);
  const large = await open("Servidores", 18000);

  const tasksOf = async (login: string) =>
    (await openTasks(request, await tokenOf(request, login))).map((task) => [
      task.stepName,
      task.request?.number,
    ]);
  expect(await tasksOf(people.executor)).toEqual([["Aprovação do gestor", small]]);
  expect(await tasksOf(people.admin)).toEqual([["Aprovação da diretoria", large]]);
});
