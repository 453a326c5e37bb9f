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

test("a new calendar is created with its working days and holidays in one save", async ({ page }) => {
  test.setTimeout(60_000);
  await signIn(page, people.admin, "/calendarios");

  await page.getByRole("searchbox", { name: "Busca" }).fill("Plantão");
  await expect(page.getByText("Nenhum calendário corresponde aos filtros informados.")).toBeVisible();

  await page.getByRole("button", { name: "Novo calendário" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Novo calendário" });
  await dialog.getByRole("textbox", { name: /^Nome/ }).fill("Plantão");
  await dialog.getByRole("combobox", { name: /^Fuso horário/ }).selectOption("America/Manaus");
  const saturday = dialog.getByTestId("workday").filter({ hasText: "Sábado" });
  await saturday.getByRole("checkbox", { name: "Sábado" }).check();
  await saturday.getByLabel(/^Fim/).fill("12:00");
  await saturday.getByRole("button", { name: "Adicionar período" }).click();
  // 13:00–17:00 is added; an overlap with the morning is refused before anything is sent.
  await saturday
    .getByLabel(/^Início/)
    .nth(1)
    .fill("11:00");
  await dialog.getByRole("button", { name: "Adicionar feriado" }).click();
  const holiday = dialog.getByTestId("holiday").first();
  await holiday.getByLabel(/^Data/).fill("2027-12-25");
  await holiday.getByRole("textbox", { name: /^Descrição/ }).fill("Natal");
  await dialog.getByRole("button", { name: "Criar calendário" }).click();
  await expect(saturday.getByText("O período sobrepõe outro período do mesmo dia.")).toBeVisible();

  await saturday
    .getByLabel(/^Início/)
    .nth(1)
    .fill("13:00");
  await dialog.getByRole("button", { name: "Criar calendário" }).click();
  await expect(page.getByText("Calendário criado", { exact: true })).toBeVisible();
  await expect(dialog).toBeHidden();

  const card = page
    .getByRole("listitem")
    .filter({ has: page.getByRole("heading", { name: "Plantão", exact: true }) });
  await expect(card.getByText("Sáb · 09:00–12:00, 13:00–17:00")).toBeVisible();
  await expect(card.getByText("America/Manaus")).toBeVisible();
  await expect(card.getByText("Padrão", { exact: true })).toHaveCount(0);

  await card.getByRole("button", { name: "Editar" }).click();
  const editing = page.getByRole("dialog", { name: "Editar calendário" });
  await expect(editing.getByTestId("holiday")).toHaveCount(1);
  await expect(editing.getByTestId("holiday").getByRole("textbox", { name: /^Descrição/ })).toHaveValue(
    "Natal",
  );
  await editing.getByRole("button", { name: "Cancelar" }).click();

  // Another calendar than the default one can be deactivated and activated again.
  await card.getByRole("button", { name: "Desativar" }).click();
  await page
    .getByRole("dialog", { name: "Desativar calendário" })
    .getByRole("button", { name: "Desativar" })
    .click();
  await expect(page.getByText("Calendário desativado", { exact: true })).toBeVisible();
  await expect(card.getByText("Inativo", { exact: true })).toBeVisible();
  await card.getByRole("button", { name: "Ativar" }).click();
  const activate = page.getByRole("dialog", { name: "Ativar calendário" });
  await expect(activate).toContainText("Ativar o calendário “Plantão”?");
  await activate.getByRole("button", { name: "Ativar" }).click();
  await expect(page.getByText("Calendário ativado", { exact: true })).toBeVisible();
  await expect(card.getByText("Ativo", { exact: true })).toBeVisible();
});

test("a person without the admin operation is shown the access-denied screen", async ({ page }) => {
  await signIn(page, people.executor, "/calendarios");
  await expect(page).toHaveURL(/\/acesso-negado/);
});
