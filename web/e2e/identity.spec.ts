import type { Page } from "@playwright/test";
import {
  demoPassword,
  demoTotpSecret,
  expect,
  expectAccessible,
  openScreen,
  people,
  signIn,
  test,
  waitForScreen,
} from "./support/fixtures.ts";
import { totp } from "./support/totp.ts";

async function submitPassword(page: Page, login: string, password = demoPassword): Promise<void> {
  await page.getByLabel("Usuário ou e-mail").fill(login);
  await page.getByLabel("Senha").fill(password);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
}

interface MailMessage {
  to: string;
  subject: string;
  links: string[];
}

async function lastLink(page: Page, to: string, pattern: RegExp): Promise<string> {
  await expect
    .poll(async () => {
      const answer = await page.request.get(`/api/dev/mailbox?to=${encodeURIComponent(to)}`);
      const { data } = (await answer.json()) as { data: { messages: MailMessage[] } };
      return data.messages.flatMap((m) => m.links).find((link) => pattern.test(link)) ?? "";
    })
    .not.toBe("");
  const answer = await page.request.get(`/api/dev/mailbox?to=${encodeURIComponent(to)}`);
  const { data } = (await answer.json()) as { data: { messages: MailMessage[] } };
  const link = data.messages.flatMap((m) => m.links).find((l) => pattern.test(l));
  if (link === undefined) {
    throw new Error(`no link for ${to}`);
  }
  // The mailbox names the server's own origin; the test's server runs on a port of its own.
  const url = new URL(link);
  return url.pathname + url.search;
}

test.describe("password sign-in", () => {
  test("signs in with login and password and reaches the home page", async ({ page }) => {
    await openScreen(page, "/login");
    await expectAccessible(page);
    await submitPassword(page, people.requester);
    await expect(page).toHaveURL(/\/$/);
    await expect(page.getByRole("heading", { name: "Início" })).toBeVisible();
  });

  test("a wrong password shows the message of its code", async ({ page }) => {
    await openScreen(page, "/login");
    await submitPassword(page, people.requester, "senha-errada");
    await expect(
      page.getByText("Login ou senha inválidos. Confira os dados e tente novamente."),
    ).toBeVisible();
    await expect(page).toHaveURL(/\/login$/);
  });
});

test.describe("second factor", () => {
  test("a person with a second factor signs in with the authenticator's code", async ({ page }) => {
    await openScreen(page, "/login");
    await submitPassword(page, people.executor);
    await expect(page.getByRole("heading", { name: "Confirme sua identidade" })).toBeVisible();
    await expectAccessible(page);
    await page.getByRole("textbox").first().fill(totp(demoTotpSecret));
    await page.getByRole("button", { name: "Confirmar código" }).click();
    await expect(page.getByRole("heading", { name: "Início" })).toBeVisible();
  });

  test("an organisation that requires the factor enrols it during sign-in", async ({ page }) => {
    await openScreen(page, "/login");
    await submitPassword(page, "joana.segunda");
    await expect(page.getByRole("heading", { name: "Configure o segundo fator" })).toBeVisible();
    await expect(
      page.getByRole("img", { name: "Código QR para configurar o segundo fator no aplicativo autenticador" }),
    ).toBeVisible();
    // The key is shown in groups of four Base32 characters.
    const text = await page.locator("body").innerText();
    const key = /\b[A-Z2-7]{4}(?: [A-Z2-7]{1,4}){3,}\b/.exec(text)?.[0] ?? "";
    expect(key, "the grouped key on the screen").not.toBe("");
    await page
      .getByRole("textbox")
      .first()
      .fill(totp(key.replace(/\s/g, "")));
    await page.getByRole("button", { name: "Ativar e continuar" }).click();
    await expect(page.getByRole("heading", { name: "Segundo fator ativado" })).toBeVisible();
    await expectAccessible(page);
    await page.getByRole("button", { name: "Guardei os códigos, continuar" }).click();
    await expect(page.getByRole("heading", { name: "Início" })).toBeVisible();
  });
});

test("single sign-on through the development provider keeps the return address", async ({ page }) => {
  await openScreen(page, "/solicitacoes");
  await expect(page).toHaveURL(/\/login\?returnTo=%2Fsolicitacoes$/);
  await page.getByRole("button", { name: "Continuar com Google" }).click();
  await page.getByRole("link", { name: /diego\.solicitante@demo\.varnel\.dev/ }).click();
  await expect(page).toHaveURL(/\/solicitacoes$/);
  await expect(page.getByRole("heading", { name: "Solicitações" })).toBeVisible();
  // The token left the address bar and the history.
  await page.goBack();
  expect(page.url()).not.toContain("token=");
});

