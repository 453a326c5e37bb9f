import { expect, expectAccessible, people, signIn, test } from "./support/fixtures.ts";

const shots = process.env["VARNEL_E2E_SHOTS"];

test("an administrator creates a key, sees its secret once, uses it on the public API and revokes it", async ({
  page,
  request,
}) => {
  test.setTimeout(60_000);
  await signIn(page, people.admin, "/integracoes/credenciais");
  await expect(page.getByRole("heading", { name: "Credenciais de API", exact: true })).toBeVisible();
  await expect(page.getByText("Nenhuma credencial criada", { exact: true })).toBeVisible();
  await expect(page.getByTestId("example-request")).toContainText("/api/v1/requests");
  await expect(page.getByRole("link", { name: "Abrir documentação" })).toHaveAttribute(
    "href",
    /\/api\/v1\/docs$/,
  );
  await expectAccessible(page);
  if (shots !== undefined)
    await page.screenshot({ path: `${shots}/api-credentials-empty.png`, fullPage: true });

  await page.getByRole("button", { name: "Criar credencial" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Criar credencial de API" });
  await dialog.getByRole("button", { name: "Criar credencial" }).click();
  await expect(dialog.getByText("Informe o nome da credencial.")).toBeVisible();
  await expect(dialog.getByText("Selecione ao menos um escopo.", { exact: true })).toBeVisible();
  await dialog.getByRole("textbox", { name: /^Nome/ }).fill("ERP Financeiro");
  await dialog.getByRole("checkbox", { name: /Ler solicitações/ }).check();
  await expectAccessible(page);
  if (shots !== undefined) await page.screenshot({ path: `${shots}/api-credentials-create.png` });
  await dialog.getByRole("button", { name: "Criar credencial" }).click();

  const secretView = page.getByRole("dialog", { name: "Segredo da credencial" });
  await expect(secretView.getByText("Guarde este segredo agora")).toBeVisible();
  const secret = await secretView.getByRole("textbox", { name: "Segredo da credencial" }).inputValue();
  expect(secret).toMatch(/^[A-Za-z0-9_-]{43}$/);
  // Nothing but the acknowledgement closes it.
  await page.keyboard.press("Escape");
  await expect(secretView).toBeVisible();
  await expectAccessible(page);
  if (shots !== undefined) await page.screenshot({ path: `${shots}/api-credentials-secret.png` });

  const card = page
    .getByRole("listitem")
    .filter({ has: page.getByRole("heading", { name: "ERP Financeiro", exact: true }) });
  await secretView.getByRole("button", { name: "Já guardei o segredo" }).click();
  await expect(secretView).toBeHidden();
  await expect(card.getByText("Ativa", { exact: true })).toBeVisible();
  const prefix = (await card.locator("dd.font-mono").first().textContent())?.trim() ?? "";
  expect(prefix).toMatch(/^[a-z2-7]{8}$/);
  expect(await page.content()).not.toContain(secret);
  if (shots !== undefined)
    await page.screenshot({ path: `${shots}/api-credentials-list.png`, fullPage: true });

  const key = { Authorization: `Bearer vbpms_${prefix}.${secret}` };
  const listed = await request.get("/api/v1/requests", { headers: key });
  expect(listed.status()).toBe(200);
  expect(((await listed.json()) as { data: unknown[] }).data).toBeInstanceOf(Array);
  const privateCall = await request.post("/api/requests", {
    headers: key,
    data: { appId: "app-chamados", data: { titulo: "Pela chave" } },
  });
  expect(privateCall.status()).toBe(401);

  // The details show what is kept, never the secret.
  await card.getByRole("button", { name: "Detalhes" }).click();
  const details = page.getByRole("dialog", { name: "Detalhes da credencial" });
  await expect(details).toContainText("requests:read");
  await expect(details).not.toContainText(secret);
  if (shots !== undefined) await page.screenshot({ path: `${shots}/api-credentials-details.png` });
  await details.getByRole("button", { name: "Fechar", exact: true }).last().click();
  await expect(details).toBeHidden();

  await card.getByRole("button", { name: "Revogar" }).click();
  const confirm = page.getByRole("dialog", { name: "Revogar credencial de API" });
  await expect(confirm).toContainText("Confirma a revogação de ERP Financeiro?");
  if (shots !== undefined) await page.screenshot({ path: `${shots}/api-credentials-revoke.png` });
  await confirm.getByRole("button", { name: "Revogar credencial" }).click();
  await expect(confirm).toBeHidden();
  await expect(card.getByText("Revogada", { exact: true })).toBeVisible();
  await expect(card.getByRole("button", { name: "Revogar" })).toHaveCount(0);
  expect((await request.get("/api/v1/requests", { headers: key })).status()).toBe(401);
});
