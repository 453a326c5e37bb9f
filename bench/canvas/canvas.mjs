#!/usr/bin/env node
// Flow editor canvas at 200, 2,000 and 10,000 elements in headless Chromium against the development
// server: time from navigation to the first painted canvas, the frame time of a scripted drag (pointer
// move to a laid-out frame, median and p95) and the time of one undo, with the 2,000/200 ratios. The
// 200- and 2,000-element flows are generated and saved into fresh drafts; the 10,000-element one is the
// seeded "ver-grande-1". Run after the page build: `node bench/canvas/canvas.mjs [drag steps]`.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const repository = fileURLToPath(new URL("../../", import.meta.url));
const require = createRequire(`${repository}web/package.json`);
const { chromium } = require("playwright-core");

const dragSteps = Number(process.argv[2] ?? 60);
const password = process.env.VARNEL_DEMO_PASSWORD ?? "varnel-demo";
const chromiumPath = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";

function devserverBinary() {
  const candidates = [
    process.env.VARNEL_DEVSERVER_BIN,
    `${repository}build/devserver/varnel-devserver`,
    `${repository}build/test/devserver/varnel-devserver`,
  ].filter((path) => path !== undefined && path !== "");
  const found = candidates.find((path) => existsSync(path));
  if (found === undefined) {
    throw new Error(
      `varnel-devserver não encontrado (procurado em ${candidates.join(", ")})`,
    );
  }
  return found;
}

