import type { Locator, Page } from "@playwright/test";
import { expect, expectAccessible, people, signIn, test, waitForScreen } from "./support/fixtures.ts";

const draftFlow = "/aplicativos/app-compras/versoes/ver-compras-2/fluxo";
const publishedFlow = "/aplicativos/app-compras/versoes/ver-compras-1/fluxo";

function node(page: Page, id: string): Locator {
  return page.locator(`[data-element="${id}"]`);
}

function paletteButton(page: Page, label: string): Locator {
  return page
    .getByRole("list", { name: "Elementos disponíveis" })
    .getByRole("button", { name: new RegExp(`^${label}`) });
}

async function centre(locator: Locator): Promise<{ x: number; y: number }> {
  const box = await locator.boundingBox();
  if (box === null) {
    throw new Error("o item não está visível");
  }
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function dragBetween(page: Page, from: { x: number; y: number }, to: { x: number; y: number }) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 8 });
  await page.mouse.up();
}

/** Where an element sits in canvas units, read from its drawing. */
async function positionOf(page: Page, id: string): Promise<string | null> {
  return node(page, id).locator("xpath=..").getAttribute("transform");
}

async function openEditor(page: Page, path: string): Promise<void> {
  await signIn(page, people.modeller, path);
  await expect(page.getByRole("heading", { name: "Editor de processos" })).toBeVisible();
  await expect(node(page, "inicio")).toBeVisible();
}

test("a modeller adds, connects, moves, renames and saves, and the new revision survives a reload", async ({
  page,
}) => {
  await openEditor(page, draftFlow);
  await expect(page.getByText("Compras (compras) · Revisão 1")).toBeVisible();
  const connections = page.locator("[data-connection]");
  const before = await connections.count();

  await paletteButton(page, "Tarefa Humana").click();
  const added = page.locator('[data-element^="humantask_"]');
  await expect(added).toHaveCount(1);
  const addedId = (await added.getAttribute("data-element")) ?? "";
  await expect(page.getByText("Alterações não salvas")).toBeVisible();

  // Drag from the new task's handle onto the start event.
  await dragBetween(
    page,
    await centre(page.locator(`[data-handle="${addedId}"]`)),
    await centre(node(page, "inicio")),
  );
  await expect(connections).toHaveCount(before + 1);
  await expect(page.getByRole("region", { name: "Seleção" }).getByText(`${addedId} → inicio`)).toBeVisible();

  // Click-to-connect: the handle, then the target.
  await page.locator(`[data-handle="${addedId}"]`).click();
  await expect(page.getByText("Selecione o elemento de destino para conectar")).toBeVisible();
  await node(page, "fim_recusado").click();
  await expect(connections).toHaveCount(before + 2);
  await expect(page.getByText("Selecione o elemento de destino para conectar")).toHaveCount(0);

  // One drag, one undo step.
  const start = await positionOf(page, addedId);
  const from = await centre(node(page, addedId));
  await dragBetween(page, from, { x: from.x + 60, y: from.y + 40 });
  const moved = await positionOf(page, addedId);
  expect(moved).not.toBe(start);
  await page.getByRole("button", { name: "Desfazer" }).click();
  expect(await positionOf(page, addedId)).toBe(start);
  await page.getByRole("button", { name: "Refazer" }).click();
  expect(await positionOf(page, addedId)).toBe(moved);

  await node(page, addedId).dblclick();
  const dialog = page.getByRole("dialog", { name: "Renomear elemento" });
  await expect(dialog.getByText(`ID: ${addedId}`)).toBeVisible();
  await dialog.getByLabel("Nome do elemento").fill("");
  await dialog.getByRole("button", { name: "Salvar nome" }).click();
  await expect(dialog.getByText("Informe um nome para o elemento.")).toBeVisible();
  await dialog.getByLabel("Nome do elemento").fill("Revisar orçamento");
  await dialog.getByRole("button", { name: "Salvar nome" }).click();
  await expect(dialog).toHaveCount(0);
  await expect(node(page, addedId)).toHaveAttribute("aria-label", "Tarefa Humana: Revisar orçamento");
  await expectAccessible(page);

  await page.keyboard.press("Control+s");
  await expect(page.getByText("Fluxo salvo")).toBeVisible();
  await expect(page.getByText("Compras (compras) · Revisão 2")).toBeVisible();
  await expect(page.getByText("Alterações não salvas")).toHaveCount(0);

  await page.reload();
  await waitForScreen(page);
  await expect(page.getByText("Compras (compras) · Revisão 2")).toBeVisible();
  await expect(node(page, addedId)).toHaveAttribute("aria-label", "Tarefa Humana: Revisar orçamento");
  await expect(connections).toHaveCount(before + 2);
});