test.describe("links from the development mailbox", () => {
  test("an invitation leads to a new password and a sign-in with it", async ({ page }) => {
    const email = "olga.nova@demo.varnel.dev";
    const created = await page.request.post("/api/dev/invitations", { data: { email, orgCode: "demo" } });
    expect(created.ok()).toBe(true);
    await openScreen(page, await lastLink(page, email, /\/primeiro-acesso\//));
    await expect(page.getByText(`Convite enviado para ${email}.`)).toBeVisible();
    await expectAccessible(page);
    const password = "Nova-Senha-2026";
    await page.getByLabel("Nova senha").fill(password);
    await page.getByLabel("Confirme a senha").fill(password);
    await page.getByRole("button", { name: "Salvar senha" }).click();
    await expect(page).toHaveURL(/\/login\?convite=aceito$/);
    await expect(page.getByText("Convite aceito. Entre para continuar.")).toBeVisible();
    await submitPassword(page, email, password);
    await expect(page.getByRole("heading", { name: "Início" })).toBeVisible();
  });

  test("a password reset the same way, after the form's own checks", async ({ page }) => {
    await openScreen(page, "/recuperar-senha");
    await page.getByLabel("Usuário ou e-mail").fill(people.requester);
    await page.getByRole("button", { name: "Enviar solicitação" }).click();
    await expect(
      page.getByText(
        "Se houver uma conta com esses dados, você receberá as instruções para redefinir a senha.",
      ),
    ).toBeVisible();
    await openScreen(
      page,
      await lastLink(page, `${people.requester}@demo.varnel.dev`, /\/redefinir-senha\//),
    );
    const fresh = page.getByLabel("Nova senha");
    const confirmation = page.getByLabel("Confirme a senha");
    await fresh.fill("curta");
    await page.getByRole("button", { name: "Salvar senha" }).click();
    await expect(fresh).toHaveAccessibleDescription("Use pelo menos 8 caracteres.");
    await expect(confirmation).toHaveAccessibleDescription("Preencha este campo.");
    // The messages of that submit give way to the live rule as soon as the user types a new pair.
    await fresh.fill("Outra-Senha-2025");
    await confirmation.fill("Outra-Senha-2026");
    await expect(confirmation).toHaveAccessibleDescription("As senhas não coincidem.");
    await expect(fresh).toHaveAccessibleDescription("");
    const password = "Outra-Senha-2026";
    await page.getByLabel("Nova senha").fill(password);
    await page.getByLabel("Confirme a senha").fill(password);
    await page.getByRole("button", { name: "Salvar senha" }).click();
    await expect(page).toHaveURL(/\/login/);
    await submitPassword(page, people.requester, password);
    await expect(page.getByRole("heading", { name: "Início" })).toBeVisible();
  });
});

test("switching organisation keeps only the session and theme keys", async ({ page }) => {
  await signIn(page, people.twoOrganizations, "/organizacoes/selecionar");
  await page.evaluate(() => {
    localStorage.setItem("varnelbpms.theme", "dark");
    localStorage.setItem("varnelbpms.rascunho", "x");
    sessionStorage.setItem("varnelbpms.sso.returnTo", "/tarefas");
  });
  await expectAccessible(page);
  await page.getByRole("button", { name: /Segunda Organização/ }).click();
  await expect(page.getByRole("heading", { name: "Início" })).toBeVisible();
  const keys = await page.evaluate(() => ({
    local: Object.keys(localStorage).sort(),
    session: Object.keys(sessionStorage),
  }));
  expect(keys.local).toEqual(["varnelbpms.session", "varnelbpms.theme"]);
  expect(keys.session).toEqual([]);
  await expect(page.getByRole("button", { name: /Organização ativa: Segunda Organização/ })).toBeVisible();
});

test("ending the other sessions from a second browser signs the first one out", async ({
  page,
  browser,
  server,
}) => {
  await signIn(page, people.admin);
  const other = await browser.newContext({ baseURL: server.url });
  const second = await other.newPage();
  await signIn(second, people.admin, "/conta/seguranca");
  await expect(second.getByRole("heading", { name: "Segurança da conta" })).toBeVisible();
  await expectAccessible(second);
  await second.getByRole("button", { name: "Encerrar todas as outras sessões" }).click();
  await second.getByRole("button", { name: "Encerrar as outras" }).click();
  await expect(second.getByRole("heading", { name: "Segurança da conta" })).toBeVisible();
  await page.reload();
  await waitForScreen(page);
  await expect(page).toHaveURL(/\/login\?returnTo=%2F&expirada=1$/);
  await other.close();
});
