import type { Page } from "@playwright/test";
import { expect, expectAccessible, people, signIn, test } from "./support/fixtures.ts";

function cardNamed(page: Page, name: string) {
  return page.getByRole("listitem").filter({ has: page.getByRole("heading", { name, exact: true }) });
}

test("a category is created and edited through its dialog, which holds still while the save runs", async ({
  page,
}) => {
  await signIn(page, people.admin, "/categorias");
  await page.getByRole("button", { name: "Nova categoria" }).first().click();
  const creation = page.getByRole("dialog", { name: "Nova categoria" });
  await creation.getByRole("button", { name: "Criar categoria" }).click();
  await expect(creation.getByRole("alert")).toHaveText("Confira os campos destacados.");

  const name = `Compras ${String(Date.now())}`;
  await creation.getByRole("textbox", { name: /^Nome/ }).fill(name);
  await expectAccessible(page);

  // The answer waits until the dialog has been tried while saving.
  let answer: () => void = () => undefined;
  const held = new Promise<void>((resolve) => {
    answer = resolve;
  });
  await page.route("**/api/categories", async (route) => {
    if (route.request().method() === "POST") {
      await held;
    }
    await route.continue();
  });
  await creation.getByRole("button", { name: "Criar categoria" }).click();
  await expect(creation.getByRole("button", { name: "Criar categoria" })).toHaveAttribute(
    "aria-busy",
    "true",
  );
  await expect(creation.getByRole("button", { name: "Cancelar" })).toBeDisabled();
  await page.keyboard.press("Escape");
  await expect(creation).toBeVisible();
  await expect(creation.getByRole("alert")).toHaveCount(0);
  answer();
  await expect(creation).toBeHidden();
  await page.unroute("**/api/categories");

  const card = cardNamed(page, name);
  await expect(card.getByText("Ativa", { exact: true })).toBeVisible();
  await card.getByRole("button", { name: "Editar" }).click();
  const editing = page.getByRole("dialog", { name: "Editar categoria" });
  await expect(editing.getByRole("textbox", { name: /^Nome/ })).toHaveValue(name);
  await editing.getByRole("button", { name: "Cancelar" }).click();
  await expect(editing).toBeHidden();

  await card.getByRole("button", { name: "Editar" }).click();
  await editing.getByRole("switch", { name: "Categoria ativa" }).click();
  await editing.getByRole("button", { name: "Salvar alterações" }).click();
  await expect(editing).toBeHidden();
  await expect(card.getByText("Inativa", { exact: true })).toBeVisible();
});

test("a template's dialog shows the server's refusal and keeps the draft until it is saved", async ({
  page,
}) => {
  await signIn(page, people.admin, "/templates");
  await page.getByRole("button", { name: "Novo template" }).first().click();
  const creation = page.getByRole("dialog", { name: "Novo template" });
  const name = `Contrato ${String(Date.now())}`;
  await creation.getByRole("textbox", { name: /^Nome/ }).fill(name);
  await creation.getByRole("textbox", { name: /^Desenho/ }).fill("{ sem fim");
  await creation.getByRole("button", { name: "Criar template" }).click();
  await expect(creation.getByRole("alert")).toHaveText("Confira os campos destacados.");
  await expect(creation.getByText("O desenho precisa ser um JSON válido.")).toBeVisible();
  await creation.getByRole("textbox", { name: /^Desenho/ }).fill('{"campos": []}');

  await page.route(
    "**/api/templates",
    (route) =>
      route.fulfill({
        status: 409,
        contentType: "application/json",
        body: JSON.stringify({
          error: { code: "conflict", message: "O template foi alterado por outra pessoa." },
        }),
      }),
    { times: 1 },
  );
  await creation.getByRole("button", { name: "Criar template" }).click();
  await expect(creation.getByRole("alert")).toHaveText("O template foi alterado por outra pessoa.");
  await expect(creation.getByRole("textbox", { name: /^Nome/ })).toHaveValue(name);

  await creation.getByRole("button", { name: "Criar template" }).click();
  await expect(creation).toBeHidden();
  await expect(cardNamed(page, name)).toBeVisible();
});
