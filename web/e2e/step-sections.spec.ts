import type { Page } from "@playwright/test";
import { expect, people, shot, signIn, test } from "./support/fixtures.ts";

const draftFlow = "/aplicativos/app-compras/versoes/ver-compras-2/fluxo";

async function openEditor(page: Page): Promise<void> {
  await signIn(page, people.modeller, draftFlow);
  await expect(page.getByRole("heading", { name: "Editor de processos" })).toBeVisible();
}

test("a service step shows its connector call and an agent step its agent", async ({ page }) => {
  await page.setViewportSize({ width: 1440, height: 1100 });
  await openEditor(page);
  await page.locator('[data-element="servico_erp"]').click();
  const panel = page.getByRole("region", { name: "Configuração do serviço" }).first();
  await expect(panel).toBeVisible();
  await expect(panel.getByLabel("Conector ativo")).toBeVisible();
  await shot(page, "step-service");

  await page
    .getByRole("list", { name: "Elementos disponíveis" })
    .getByRole("button", { name: /^Agente de IA/ })
    .click();
  const agent = page.getByRole("region", { name: "Agente de IA" }).first();
  await expect(agent).toBeVisible();
  await expect(agent.getByLabel("Agente executado")).toBeVisible();
  await shot(page, "step-agent");
});