test("a save that lost the race shows the conflict and reloads the latest revision", async ({
  page,
  browser,
}) => {
  await openEditor(page, draftFlow);

  const other = await browser.newContext({ baseURL: new URL(page.url()).origin });
  const otherPage = await other.newPage();
  await openEditor(otherPage, draftFlow);
  await paletteButton(otherPage, "Marco").click();
  await otherPage.getByRole("button", { name: "Salvar" }).click();
  await expect(otherPage.getByText("Fluxo salvo")).toBeVisible();
  await other.close();

  await paletteButton(page, "Gateway Paralelo").click();
  await page.getByRole("button", { name: "Salvar" }).click();
  const banner = page
    .getByRole("alert")
    .filter({ has: page.getByRole("button", { name: "Recarregar última revisão" }) });
  await expect(banner).toBeVisible();
  // The local edit stays until the user chooses to reload.
  await expect(page.locator('[data-element^="parallelgateway_"]')).toHaveCount(1);

  await banner.getByRole("button", { name: "Recarregar última revisão" }).click();
  await expect(page.getByText("Última revisão recarregada")).toBeVisible();
  await expect(page.locator('[data-element^="parallelgateway_"]')).toHaveCount(0);
  await expect(page.locator('[data-element^="milestoneevent_"]')).toHaveCount(1);
  await expect(page.getByText("Compras (compras) · Revisão 2")).toBeVisible();
});

test("a published version is read-only and a new draft opens in the editor", async ({ page }) => {
  await openEditor(page, publishedFlow);
  await expect(page.getByText("Versão 1 · Publicada (somente leitura)")).toBeVisible();
  await expect(page.getByText(/^Esta versão está publicada e é somente leitura\./)).toBeVisible();
  await expect(paletteButton(page, "Tarefa Humana")).toBeDisabled();
  await expect(page.getByRole("button", { name: "Salvar" })).toBeDisabled();
  await expect(page.locator("[data-handle]")).toHaveCount(0);
  await expectAccessible(page);

  await page.getByRole("button", { name: "Criar nova versão rascunho" }).click();
  const dialog = page.getByRole("dialog", { name: "Criar nova versão rascunho" });
  await expect(dialog.getByLabel("Descrição das alterações")).toHaveValue("Baseada na versão 1");
  await dialog.getByRole("button", { name: "Criar rascunho" }).click();
  await expect(page.getByText(/^Versão \d+ criada em rascunho$/)).toBeVisible();
  await expect(page).toHaveURL(/\/aplicativos\/app-compras\/versoes\/[^/]+\/fluxo$/);
  await expect(page).not.toHaveURL(/ver-compras-1/);
  await expect(page.getByText(/Versão \d+ · Rascunho$/)).toBeVisible();
  await expect(node(page, "inicio")).toBeVisible();
});

test("a validation card selects and highlights its element", async ({ page }) => {
  await openEditor(page, draftFlow);
  await paletteButton(page, "Tarefa Humana").click();
  const addedId = (await page.locator('[data-element^="humantask_"]').getAttribute("data-element")) ?? "";
  await page.getByRole("button", { name: "Salvar" }).click();
  await expect(page.getByText("Fluxo salvo")).toBeVisible();

  const card = page
    .getByRole("button")
    .filter({ hasText: `Elemento: ${addedId}` })
    .first();
  await expect(card).toBeVisible();
  await expect(
    page
      .getByText(/^Bloqueios [1-9]/)
      .or(page.getByText(/^Avisos [1-9]/))
      .first(),
  ).toBeVisible();
  await node(page, "inicio").click();
  await card.click();
  await expect(card).toHaveAttribute("aria-current", "true");
  await expect(node(page, addedId)).toHaveAttribute("aria-pressed", "true");
  await expect(page.getByRole("region", { name: "Seleção" }).getByText(addedId)).toBeVisible();
  await expect(node(page, addedId).locator("xpath=..").locator('rect[stroke-dasharray="6 4"]')).toHaveCount(
    1,
  );
});

