import { expect, expectAccessible, people, signIn, test } from "./support/fixtures.ts";

test("an administrator keeps the data sources and an inactivated one is no longer offered to forms", async ({
  page,
}) => {
  test.setTimeout(60_000);
  const { token } = await signIn(page, people.admin, "/fontes-de-dados");
  await expect(page.getByRole("heading", { name: "Fontes de dados", exact: true })).toBeVisible();

  // A dynamic source made through the API stands beside the one made on the screen.
  const created = await page.request.post("/api/data-sources", {
    headers: { Authorization: `Bearer ${token}` },
    data: { name: "Fornecedores ERP", type: "dynamic", items: [], resolver: "fornecedores_demo", params: [] },
  });
  expect(created.ok(), "a dynamic source is created").toBe(true);

  await page.getByRole("button", { name: "Nova fonte" }).first().click();
  const editor = page.getByRole("dialog", { name: "Nova fonte de dados" });
  await editor.getByRole("textbox", { name: /^Nome/ }).fill("Cores");
  await editor.getByRole("button", { name: "Adicionar item" }).click();
  await editor.getByRole("button", { name: "Adicionar item" }).click();
  const items = editor.getByTestId("data-source-item");
  await items
    .nth(0)
    .getByRole("textbox", { name: /^Identificador/ })
    .fill("a");
  await items
    .nth(0)
    .getByRole("textbox", { name: /^Rótulo/ })
    .fill("Azul");
  await items
    .nth(1)
    .getByRole("textbox", { name: /^Identificador/ })
    .fill(" a ");
  await items
    .nth(1)
    .getByRole("textbox", { name: /^Rótulo/ })
    .fill("Amarelo");
  await items
    .nth(1)
    .getByRole("textbox", { name: /^Atributos extras/ })
    .fill("[1]");
  await editor.getByRole("button", { name: "Criar fonte" }).click();
  await expect(editor.getByRole("alert")).toHaveText("Confira os campos destacados.");
  await expect(items.nth(1).getByText("Identificador duplicado.")).toBeVisible();
  await expect(items.nth(1).getByText("Informe um objeto JSON válido.")).toBeVisible();
  await expectAccessible(page);

  await items
    .nth(1)
    .getByRole("textbox", { name: /^Identificador/ })
    .fill("y");
  await items
    .nth(1)
    .getByRole("textbox", { name: /^Atributos extras/ })
    .fill('{"hex": "#ff0"}');
  await editor.getByRole("button", { name: "Criar fonte" }).click();
  await expect(page.getByText("Fonte de dados criada", { exact: true })).toBeVisible();
  await expect(editor).toBeHidden();

  // The list searches for the new source; with the filters cleared it holds both.
  await expect(page.getByRole("searchbox", { name: "Busca" })).toHaveValue("Cores");
  await page.getByRole("button", { name: "Limpar filtros" }).click();
  const card = (name: string) =>
    page.getByRole("listitem").filter({ has: page.getByRole("heading", { name, exact: true }) });
  await expect(card("Cores").getByText("2 item(ns) fixo(s) configurado(s).")).toBeVisible();
  await expect(card("Fornecedores ERP").getByText("Resolvedor: fornecedores_demo")).toBeVisible();

  const offered = async (): Promise<string[]> => {
    const answer = await page.request.get("/api/data-sources/options", {
      headers: { Authorization: `Bearer ${token}` },
    });
    expect(answer.ok(), "the options answer").toBe(true);
    const { data } = (await answer.json()) as { data: { label: string }[] };
    return data.map((option) => option.label);
  };
  expect(await offered()).toContain("Cores (Fixa)");

  await card("Cores").getByRole("button", { name: "Inativar" }).click();
  const confirm = page.getByRole("dialog", { name: "Inativar fonte de dados" });
  await expect(confirm).toContainText("A fonte Cores deixa de aceitar novas consultas.");
  await confirm.getByRole("button", { name: "Inativar fonte" }).click();
  await expect(page.getByText("Fonte de dados inativada", { exact: true })).toBeVisible();
  await expect(card("Cores").getByText("Inativa", { exact: true })).toBeVisible();
  await expect(card("Cores").getByRole("button", { name: "Reativar" })).toBeVisible();

  const labels = await offered();
  expect(labels).toContain("Fornecedores ERP (Dinâmica)");
  expect(labels).not.toContain("Cores (Fixa)");
});
