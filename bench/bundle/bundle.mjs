#!/usr/bin/env node
// Prints the Brotli size of what the first screen loads (the entry module with its static
// imports, the style sheet, the application shell and the home screen) and of the whole page
// build, and the share of the first screen in the whole. Run after the page build.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { fileURLToPath } from "node:url";

const dist = fileURLToPath(new URL("../../dist/", import.meta.url));
const firstScreenModules = ["AppShell", "HomePage"];
const targetKiB = 60;

function brotliSize(file) {
  return brotliCompressSync(readFileSync(file), {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11 },
  }).length;
}

function walk(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

// Static imports of a built module: `import … from "./x.js"` and bare `import "./x.js"`.
function staticImports(file) {
  const text = readFileSync(file, "utf8");
  const found = new Set();
  for (const match of text.matchAll(
    /(?:import|export)\s*(?:[^"'()]*?\sfrom\s*)?["'](\.\/[^"']+\.js)["']/g,
  )) {
    found.add(join(file, "..", match[1]));
  }
  return [...found];
}

function closure(entries) {
  const seen = new Set();
  const stack = [...entries];
  while (stack.length > 0) {
    const file = stack.pop();
    if (seen.has(file)) continue;
    seen.add(file);
    stack.push(...staticImports(file));
  }
  return seen;
}

const html = readFileSync(join(dist, "index.html"), "utf8");
const referenced = [...html.matchAll(/(?:src|href)="\/(assets\/[^"]+)"/g)].map(
  (m) => join(dist, m[1]),
);
const entryModules = referenced.filter((file) => file.endsWith(".js"));
const styles = referenced.filter((file) => file.endsWith(".css"));
const assets = walk(join(dist, "assets"));
const lazyFirst = assets.filter(
  (file) =>
    file.endsWith(".js") &&
    firstScreenModules.some((name) =>
      relative(join(dist, "assets"), file).startsWith(`${name}-`),
    ),
);
const missing = firstScreenModules.filter(
  (name) => !lazyFirst.some((file) => file.includes(`/${name}-`)),
);

const firstScreen = new Set([
  join(dist, "index.html"),
  ...styles,
  ...closure([...entryModules, ...lazyFirst]),
]);
const whole = walk(dist).filter(
  (file) =>
    !file.includes(`${join(dist, "fonts")}`) &&
    !file.includes(`${join(dist, "brand")}`),
);

const sum = (files) =>
  [...files].reduce((total, file) => total + brotliSize(file), 0);
const firstBytes = sum(firstScreen);
const wholeBytes = sum(whole);
const kib = (bytes) => (bytes / 1024).toFixed(1);

console.log(
  "page bundle, Brotli quality 11 (fonts and brand images counted apart)",
);
for (const file of [...firstScreen].sort()) {
  console.log(
    `  first screen  ${kib(brotliSize(file)).padStart(7)} KiB  ${relative(dist, file)}`,
  );
}
if (missing.length > 0)
  console.log(`  (no module named ${missing.join(", ")} in this build)`);
console.log(
  `  first screen: ${kib(firstBytes)} KiB in ${firstScreen.size} files (target <= ${targetKiB} KiB)`,
);
console.log(`  whole app:    ${kib(wholeBytes)} KiB in ${whole.length} files`);
console.log(
  `  ratio first screen / whole app: ${(firstBytes / wholeBytes).toFixed(3)}`,
);
const fonts = walk(join(dist, "fonts")).filter((file) =>
  file.endsWith(".woff2"),
);
console.log(
  `  fonts (already compressed): ${kib(sum(fonts))} KiB in ${fonts.length} files`,
);