test("the keyboard walks the flow in order and moves an element one undo step per key", async ({ page }) => {
  await openEditor(page, draftFlow);
  await node(page, "inicio").click();
  await page.keyboard.press("Tab");
  await expect(page.locator('[data-handle="inicio"]')).toBeFocused();
  await page.keyboard.press("Tab");
  await expect(page.locator('[data-connection="conn_inicio"]')).toBeFocused();
  await page.keyboard.press("Tab");
  const task = node(page, "tarefa_preencher");
  await expect(task).toBeFocused();
  await expect(task).toHaveAttribute("aria-label", "Tarefa Humana: Preencher solicitação");
  const description = await task.getAttribute("aria-describedby");
  await expect(page.locator(`[id="${description ?? ""}"]`)).toHaveText(
    "Tarefa Humana. Conecta a: Faixa de valor.",
  );

  const start = await positionOf(page, "tarefa_preencher");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Shift+ArrowDown");
  expect(await positionOf(page, "tarefa_preencher")).toBe("translate(150 234)");
  await page.keyboard.press("Control+z");
  expect(await positionOf(page, "tarefa_preencher")).toBe("translate(150 184)");
  await page.keyboard.press("Control+z");
  expect(await positionOf(page, "tarefa_preencher")).toBe(start);

  // Ctrl+Z in a text field belongs to the field, not to the document.
  await page.keyboard.press("ArrowLeft");
  const name = page.getByRole("region", { name: "Seleção" }).getByLabel("Nome do elemento");
  await name.fill("Preencher pedido");
  await name.press("Control+z");
  expect(await positionOf(page, "tarefa_preencher")).toBe("translate(130 184)");
});

test("the footer's name field follows a rename made elsewhere, and its undo and redo", async ({ page }) => {
  await openEditor(page, draftFlow);
  await node(page, "tarefa_preencher").click();
  const footer = page.getByRole("region", { name: "Seleção" });
  const name = footer.getByLabel("Nome do elemento");
  const apply = footer.getByRole("button", { name: "Aplicar nome" });
  await expect(name).toHaveValue("Preencher solicitação");
  await expect(apply).toBeDisabled();

  await page.getByRole("button", { name: "Renomear", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Renomear elemento" });
  await dialog.getByLabel("Nome do elemento").fill("Preencher pedido");
  await dialog.getByRole("button", { name: "Salvar nome" }).click();
  await expect(name).toHaveValue("Preencher pedido");
  await expect(apply).toBeDisabled();

  await page
    .getByRole("region", { name: "Propriedades" })
    .getByLabel("Nome", { exact: true })
    .fill("Preencher pedido de compra");
  await expect(name).toHaveValue("Preencher pedido de compra");
  await page.getByRole("button", { name: "Desfazer" }).click();
  await expect(name).toHaveValue("Preencher pedido");
  await page.getByRole("button", { name: "Refazer" }).click();
  await expect(name).toHaveValue("Preencher pedido de compra");
  await expect(apply).toBeDisabled();

  await name.fill("Pedido");
  await name.press("Enter");
  await expect(node(page, "tarefa_preencher")).toHaveAttribute("aria-label", "Tarefa Humana: Pedido");
  await expect(apply).toBeDisabled();
});

test("the palette shows every label whole at 1360 px", async ({ page }) => {
  await page.setViewportSize({ width: 1360, height: 800 });
  await openEditor(page, draftFlow);
  const buttons = page.getByRole("list", { name: "Elementos disponíveis" }).getByRole("button");
  await expect(buttons).not.toHaveCount(0);
  // A text cut with an ellipsis is wider than the box that shows it.
  const clipped = await buttons.evaluateAll((elements) =>
    elements
      .filter((button) =>
        Array.from(button.querySelectorAll("*")).some((part) => part.scrollWidth > part.clientWidth),
      )
      .map((button) => button.textContent.trim()),
  );
  expect(clipped).toEqual([]);
});

test("on a narrow screen the properties sheet has one title and a labelled name field", async ({ page }) => {
  await page.setViewportSize({ width: 390, height: 800 });
  await openEditor(page, draftFlow);
  await node(page, "tarefa_preencher").click();
  await page.getByRole("region", { name: "Seleção" }).getByRole("button", { name: "Propriedades" }).click();
  const sheet = page.getByRole("dialog", { name: "Propriedades" });
  await expect(sheet.getByRole("button", { name: "Fechar" })).toBeFocused();
  await expect(sheet.getByText("Propriedades", { exact: true })).toHaveCount(1);
  await expect(sheet.getByLabel("Nome", { exact: true })).toHaveValue("Preencher solicitação");
  await expectAccessible(page);
});
