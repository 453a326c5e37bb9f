import { expect, expectAccessible, people, shot, signIn, test } from "./support/fixtures.ts";

test("an administrator creates a connector to the sandbox with a bearer credential and tests its echo", async ({
  page,
  request,
}) => {
  test.setTimeout(60_000);
  const sandbox = await request.get("/api/dev/sandbox");
  expect(sandbox.ok(), "the development sandbox runs").toBe(true);
  const origin = ((await sandbox.json()) as { data: { origin: string } }).data.origin;
  const token = "token-de-teste-e2e-7890";

  await signIn(page, people.admin, "/integracoes/conectores");
  await expect(page.getByRole("heading", { name: "Conectores", exact: true })).toBeVisible();
  await expect(page.getByText("Nenhum conector encontrado", { exact: true })).toBeVisible();
  await page.getByRole("button", { name: "Novo conector" }).first().click();

  const editor = page.getByRole("dialog", { name: "Novo conector" });
  await editor.getByRole("textbox", { name: /^Nome/ }).first().fill("Eco do sandbox");
  await editor.getByRole("textbox", { name: /URL base — Homologação/ }).fill(`${origin}/sandbox`);
  await editor.getByRole("textbox", { name: /URL base — Produção/ }).fill(`${origin}/sandbox`);
  await editor.getByRole("textbox", { name: "Nome da operação" }).fill("Eco");
  await editor.getByRole("textbox", { name: "Caminho relativo" }).fill("/echo");

  await editor.getByRole("tab", { name: "Autenticação" }).click();
  const homolog = editor.getByTestId("auth-homolog");
  await homolog.getByRole("combobox", { name: "Tipo de autenticação" }).selectOption("bearer");
  await homolog.getByLabel("Token").fill(token);

  await editor.getByRole("tab", { name: "Parâmetros" }).click();
  await editor.getByRole("button", { name: "Adicionar saída" }).click();
  await editor.getByRole("textbox", { name: "Nome da saída" }).fill("metodo");
  await editor.getByRole("textbox", { name: "JSONPath" }).fill("$.method");
  await expectAccessible(page);
  await shot(page, "connectors-editor");
  await editor.getByRole("button", { name: "Salvar alterações" }).click();
  await expect(editor).toBeHidden();
  await expect(page.getByText("Conector e operação salvos")).toBeVisible();

  const card = page.getByTestId("connector-card").filter({ hasText: "Eco" });
  await expect(card).toContainText("Bearer token · ••••7890");
  await expect(card).toContainText("1 nesta página");
  await shot(page, "connectors-list");

  await card.getByRole("button", { name: "Testar" }).click();
  const tester = page.getByRole("dialog", { name: "Testar operação" });
  await tester.getByRole("button", { name: "Executar teste" }).click();
  const result = tester.getByTestId("test-result");
  await expect(result).toContainText("Resultado: success");
  await expect(result).toContainText("HTTP: 200");
  await expect(result).toContainText('"metodo": "GET"');
  await expect(result).toContainText("[MASKED]");
  await expect(result).not.toContainText(token);
  await expectAccessible(page);
  await shot(page, "connectors-test");
  await tester.getByRole("button", { name: "Fechar", exact: true }).last().click();
  await expect(card).toContainText("success · Homologação");
});
