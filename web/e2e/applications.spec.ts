import type { Locator, Page } from "@playwright/test";
import { expect, expectAccessible, openScreen, people, signIn, test } from "./support/fixtures.ts";

function versionCard(page: Page, number: number) {
  return page
    .getByRole("listitem")
    .filter({ has: page.getByRole("heading", { name: `Versão ${String(number)}`, exact: true }) });
}

test("a modeller publishes an application made from a template and a requester finds it", async ({
  page,
  browser,
  server,
}) => {
  test.setTimeout(90_000);
  await signIn(page, people.modeller, "/aplicativos");
  await expect(page.getByRole("heading", { name: "Aplicativos", exact: true })).toBeVisible();

  // From a template, with a code typed with blanks and capitals.
  await page.getByRole("button", { name: "Novo de template" }).click();
  const creation = page.getByRole("dialog", { name: "Novo aplicativo de template" });
  await creation.getByRole("radio", { name: /Aprovação simples/ }).click();
  await expect(creation.getByRole("radio", { name: /Aprovação simples/ })).toHaveAttribute(
    "aria-checked",
    "true",
  );
  await creation.getByLabel("Código").fill("  Pedido-Simples  ");
  await creation.getByRole("textbox", { name: /^Nome/ }).fill("Pedido simples");
  await expectAccessible(page);
  await creation.getByRole("button", { name: "Criar aplicativo" }).click();
  await expect(page.getByText(/^Aplicativo criado \(\d+ pendências? de configuração\)$/)).toBeVisible();
  const card = page.getByRole("listitem").filter({ hasText: "pedido-simples" });
  await expect(card.getByText("Configuração pendente")).toBeVisible();

  // The overview, then its versions.
  await card.getByRole("link", { name: "Abrir Pedido simples" }).click();
  await expect(page.getByRole("heading", { name: "Pedido simples", level: 1 })).toBeVisible();
  await expect(page.getByRole("heading", { name: "Pendências de configuração" })).toBeVisible();
  const appId = /\/aplicativos\/([^/?]+)$/.exec(page.url())?.[1] ?? "";
  expect(appId).not.toBe("");
  await page.getByRole("button", { name: "Gerenciar versões" }).click();
  await expect(page.getByRole("heading", { name: "Versões de Pedido simples" })).toBeVisible();
  const first = versionCard(page, 1);
  await expect(first.getByText("Rascunho", { exact: true })).toBeVisible();
  await expectAccessible(page);

  // Everyone may start requests on it.
  await first.getByRole("button", { name: "Editar públicos" }).click();
  const audiences = page.getByRole("dialog", { name: "Públicos da versão 1" });
  await expect(audiences.getByLabel("Tipo de público")).toBeEnabled();
  await audiences.getByRole("button", { name: "Adicionar público" }).click();
  await expect(audiences.getByRole("list", { name: "Públicos da versão" })).toHaveText(/Todas as pessoas/);
  await audiences.getByRole("button", { name: "Salvar públicos" }).click();
  await expect(page.getByText("Versão atualizada", { exact: true })).toBeVisible();
  await expect(first.getByText("Todas as pessoas")).toBeVisible();

  // The validation gate blocks the approval without a responsible and links to it.
  await first.getByRole("button", { name: "Publicar" }).click();
  const publish = page.getByRole("dialog", { name: "Publicar versão 1" });
  await expect(publish.getByText("Pendências que impedem a publicação")).toBeVisible();
  await expect(publish.getByRole("button", { name: "Confirmar publicação" })).toBeDisabled();
  await expectAccessible(page);
  await publish.getByRole("link", { name: "Abrir fluxo · aprovar" }).click();
  await expect(page).toHaveURL(/\/aplicativos\/[^/]+\/versoes\/[^/]+\/fluxo\?elementId=aprovar$/);
  await expect(page.getByRole("dialog")).toHaveCount(0);

  // The approval goes to Carla, chosen in the step's properties, and the flow is saved.
  await page.locator('[data-element="aprovar"]').click();
  const properties = page.getByRole("region", { name: "Propriedades" });
  const responsible = properties.getByRole("region", { name: "Responsável" });
  await responsible
    .getByRole("group", { name: "Modo de atribuição" })
    .getByRole("radio", { name: "Usuário específico" })
    .check();
  const approver = responsible.getByLabel("Usuário responsável");
  await expect(approver).toBeEnabled();
  await approver.selectOption({ label: "Carla Executora" });
  await expect(approver).toHaveValue("usr-carla");
  await expectAccessible(page);
  await page.getByRole("button", { name: "Salvar" }).click();
  await expect(page.getByText("Fluxo salvo", { exact: true })).toBeVisible();

  await openScreen(page, `/aplicativos/${appId}/versoes`);
  await versionCard(page, 1).getByRole("button", { name: "Publicar" }).click();
  const again = page.getByRole("dialog", { name: "Publicar versão 1" });
  await expect(again.getByText("Validação sem bloqueios. Você pode publicar esta versão.")).toBeVisible();
  await again.getByRole("checkbox", { name: /Marcar esta versão como padrão/ }).check();
  await again.getByRole("button", { name: "Confirmar publicação" }).click();
  await expect(page.getByText("Versão 1 publicada", { exact: true })).toBeVisible();
  await expect(versionCard(page, 1).getByText("Publicada", { exact: true })).toBeVisible();

  // A new draft copied from the published version.
  await page.getByRole("button", { name: "Criar versão" }).first().click();
  const draft = page.getByRole("dialog", { name: "Criar versão em rascunho" });
  await draft
    .getByLabel("Criar a partir de")
    .selectOption({ label: "Versão 1 · Criada a partir do template Aprovação simples" });
  await draft.getByLabel("Descrição das alterações").fill("Ajustes depois da primeira publicação");
  await draft.getByRole("button", { name: "Criar rascunho" }).click();
  await expect(page.getByText("Versão 2 criada em rascunho", { exact: true })).toBeVisible();
  await expect(versionCard(page, 2).getByText("Criada a partir da versão 1")).toBeVisible();

  // Publishing its first version published the application as well.
  await openScreen(page, `/aplicativos/${appId}`);
  await expect(page.getByText("Publicado", { exact: true })).toBeVisible();
  await expect(page.getByRole("button", { name: "Retirar publicação" })).toBeVisible();
  await expect(page.getByText("Versão 2 · Rascunho").first()).toBeVisible();
  await expectAccessible(page);

  // The requester finds it and is taken to the request start.
  const context = await browser.newContext({ baseURL: server.url });
  const requester = await context.newPage();
  await signIn(requester, people.requester, "/catalogo");
  await expect(requester.getByRole("heading", { name: "Catálogo de aplicativos" })).toBeVisible();
  await requester.getByLabel("Busca").fill("pedido");
  const entry = requester.getByRole("listitem").filter({ hasText: "Pedido simples" });
  await expect(entry.getByText("pedido-simples")).toBeVisible();
  await expectAccessible(requester);
  await entry.getByRole("button", { name: "Iniciar Pedido simples" }).click();
  await expect(requester).toHaveURL(new RegExp(`/solicitacoes/nova/${appId}\\?nome=Pedido%20simples$`));
  await context.close();
});

