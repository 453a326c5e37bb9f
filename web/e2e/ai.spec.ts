import { expect, expectAccessible, openScreen, people, shot, signIn, test } from "./support/fixtures.ts";

test("an administrator configures a provider with the sandbox key, tests it and creates an agent", async ({
  page,
}) => {
  test.setTimeout(60_000);
  await signIn(page, people.admin, "/ia/provedores");
  await expect(page.getByRole("heading", { name: "Provedores de IA", exact: true })).toBeVisible();
  await expect(page.getByText("Nenhum provedor configurado")).toBeVisible();

  // Refused together: no name, no key, no model.
  await page.getByRole("button", { name: "Configurar provedor" }).first().click();
  const editor = page.getByRole("dialog", { name: "Configurar provedor de IA" });
  await expect(
    editor.getByText("Salve o provedor para testar a conexão: o teste usa a credencial gravada."),
  ).toBeVisible();
  await editor.getByRole("button", { name: "Salvar provedor" }).click();
  await expect(editor.getByText("Informe o nome do provedor.")).toBeVisible();
  await expect(editor.getByText("Informe a chave do fornecedor.")).toBeVisible();
  await expect(editor.getByText("Informe ao menos um modelo.", { exact: true })).toBeVisible();

  await editor.getByRole("textbox", { name: /^Nome/ }).fill("Conta de testes");
  await editor.getByLabel(/^Credencial/).fill("sandbox-openai-demo-key");
  await editor.getByRole("button", { name: "Adicionar modelo" }).click();
  const row = editor.getByTestId("provider-model");
  await row.getByRole("textbox", { name: /^Identificador/ }).fill("gpt-4o-mini");
  await row.getByRole("textbox", { name: /^Preço de entrada/ }).fill("0,15");
  await row.getByRole("textbox", { name: /^Preço de saída/ }).fill("0,6");
  await expectAccessible(page);
  await editor.getByRole("button", { name: "Salvar provedor" }).click();
  await expect(editor).toBeHidden();

  const card = page.getByRole("listitem").filter({ hasText: "Conta de testes" });
  await expect(card.getByText("Com credencial")).toBeVisible();
  await shot(page, "ai-providers");
  await expect(card.getByText("gpt-4o-mini")).toBeVisible();
  await card.getByRole("button", { name: "Testar conexão" }).click();
  const edit = page.getByRole("dialog", { name: "Editar provedor de IA" });
  await expect(
    edit.getByText("A credencial gravada nunca é exibida. Só é possível substituí-la."),
  ).toBeVisible();
  await edit.getByRole("button", { name: "Testar conexão" }).click();
  const result = edit.getByTestId("provider-test-result");
  await expect(result).toContainText("Conexão bem-sucedida.");
  await expect(result).toContainText(/Modelo gpt-4o-mini · entrada [1-9]\d* tokens · saída [1-9]\d* tokens/);
  await result.scrollIntoViewIfNeeded();
  await shot(page, "ai-provider-test");

  // A replaced key that the supplier refuses: the test answers, and says the connection failed.
  await edit.getByRole("button", { name: "Substituir credencial" }).click();
  await edit.getByLabel(/^Nova credencial/).fill("chave-recusada");
  await edit.getByRole("button", { name: "Salvar alterações" }).click();
  await expect(edit).toBeHidden();
  await card.getByRole("button", { name: "Testar conexão" }).click();
  await edit.getByRole("button", { name: "Testar conexão" }).click();
  await expect(edit.getByTestId("provider-test-result")).toContainText("A conexão falhou.");
  await edit.getByRole("button", { name: "Cancelar" }).click();

  await page.goto("/ia/agentes");
  await expect(page.getByRole("heading", { name: "Agentes de IA", exact: true })).toBeVisible();
  await page.getByRole("button", { name: "Cadastrar agente" }).first().click();
  const agent = page.getByRole("dialog", { name: "Cadastrar agente de IA" });
  await agent.getByRole("textbox", { name: /^Nome/ }).fill("Triagem de pedidos");
  await agent.getByRole("combobox", { name: /^Provedor/ }).selectOption({ label: "Conta de testes" });
  await expect(agent.getByRole("combobox", { name: /^Modelo/ })).toHaveValue("gpt-4o-mini");
  await agent.getByRole("textbox", { name: /^Instruções/ }).fill("Classifique o pedido recebido.");

  // An output field without an input is refused on the inputs tab.
  await agent.getByRole("button", { name: "Saída esperada" }).click();
  await agent.getByRole("button", { name: "Adicionar campo" }).click();
  await agent.getByRole("textbox", { name: /^Nome do campo/ }).fill("categoria");
  await agent.getByRole("button", { name: "Salvar agente" }).click();
  await agent.getByRole("button", { name: /^Entradas/ }).click();
  await expect(agent.getByText("Informe ao menos uma entrada para o agente.")).toBeVisible();
  await agent.getByRole("button", { name: "Adicionar entrada" }).click();
  await agent.getByRole("textbox", { name: /^Nome/ }).fill("pedido");
  await expectAccessible(page);
  await shot(page, "ai-agent-editor");
  await agent.getByRole("button", { name: "Salvar agente" }).click();
  await expect(agent).toBeHidden();

  const agentCard = page.getByRole("listitem").filter({ hasText: "Triagem de pedidos" });
  await expect(agentCard.getByText("Conta de testes")).toBeVisible();
  await expect(agentCard.getByText("Nunca executado")).toBeVisible();
  await shot(page, "ai-agents");

  // The caps go back with the whole agent at its revision; the run history is still empty.
  await agentCard.getByRole("button", { name: "Limites" }).click();
  const limits = page.getByRole("dialog", { name: "Limites de consumo" });
  await expect(limits.getByText("0 de sem limite", { exact: false }).first()).toBeVisible();
  await shot(page, "ai-limits");
  await limits.getByRole("textbox", { name: /^Custo no período/ }).fill("1,5");
  await limits.getByRole("button", { name: "Salvar limites" }).click();
  await expect(limits).toBeHidden();
  await expect(agentCard.getByText("2", { exact: true })).toBeVisible();
  await agentCard.getByRole("button", { name: "Limites" }).click();
  await expect(limits.getByRole("textbox", { name: /^Custo no período/ })).toHaveValue("1,5");
  await limits.getByRole("button", { name: "Cancelar" }).click();
  await agentCard.getByRole("button", { name: "Execuções" }).click();
  const runs = page.getByRole("dialog", { name: "Execuções do agente" });
  await expect(runs.getByText("Nenhuma execução registrada")).toBeVisible();
});

test("with two providers the notice stays while a search matches none", async ({ page }) => {
  const { token } = await signIn(page, people.admin, "/");
  for (const [provider, name, secret] of [
    ["openai", "Conta OpenAI", "sandbox-openai-demo-key"],
    ["anthropic", "Conta Anthropic", "sandbox-anthropic-demo-key"],
  ] as const) {
    const created = await page.request.post("/api/ai/providers", {
      headers: { Authorization: `Bearer ${token}` },
      data: { provider, name, secret, active: true, models: [{ id: "modelo", label: "", enabled: true }] },
    });
    expect(created.ok(), `${name} is created`).toBe(true);
  }
  await openScreen(page, "/ia/provedores");
  await page.getByRole("searchbox", { name: "Busca" }).fill("nenhum");
  await expect(page.getByText("Nenhum provedor corresponde aos filtros")).toBeVisible();
  await expect(page.getByText(/A organização já tem dois provedores de IA/)).toBeVisible();
  await shot(page, "ai-providers-notice");
});
