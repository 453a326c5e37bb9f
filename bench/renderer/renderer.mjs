#!/usr/bin/env node
// FormRenderer in headless Chromium: a 200-field form with a table of 100 rows by 6 columns and 3 totals.
// Mount time (mount, effects, layout; median of the runs) against as many bare number inputs in a plain
// Svelte list, and the time of a table cell edit until its total shows the new value (median and p95)
// against an edit of a bare input that repaints a sum. The harness page (this folder) is built with Vite
// from the page's own sources into a temporary folder and served on loopback.
// Run after `cd web && npm ci`: `node bench/renderer/renderer.mjs [mount runs] [edits]`.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const repository = fileURLToPath(new URL("../../", import.meta.url));
const web = join(repository, "web");
const here = fileURLToPath(new URL(".", import.meta.url));
const require = createRequire(join(web, "package.json"));
const load = (name) => import(pathToFileURL(require.resolve(name)).href);

const mountRuns = Number(process.argv[2] ?? 15);
const edits = Number(process.argv[3] ?? 100);
const chromiumPath = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";
const targets = { mountRatio: 3, editP95Ms: 16 };

const { build } = await load("vite");
const { svelte, vitePreprocess } = await load("@sveltejs/vite-plugin-svelte");
const { default: tailwindcss } = await load("@tailwindcss/vite");
const { chromium } = require("playwright-core");

// Bare imports of the harness ("svelte") are resolved as the page's own sources resolve them.
const fromPage = {
  name: "resolve-from-page",
  enforce: "pre",
  async resolveId(source, importer, options) {
    if (
      importer === undefined ||
      !importer.startsWith(here) ||
      /^[./]/.test(source) ||
      source.startsWith("\0")
    ) {
      return null;
    }
    return this.resolve(source, join(web, "main.ts"), {
      ...options,
      skipSelf: true,
    });
  },
};

const outDir = mkdtempSync(join(tmpdir(), "renderer-bench-"));
try {
  await build({
    root: here,
    configFile: false,
    // The fonts are served from their packages below, so their unresolved /fonts/ paths are expected.
    logLevel: "error",
    define: {
      __VARNEL_SERVER_ORIGIN__: JSON.stringify("http://127.0.0.1:8080"),
      __VARNEL_ASSET_HOST__: JSON.stringify("varnelbpms.localhost"),
    },
    plugins: [
      fromPage,
      tailwindcss(),
      svelte({ configFile: false, preprocess: vitePreprocess() }),
    ],
    build: { outDir, emptyOutDir: true, assetsInlineLimit: 0 },
  });

  // /fonts/<name> as the page's build copies them: from the @fontsource package of the family.
  const fontFile = (name) => {
    const family = ["dm-sans", "space-grotesk", "ibm-plex-mono"].find((slug) =>
      name.startsWith(`${slug}-`),
    );
    return family === undefined
      ? ""
      : join(web, "node_modules", "@fontsource", family, "files", name);
  };
  const types = {
    ".html": "text/html",
    ".js": "text/javascript",
    ".css": "text/css",
    ".woff2": "font/woff2",
  };
  const server = createServer((request, answer) => {
    const pathname = new URL(request.url ?? "/", "http://x").pathname;
    const font = /^\/fonts\/([a-z0-9-]+\.woff2)$/.exec(pathname);
    const path =
      font !== null ? fontFile(font[1]) : normalize(join(outDir, pathname));
    if (font === null && !path.startsWith(outDir + sep)) {
      answer.writeHead(404).end();
      return;
    }
    try {
      const file = path.endsWith(sep) ? join(path, "index.html") : path;
      const body = readFileSync(file);
      answer.writeHead(200, {
        "content-type": types[extname(file)] ?? "application/octet-stream",
      });
      answer.end(body);
    } catch {
      answer.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();

  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ["--no-sandbox"],
  });
  try {
    const page = await browser.newPage({
      viewport: { width: 1440, height: 1000 },
    });
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.waitForFunction(() => window.rendererBench !== undefined, null, {
      timeout: 30_000,
    });
    if (problems.length > 0) throw new Error(problems.join("\n"));

    const fields = await page.evaluate(() => window.rendererBench.fields);
    const mounts = await page.evaluate(
      (runs) => window.rendererBench.mountTimes(runs),
      mountRuns,
    );
    const editing = await page.evaluate(
      (count) => window.rendererBench.editTimes(count),
      edits,
    );

    const median = (values) => percentile(values, 0.5);
    const formMount = median(mounts.form);
    const bareMount = median(mounts.bare);
    const mountRatio = formMount / bareMount;
    const editP95 = percentile(editing.form, 0.95);
    const bareEditP95 = percentile(editing.bare, 0.95);
    console.log(
      `formulário de ${fields} campos (tabela 100×6, 3 totais), ${mounts.controls} controles; ` +
        `${mountRuns} montagens, ${edits} edições`,
    );
    console.log(
      `montagem: FormRenderer mediana ${formMount.toFixed(1)} ms (mín. ${Math.min(...mounts.form).toFixed(1)}) · ` +
        `${mounts.controls} inputs simples mediana ${bareMount.toFixed(1)} ms (mín. ${Math.min(...mounts.bare).toFixed(1)}) · ` +
        `razão ${mountRatio.toFixed(2)}`,
    );
    console.log(
      `edição de célula até o total: mediana ${median(editing.form).toFixed(2)} ms, p95 ${editP95.toFixed(2)} ms, ` +
        `máx. ${Math.max(...editing.form).toFixed(2)} ms · input simples com soma: mediana ${median(editing.bare).toFixed(2)} ms, ` +
        `p95 ${bareEditP95.toFixed(2)} ms · razão p95 ${(editP95 / bareEditP95).toFixed(2)}`,
    );
    console.log(`totais ao fim: ${editing.totals}`);
    console.log(
      `metas: montagem ≤ ${targets.mountRatio}× os inputs simples: ${mountRatio <= targets.mountRatio ? "atingida" : "NÃO atingida"} · ` +
        `p95 da edição ≤ ${targets.editP95Ms} ms: ${editP95 <= targets.editP95Ms ? "atingida" : "NÃO atingida"}`,
    );
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  rmSync(outDir, { recursive: true, force: true });
}

function percentile(values, fraction) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[
    Math.max(
      0,
      Math.min(sorted.length - 1, Math.ceil(fraction * sorted.length) - 1),
    )
  ];
}
