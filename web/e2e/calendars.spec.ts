import { expect, expectAccessible, openScreen, people, signIn, test } from "./support/fixtures.ts";

const shots = process.env["VARNEL_E2E_SHOTS"];

test("an administrator adds a holiday to the default calendar, and the default one cannot be deactivated", async ({
  page,
}) => {
  test.setTimeout(60_000);
  await signIn(page, people.admin, "/calendarios");
  await expect(page.getByRole("heading", { name: "Calendários", exact: true })).toBeVisible();

  const card = page
    .getByRole("listitem")
    .filter({ has: page.getByRole("heading", { name: "Comercial", exact: true }) });
  await expect(card.getByText("Padrão", { exact: true })).toBeVisible();
  await expect(card.getByText("Ativo", { exact: true })).toBeVisible();
  await expect(card.getByText("Seg–Sex · 09:00–12:00, 13:00–18:00")).toBeVisible();
  await expect(card.getByText("America/Sao Paulo")).toBeVisible();
  await expectAccessible(page);
  if (shots !== undefined) await page.screenshot({ path: `${shots}/calendars-list.png`, fullPage: true });

  await card.getByRole("button", { name: "Editar" }).click();
  const dialog = page.getByRole("dialog", { name: "Editar calendário" });
  await expect(
    dialog.getByText("As alterações valem para as próximas tarefas.", { exact: false }),
  ).toBeVisible();
  const holidays = dialog.getByTestId("holiday");
  await expect(holidays).toHaveCount(10);
  if (shots !== undefined) await page.screenshot({ path: `${shots}/calendars-dialog-top.png` });
  await expect(holidays.nth(9).getByRole("textbox", { name: /^Descrição/ })).toHaveValue("Natal");

  // A one-off Christmas clashes with the recurring one, on the dialog's own check.
  await dialog.getByRole("button", { name: "Adicionar feriado" }).click();
  const added = holidays.nth(10);
  await added.getByLabel(/^Data/).fill("2028-12-25");
  await added.getByRole("textbox", { name: /^Descrição/ }).fill("Natal de 2028");
  await dialog.getByRole("button", { name: "Salvar alterações" }).click();
  await expect(dialog.getByRole("alert")).toHaveText("Confira os campos destacados.");
  await expect(added.getByText("Já existe um feriado nesta data do calendário.")).toBeVisible();
  await expectAccessible(page);
  if (shots !== undefined) await page.screenshot({ path: `${shots}/calendars-dialog.png`, fullPage: true });

  await added.getByLabel(/^Data/).fill("2027-07-09");
  await added.getByRole("textbox", { name: /^Descrição/ }).fill("Revolução Constitucionalista");
  await added.getByRole("checkbox", { name: "Repetir todos os anos" }).check();
  await dialog.getByRole("button", { name: "Salvar alterações" }).click();
  await expect(page.getByText("Calendário atualizado", { exact: true })).toBeVisible();
  await expect(dialog).toBeHidden();

  // Read again from the server, on a fresh load of the screen.
  await openScreen(page, "/calendarios");
  await card.getByRole("button", { name: "Editar" }).click();
  await expect(holidays).toHaveCount(11);
  const saved = holidays.nth(10);
  await expect(saved.getByRole("textbox", { name: /^Descrição/ })).toHaveValue(
    "Revolução Constitucionalista",
  );
  await expect(saved.getByLabel(/^Data/)).toHaveValue("2027-07-09");
  await expect(saved.getByRole("checkbox", { name: "Repetir todos os anos" })).toBeChecked();
  await dialog.getByRole("button", { name: "Cancelar" }).click();
  await expect(dialog).toBeHidden();

  // The default calendar refuses to be deactivated; the question stays open with the reason.
  await card.getByRole("button", { name: "Desativar" }).click();
  const confirm = page.getByRole("dialog", { name: "Desativar calendário" });
  await expect(confirm).toContainText("Desativar o calendário “Comercial”?");
  await confirm.getByRole("button", { name: "Desativar" }).click();
  await expect(confirm.getByRole("alert")).toHaveText(
    "Este é o calendário padrão da organização e não pode ser desativado.",
  );
  await expectAccessible(page);
  await confirm.getByRole("button", { name: "Cancelar" }).click();
  await expect(confirm).toBeHidden();
  await expect(card.getByText("Ativo", { exact: true })).toBeVisible();
});

test("a person without the admin operation is shown the access-denied screen", async ({ page }) => {
  await signIn(page, people.executor, "/calendarios");
  await expect(page).toHaveURL(/\/acesso-negado/);
});
