import { availableParallelism } from "node:os";
import { defineConfig } from "@playwright/test";
import { chromiumPath } from "./e2e/support/browser.ts";

// Debian's Chromium, never a downloaded browser. Its sandbox needs an unprivileged user, so it is
// turned off only when the tests run as root.
const runsAsRoot = process.getuid?.() === 0;

// Each worker drives a browser and its own devserver: half the cores this process may use (the affinity mask
// counts, so `taskset` is honoured), at least one.
const workers = Math.max(1, Math.floor(availableParallelism() / 2));

export default defineConfig({
  testDir: "e2e",
  outputDir: "test-results",
  fullyParallel: true,
  forbidOnly: process.env["CI"] !== undefined,
  retries: 0,
  workers,
  timeout: 30_000,
  reporter: [["list"]],
  use: {
    browserName: "chromium",
    launchOptions: {
      chromiumSandbox: !runsAsRoot,
      executablePath: chromiumPath(),
      args: [
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
      ],
    },
    viewport: { width: 1280, height: 800 },
    locale: "pt-BR",
    timezoneId: "America/Sao_Paulo",
    trace: "retain-on-failure",
  },
});
