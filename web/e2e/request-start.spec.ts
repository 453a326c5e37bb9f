import { expect, expectAccessible, people, signIn, test, waitForScreen } from "./support/fixtures.ts";

test("a requester opens a reimbursement from the catalogue and gets its tracking number", async ({
  page,
}) => {
  await signIn(page, people.requester, "/catalogo");
  const textbox = (name: string, within = page.locator("main")) =>
    within.getByRole("textbox", { name, exact: true });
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
  await textbox("Título").fill("Visita ao cliente em Campinas");
  await textbox("E-mail para contato").fill("diego.solicitante@demo.varnel.dev");
  await page.getByRole("combobox", { name: "Centro de custo", exact: true }).selectOption("comercial");
  await textbox("Data da despesa").fill("2026-12-28");
  await page.getByRole("button", { name: "Adicionar item" }).click();
  const item = page.locator('[data-runtime-field-id="itens"] li').first();
  await textbox("Descrição", item).fill("Táxi do aeroporto");
  await textbox("Valor", item).fill("80,00");
  await textbox("Valor", item).blur();
  await expect(page.getByRole("combobox", { name: "Forma de pagamento", exact: true })).toHaveValue("pix");
  await expect(textbox("Chave Pix")).toHaveValue("diego.solicitante@demo.varnel.dev");
  await expect(page.getByText(/^Versão \d+ do aplicativo$/)).toBeVisible();
  await expectAccessible(page);

  // Leaving now would lose the filling: the screen asks, and staying keeps it.
  await page.getByRole("button", { name: "Voltar ao catálogo" }).click();
  const leave = page.getByRole("dialog", { name: "Sair sem enviar?" });
  await expect(leave).toBeVisible();
  await leave.getByRole("button", { name: "Continuar preenchendo" }).click();
  await expect(leave).toBeHidden();
  await expect(textbox("Título")).toHaveValue("Visita ao cliente em Campinas");

  const sent = page.waitForRequest(
    (request) => request.method() === "POST" && new URL(request.url()).pathname === "/api/requests",
  );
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