test("a duplicate code is refused by the server and shown beside the code", async ({ page }) => {
  await signIn(page, people.modeller, "/aplicativos");
  await page.getByRole("button", { name: "Novo aplicativo" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Novo aplicativo" });
  await dialog.getByLabel("Código").fill("x");
  await dialog.getByLabel("Nome").fill("Compras repetido");
  await dialog.getByRole("button", { name: "Criar aplicativo" }).click();
  await expect(
    dialog.getByText("Use de 2 a 64 letras minúsculas, números, hífen ou sublinhado."),
  ).toBeVisible();
  await dialog.getByLabel("Código").fill(" COMPRAS ");
  await dialog.getByRole("button", { name: "Criar aplicativo" }).click();
  await expect(dialog.getByText("Confira os campos destacados.")).toBeVisible();
  await expect(dialog.getByLabel("Código")).toHaveAttribute("aria-invalid", "true");
});

test("a requester whose only grant is on one application reaches the catalogue", async ({ page }) => {
  await signIn(page, "lucas.ferias", "/iniciar");
  await expect(page.getByRole("heading", { name: "Catálogo de aplicativos" })).toBeVisible();
  await expect(page.getByRole("button", { name: /^Iniciar / })).not.toHaveCount(0);
});

test("a long unbroken text stays inside its card, wide and narrow, and the page never scrolls sideways", async ({
  page,
}) => {
  test.setTimeout(60_000);
  const word = "x".repeat(500);
  const { token } = await signIn(page, people.admin, "/acesso-negado");
  const write = async (method: "POST" | "PUT", path: string, data: object): Promise<void> => {
    const answer = await page.request.fetch(`/api${path}`, {
      method,
      headers: { Authorization: `Bearer ${token}` },
      data,
    });
    expect(answer.ok(), `${method} ${path}`).toBe(true);
  };
  await write("PUT", "/applications/app-treinamentos", { name: "Treinamentos", description: word });
  await write("POST", "/applications/app-treinamentos/versions", {
    basedOnVersionId: "ver-treinamentos-2",
    changeDescription: word,
  });
  await write("POST", "/categories", { name: "c".repeat(80) });
  await write("POST", "/templates", { name: "t".repeat(80), description: word, kind: "application" });

  const rightEdge = async (locator: Locator): Promise<number> => {
    const box = await locator.boundingBox();
    return box === null ? Infinity : box.x + box.width;
  };
  // Where the laid-out text ends, which may lie outside the box of its element.
  const textRightEdge = (locator: Locator): Promise<number> =>
    locator.evaluate((element) => {
      const range = document.createRange();
      range.selectNodeContents(element);
      return range.getBoundingClientRect().right;
    });
  /** The text is seen whole inside `frame` (the window when none), and nothing scrolls sideways. */
  const staysInside = async (where: string, text: Locator, frame?: Locator): Promise<void> => {
    for (const width of [1360, 390]) {
      await page.setViewportSize({ width, height: 800 });
      await expect(text, where).toBeVisible();
      const limit = frame === undefined ? width : await rightEdge(frame);
      expect(await textRightEdge(text), `${where} at ${String(width)} px`).toBeLessThanOrEqual(limit);
      const overflow = await page.evaluate(
        () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
      );
      expect(overflow, `${where} at ${String(width)} px scrolls sideways`).toBe(0);
    }
    await page.setViewportSize({ width: 1360, height: 800 });
  };

  await openScreen(page, "/aplicativos");
  await page.getByLabel("Busca").fill("treinamentos");
  await expect(page.getByRole("list", { name: "Aplicativos" }).getByRole("listitem")).toHaveCount(1);
  await staysInside("applications", page.getByText(word, { exact: true }));
  await page.getByRole("button", { name: "Novo de template" }).click();
  const picker = page.getByRole("dialog", { name: "Novo aplicativo de template" });
  await staysInside("template picker", picker.getByText(word, { exact: true }), picker);
  await page.keyboard.press("Escape");

  for (const [path, where, long] of [
    ["/aplicativos/app-treinamentos", "overview", word],
    ["/aplicativos/app-treinamentos/versoes", "versions", word],
    ["/categorias", "categories", "c".repeat(80)],
    ["/templates", "templates", word],
    ["/catalogo", "catalogue", word],
  ] as const) {
    await openScreen(page, path);
    await staysInside(where, page.getByRole("main").getByText(long, { exact: true }));
  }
});

test("search placeholders are shown whole at 1360 px", async ({ page }) => {
  await page.setViewportSize({ width: 1360, height: 800 });
  await signIn(page, people.admin, "/aplicativos");
  for (const path of [
    "/aplicativos",
    "/aplicativos/app-compras/versoes",
    "/categorias",
    "/templates",
    "/catalogo",
  ]) {
    await openScreen(page, path);
    const search = page.locator("input[type='search'][placeholder]").first();
    await expect(search).toBeVisible();
    // The placeholder is measured as a value, in the same box: a search field keeps room for its clear button.
    const clipped = await page.evaluate(async () => {
      await document.fonts.ready;
      return Array.from(document.querySelectorAll<HTMLInputElement>("input[placeholder]"))
        .filter((input) => input.getClientRects().length > 0 && input.value === "")
        .filter((input) => {
          input.value = input.placeholder;
          const cut = input.scrollWidth > input.clientWidth;
          input.value = "";
          return cut;
        })
        .map((input) => input.placeholder);
    });
    expect(clipped, path).toEqual([]);
  }
});

test("the code of an application being edited is read-only, looks it and says so", async ({ page }) => {
  await signIn(page, people.modeller, "/aplicativos");
  await page.getByRole("button", { name: "Ações de Compras" }).click();
  await page.getByRole("menuitem", { name: "Editar" }).click();
  const dialog = page.getByRole("dialog", { name: "Editar aplicativo" });
  const code = dialog.getByLabel("Código");
  const name = dialog.getByLabel("Nome");
  await expect(code).toHaveValue("compras");
  await expect(code).not.toBeEditable();
  // The focus starts on the first field that can be changed.
  await expect(name).toBeFocused();

  const look = (field: typeof code) =>
    field.evaluate((input) => {
      const style = getComputedStyle(input);
      return [style.backgroundColor, style.borderStyle, style.boxShadow].join(" | ");
    });
  expect(await look(code)).not.toBe(await look(name));

  const accessibility = await page.context().newCDPSession(page);
  const { nodes } = (await accessibility.send("Accessibility.getFullAXTree")) as {
    nodes: { name?: { value?: unknown }; properties?: { name: string; value: { value?: unknown } }[] }[];
  };
  const field = nodes.find((node) => node.name?.value === "Código");
  expect(field?.properties?.find((property) => property.name === "readonly")?.value.value).toBe(true);
});

test("every list screen says when its filters match nothing and clears them", async ({ page }) => {
  await signIn(page, people.admin, "/aplicativos");
  for (const [path, title, text] of [
    ["/aplicativos", "Nenhum aplicativo encontrado", "Nenhum aplicativo corresponde aos filtros informados."],
    ["/categorias", "Nenhuma categoria encontrada", "Nenhuma categoria corresponde aos filtros informados."],
    ["/templates", "Nenhum template encontrado", "Nenhum template corresponde aos filtros informados."],
    [
      "/catalogo",
      "Nenhum aplicativo encontrado",
      "Nenhum aplicativo do catálogo corresponde aos filtros informados.",
    ],
  ] as const) {
    await openScreen(page, path);
    const search = page.locator("input[type='search']").first();
    await search.fill("nada-corresponde-a-isto");
    await expect(page.getByText(title, { exact: true }), path).toBeVisible();
    await expect(page.getByText(text, { exact: true }), path).toBeVisible();
    await page.getByRole("button", { name: "Limpar filtros" }).last().click();
    await expect(page.getByText(text, { exact: true }), path).toBeHidden();
    await expect(page.getByRole("list").first().getByRole("listitem").first(), path).toBeVisible();
  }
});

test("a category is inactivated after its confirmation and reactivated from its card", async ({ page }) => {
  await signIn(page, people.admin, "/categorias");
  const card = page
    .getByRole("list", { name: "Categorias" })
    .getByRole("listitem")
    .filter({ hasText: "Ativa" })
    .first();
  const name = (await card.getByRole("heading").first().textContent()) ?? "";
  const named = page.getByRole("listitem").filter({ has: page.getByRole("heading", { name, exact: true }) });
  await named.getByRole("button", { name: "Inativar" }).click();
  const confirm = page.getByRole("dialog", { name: "Inativar categoria" });
  await confirm.getByRole("button", { name: "Inativar" }).click();
  await expect(named.getByText("Inativa", { exact: true })).toBeVisible();
  await named.getByRole("button", { name: "Reativar" }).click();
  await expect(named.getByText("Ativa", { exact: true })).toBeVisible();
});