function startDevserver() {
  const child = spawn(
    devserverBinary(),
    [
      "--port",
      "0",
      "--db",
      ":memory:",
      "--web",
      `${repository}dist`,
      "--fast-hash",
    ],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  return new Promise((resolve, reject) => {
    let output = "";
    child.stdout.on("data", (chunk) => {
      output += chunk.toString();
      const found = /ouvindo em (http:\/\/\S+)/.exec(output);
      if (found !== null) {
        resolve({ url: found[1], stop: () => child.kill("SIGTERM") });
      }
    });
    child.on("exit", (code) => {
      reject(new Error(`o servidor terminou com o código ${String(code)}`));
    });
  });
}

/** A chain in rows of 40; every fourth element also links two ahead: about 1.25 connections each. */
function generatedFlow(count) {
  const elements = [];
  const connections = [];
  for (let i = 0; i < count; i += 1) {
    const type =
      i === 0
        ? "startEvent"
        : i === count - 1
          ? "endEvent"
          : i % 4 === 2
            ? "exclusiveGateway"
            : "humanTask";
    const size =
      type === "humanTask"
        ? { w: 144, h: 72 }
        : type === "exclusiveGateway"
          ? { w: 56, h: 56 }
          : { w: 48, h: 48 };
    elements.push({
      id: `n${i}`,
      type,
      name: type === "humanTask" ? `Etapa ${i}` : "",
      position: {
        x: 40 + (i % 40) * 200,
        y: 120 + Math.floor(i / 40) * 200 - size.h / 2,
      },
      size,
    });
  }
  for (let i = 0; i + 1 < count; i += 1) {
    connections.push({
      id: `c${connections.length + 1}`,
      sourceId: `n${i}`,
      targetId: `n${i + 1}`,
      order: 1,
    });
    if (i % 4 === 2 && i + 2 < count) {
      connections.push({
        id: `c${connections.length + 1}`,
        sourceId: `n${i}`,
        targetId: `n${i + 2}`,
        order: 2,
        isDefault: true,
      });
    }
  }
  return { elements, connections };
}

async function api(base, token, method, path, body) {
  const answer = await fetch(`${base}/api${path}`, {
    method,
    headers: {
      "content-type": "application/json",
      ...(token ? { authorization: `Bearer ${token}` } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await answer.text();
  if (!answer.ok) {
    throw new Error(
      `${method} ${path}: ${answer.status} ${text.slice(0, 200)}`,
    );
  }
  return JSON.parse(text).data;
}

async function draftWith(base, token, count) {
  const version = await api(
    base,
    token,
    "POST",
    "/applications/app-grande/versions",
    {
      changeDescription: `Bancada ${count}`,
    },
  );
  const current = await api(
    base,
    token,
    "GET",
    `/app-versions/${version.id}/flow`,
  );
  await api(base, token, "PUT", `/app-versions/${version.id}/flow`, {
    revision: current.revision ?? 0,
    ...generatedFlow(count),
  });
  return version.id;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1
    ? sorted[middle]
    : (sorted[middle - 1] + sorted[middle]) / 2;
}

function percentile(values, fraction) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[
    Math.min(sorted.length - 1, Math.ceil(fraction * sorted.length) - 1)
  ];
}

async function measure(browser, base, session, versionId) {
  const context = await browser.newContext({
    viewport: { width: 1440, height: 1000 },
  });
  const page = await context.newPage();
  await page.goto(`${base}/acesso-negado`);
  await page.evaluate((value) => {
    localStorage.setItem("varnelbpms.session", JSON.stringify(value));
  }, session);

  // Navigation start is the page's time origin. An observer in the page notes when the first element is in
  // the document and then waits for the frame that shows it, so the figure carries no polling delay.
  await page.addInitScript(() => {
    const observer = new MutationObserver(() => {
      if (document.querySelector("[data-element]") !== null) {
        observer.disconnect();
        requestAnimationFrame(() => {
          setTimeout(() => {
            window.__canvasPainted = performance.now();
          }, 0);
        });
      }
    });
    observer.observe(document, { childList: true, subtree: true });
  });
  await page.goto(`${base}/aplicativos/app-grande/versoes/${versionId}/fluxo`, {
    waitUntil: "commit",
  });
  await page.waitForFunction(() => window.__canvasPainted !== undefined, null, {
    timeout: 60_000,
  });
  const openMs = await page.evaluate(() => window.__canvasPainted);
  const drawn = await page.locator("[data-element]").count();

  // Press the element nearest the canvas centre with the real mouse, then move it by script so that each
  // move is timed on its own: dispatch, let the page's effects run, and force the layout of the frame.
  const target = await page.evaluate(() => {
    const svg = document.querySelector('svg[aria-label="Diagrama do fluxo"]');
    const box = svg.getBoundingClientRect();
    const cx = box.left + box.width / 2;
    const cy = box.top + box.height / 2;
    let best = null;
    for (const node of document.querySelectorAll("[data-element]")) {
      const r = node.getBoundingClientRect();
      const d = Math.hypot(
        r.left + r.width / 2 - cx,
        r.top + r.height / 2 - cy,
      );
      if (best === null || d < best.d)
        best = {
          id: node.getAttribute("data-element"),
          x: r.left + r.width / 2,
          y: r.top + r.height / 2,
          d,
        };
    }
    return best;
  });
  await page.mouse.move(target.x, target.y);
  await page.mouse.down();
  const frames = await page.evaluate(
    async ({ x, y, steps, id }) => {
      const svg = document.querySelector('svg[aria-label="Diagrama do fluxo"]');
      const times = [];
      for (let step = 1; step <= steps; step += 1) {
        const started = performance.now();
        svg.dispatchEvent(
          new PointerEvent("pointermove", {
            pointerId: 1,
            pointerType: "mouse",
            bubbles: true,
            clientX: x + step * 3,
            clientY: y + step * 2,
          }),
        );
        await Promise.resolve();
        await new Promise((resolve) => queueMicrotask(resolve));
        document
          .querySelector(`[data-element="${id}"]`)
          ?.getBoundingClientRect();
        times.push(performance.now() - started);
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
      return times;
    },
    { x: target.x, y: target.y, steps: dragSteps, id: target.id },
  );
  await page.mouse.up();

  const undoMs = await page.evaluate(async () => {
    const button = [...document.querySelectorAll("button")].find(
      (node) => node.textContent.trim() === "Desfazer",
    );
    const started = performance.now();
    button.click();
    await Promise.resolve();
    await new Promise((resolve) => queueMicrotask(resolve));
    document.body.getBoundingClientRect();
    return performance.now() - started;
  });
  await context.close();
  return {
    openMs,
    drawn,
    dragMedian: median(frames),
    dragP95: percentile(frames, 0.95),
    undoMs,
  };
}

const server = await startDevserver();
const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ["--no-sandbox"],
});
try {
  const login = await api(server.url, null, "POST", "/auth/login", {
    login: "bruno.modelador",
    password,
  });
  const session = {
    jwt: login.token,
    user: login.user,
    organization: login.organization,
    memberships: login.memberships,
  };
  const runs = [
    [200, await draftWith(server.url, login.token, 200)],
    [2000, await draftWith(server.url, login.token, 2000)],
    [10000, "ver-grande-1"],
  ];
  const results = new Map();
  for (const [count, versionId] of runs) {
    const result = await measure(browser, server.url, session, versionId);
    results.set(count, result);
    console.log(
      `${String(count).padStart(6)} elementos: abertura ${result.openMs.toFixed(0)} ms (${result.drawn} desenhados) · ` +
        `arraste mediana ${result.dragMedian.toFixed(2)} ms, p95 ${result.dragP95.toFixed(2)} ms · desfazer ${result.undoMs.toFixed(2)} ms`,
    );
  }
  const small = results.get(200);
  const medium = results.get(2000);
  console.log(
    `razões 2.000/200: abertura ${(medium.openMs / small.openMs).toFixed(2)} · arraste mediana ${(medium.dragMedian / small.dragMedian).toFixed(2)} · ` +
      `p95 ${(medium.dragP95 / small.dragP95).toFixed(2)} · desfazer ${(medium.undoMs / small.undoMs).toFixed(2)}`,
  );
  console.log(
    "metas: 2.000 abre em ≤ 500 ms com p95 do arraste ≤ 16 ms; 10.000 abre em < 2 s",
  );
} finally {
  await browser.close();
  server.stop();
}
