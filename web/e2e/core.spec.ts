import {
  demoPassword,
  expect,
  expectAccessible,
  openScreen,
  people,
  signIn,
  test,
  waitForScreen,
} from "./support/fixtures.ts";

test.describe("sign-in rules", () => {
  test("a signed-out address lands on the sign-in route with its encoded return address", async ({
    page,
  }) => {
    await openScreen(page, "/tarefas/42?aba=historico");
    await expect(page).toHaveURL(/\/login\?returnTo=%2Ftarefas%2F42%3Faba%3Dhistorico$/);
    await expect(page.getByRole("button", { name: "Entrar" })).toBeVisible();
    await expectAccessible(page);
  });

  test("a person without a chosen organisation goes to the organisation choice", async ({ page }) => {
    await openScreen(page, "/login");
    await page.getByLabel("Usuário ou e-mail").fill(people.twoOrganizations);
    await page.getByLabel("Senha").fill(demoPassword);
    await page.getByRole("button", { name: "Entrar" }).click();
    await expect(page).toHaveURL(/\/organizacoes\/selecionar/);
    await expect(page).toHaveTitle("Selecionar organização · Varnel BPMS");
    await expectAccessible(page);
  });

  test("unknown addresses show the not-found screen even when signed out", async ({ page }) => {
    await openScreen(page, "/xyz");
    await expect(page.getByRole("heading", { name: "Página não encontrada" })).toBeVisible();
    await expect(page).toHaveURL(/\/xyz$/);
    await expectAccessible(page);
  });
});

test.describe("menu by permission", () => {
  const administration = [
    "Usuários",
    "Equipes",
    "Funções",
    "Grupos de acesso",
    "Configurações da organização",
  ];

  test("the organisation administrator sees every group but the platform's", async ({ page }) => {
    await signIn(page, people.admin);
    const menu = page.getByRole("navigation", { name: "Menu principal" });
    for (const item of [
      "Início",
      "Tarefas",
      "Solicitações",
      "Monitoramento",
      "Aplicativos",
      "Conectores",
      ...administration,
    ]) {
      await expect(menu.getByRole("link", { name: item, exact: true })).toBeVisible();
    }
    await expect(menu.getByRole("link", { name: "Organizações", exact: true })).toHaveCount(0);
    await expect(menu.getByRole("link", { name: "Consumo de IA", exact: true })).toHaveCount(1);
    await expectAccessible(page);
  });

  test("a monitor of one application sees monitoring and failures but no administration", async ({
    page,
  }) => {
    await signIn(page, people.appMonitor);
    const menu = page.getByRole("navigation", { name: "Menu principal" });
    await expect(menu.getByRole("link", { name: "Monitoramento", exact: true })).toBeVisible();
    await expect(menu.getByRole("link", { name: "Falhas", exact: true })).toBeVisible();
    for (const item of [...administration, "Aplicativos", "Tarefas"]) {
      await expect(menu.getByRole("link", { name: item, exact: true })).toHaveCount(0);
    }
  });

  test("the platform administrator also sees the organisations of the platform", async ({ page }) => {
    await signIn(page, people.platformAdmin);
    const menu = page.getByRole("navigation", { name: "Menu principal" });
    await expect(menu.getByRole("link", { name: "Organizações", exact: true })).toBeVisible();
  });
});

test.describe("global reactions to the server", () => {
  test("a revoked session sends the user to sign in again with the expired notice", async ({ page }) => {
    const session = await signIn(page, people.requester, "/tarefas");
    await expect(page.getByRole("heading", { name: "Tarefas" })).toBeVisible();
    const revoked = await page.request.post("/api/auth/logout", {
      headers: { Authorization: `Bearer ${session.token}` },
    });
    expect(revoked.ok()).toBe(true);
    await page.reload();
    await waitForScreen(page);
    await expect(page).toHaveURL(/\/login\?returnTo=%2Ftarefas&expirada=1$/);
    await expectAccessible(page);
  });

  test("a refused call goes to the access-denied screen", async ({ page }) => {
    await page.route(/\/api\/tasks(\/paginator)?(\?.*)?$/, (route) =>
      route.fulfill({
        status: 403,
        contentType: "application/json",
        body: JSON.stringify({ error: { code: "forbidden", message: "Você não tem acesso a esta área." } }),
      }),
    );
    await signIn(page, people.requester);
    await expect(page).toHaveURL(/\/acesso-negado$/);
    await expect(page.getByRole("heading", { name: "Acesso negado" })).toBeVisible();
    await expectAccessible(page);
  });
});

test.describe("application shell and home", () => {
  test("the theme survives a reload", async ({ page }) => {
    await signIn(page, people.requester);
    const html = page.locator("html");
    const before = await html.getAttribute("data-theme");
    await page.getByRole("button", { name: "Alternar tema" }).click();
    const chosen = before === "dark" ? "light" : "dark";
    await expect(html).toHaveAttribute("data-theme", chosen);
    await page.reload();
    await waitForScreen(page);
    await expect(html).toHaveAttribute("data-theme", chosen);
    await expectAccessible(page);
  });

  test("the home page shows the service state and the empty task list", async ({ page }) => {
    await signIn(page, people.requester);
    await expect(page.getByRole("heading", { name: "Início" })).toBeVisible();
    await expect(page.getByText("Operação normal")).toBeVisible();
    await expect(page.getByText("No ar")).toBeVisible();
    await expect(page.getByText("Nenhuma tarefa por aqui")).toBeVisible();
    await expect(page).toHaveTitle("Início · Varnel BPMS");
    await expectAccessible(page);
  });
});
