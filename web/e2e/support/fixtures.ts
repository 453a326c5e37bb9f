import AxeBuilder from "@axe-core/playwright";
import { test as base, expect, type APIRequestContext, type Page } from "@playwright/test";
import { startDevserver, type Devserver } from "./devserver.ts";
import { totp } from "./totp.ts";

export { expect };

/** The seeded people, by sign-in name. */
export const people = {
  admin: "ana.admin",
  modeller: "bruno.modelador",
  executor: "carla.executora",
  requester: "diego.solicitante",
  appMonitor: "elisa.monitora",
  platformAdmin: "fabio.plataforma",
  twoOrganizations: "gabi.duas",
} as const;

export const demoPassword = process.env["VARNEL_DEMO_PASSWORD"] ?? "varnel-demo";

/** The Base32 key of Carla's second factor on the demo database. */
export const demoTotpSecret = process.env["VARNEL_DEMO_TOTP_SECRET"] ?? "JBSWY3DPEHPK3PXP";

interface SessionAnswer {
  token: string;
  user: unknown;
  organization: unknown;
  memberships: unknown;
}

interface Fixtures {
  server: Devserver;
}

// Every test gets its own server and a fresh database, so sign-outs and writes never leak.
export const test = base.extend<Fixtures>({
  // eslint-disable-next-line no-empty-pattern -- Playwright reads the fixture's dependencies from this pattern.
  server: async ({}, use) => {
    const server = await startDevserver();
    await use(server);
    await server.stop();
  },
  baseURL: async ({ server }, use) => {
    await use(server.url);
  },
});

/** Signs in through the API and stores the session as the page would, then opens `path`. */
export async function signIn(page: Page, login: string, path = "/"): Promise<SessionAnswer> {
  const answer = await page.request.post("/api/auth/login", { data: { login, password: demoPassword } });
  expect(answer.ok(), `sign-in of ${login}`).toBe(true);
  let { data } = (await answer.json()) as { data: SessionAnswer & { mfaToken?: string } };
  if (data.mfaToken !== undefined && data.mfaToken !== "") {
    // Carla has a second factor: her authenticator's code, from the demo key.
    const verified = await page.request.post("/api/auth/2fa/verify", {
      data: { mfaToken: data.mfaToken, code: totp(demoTotpSecret) },
    });
    expect(verified.ok(), `second factor of ${login}`).toBe(true);
    ({ data } = (await verified.json()) as { data: SessionAnswer });
  }
  expect(data.token, `${login} is signed in`).toBeTruthy();
  // A page that never redirects, so the storage of the origin can be written before the app reads it.
  await page.goto("/acesso-negado");
  await page.evaluate((session) => {
    localStorage.setItem(
      "varnelbpms.session",
      JSON.stringify({
        jwt: session.token,
        user: session.user,
        organization: session.organization,
        memberships: session.memberships,
      }),
    );
  }, data);
  await openScreen(page, path);
  return data;
}

// A loaded machine (two cores, a browser per worker) can take several seconds to show a first screen; the
// page says when it is there, so the tests wait for that instead of a short fixed time.
const SCREEN_TIMEOUT_MS = 20_000;

/**
 * Waits until the page shows its route's screen (the page marks the root with the route's name at the moment it
 * tells the desktop shell it is ready) and no part of it is still loading (`aria-busy`).
 */
export async function waitForScreen(page: Page): Promise<void> {
  await expect(page.locator("html[data-screen-ready]")).toBeAttached({ timeout: SCREEN_TIMEOUT_MS });
  await expect(page.locator('[aria-busy="true"]')).toHaveCount(0, { timeout: SCREEN_TIMEOUT_MS });
}

/** Opens an address as a fresh page load and waits for its screen. */
export async function openScreen(page: Page, path: string): Promise<void> {
  await page.goto(path);
  await waitForScreen(page);
}

/** Fails on serious and critical accessibility violations of what the page shows now. */
export async function expectAccessible(page: Page): Promise<void> {
  // Colours are judged as they end: a window still fading in would read as low contrast. Endless ones
  // (spinners, placeholders) are left alone.
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .every(
        (animation) =>
          animation.playState !== "running" || animation.effect?.getTiming().iterations === Infinity,
      ),
  );
  const results = await new AxeBuilder({ page }).analyze();
  const blocking = results.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
  expect(
    blocking.map(
      (v) =>
        `${v.id} (${String(v.impact)}): ${v.help} — ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`,
    ),
    `accessibility of ${page.url()}`,
  ).toEqual([]);
}

const shots = process.env["VARNEL_E2E_SHOTS"];

/** A full-page screenshot into VARNEL_E2E_SHOTS, when that folder is set. */
export async function shot(page: Page, name: string): Promise<void> {
  if (shots !== undefined && shots !== "") {
    await page.screenshot({ path: `${shots}/${name}.png`, fullPage: true });
  }
}

/** The session token of a demo person without a second factor, signed in through the API. */
export async function tokenOf(request: APIRequestContext, login: string): Promise<string> {
  const answer = await request.post("/api/auth/login", { data: { login, password: demoPassword } });
  expect(answer.ok(), `sign-in of ${login}`).toBe(true);
  return ((await answer.json()) as { data: { token: string } }).data.token;
}
