// Writes the brand artwork: the mark, the two wordmarks, the 192-pixel icon and the shell's splash picture.
// Run with `npm run brand` after changing anything here; the outputs are committed. Needs rsvg-convert
// (Debian: librsvg2-bin) and ImageMagick's convert (Debian: imagemagick).
//
// Text is turned into outlines with opentype.js, since an SVG shown through <img> cannot load web fonts.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import opentype from "opentype.js";

const webDir = fileURLToPath(new URL("..", import.meta.url));
const brandDir = join(webDir, "assets", "brand");
const shellResources = join(webDir, "..", "shell", "resources");
const require = createRequire(import.meta.url);

const VIOLET = "#5b3fd1";
const VIOLET_LIGHT = "#7358ec";
const VIOLET_DEEP = "#4a2fbf";
const INK = "#1b1c33";
const WHITE = "#ffffff";

const SPLASH_WIDTH = 640;
const SPLASH_HEIGHT = 360;

/** @param {string} file */
function loadFont(file) {
  const data = readFileSync(require.resolve(file));
  return opentype.parse(data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength));
}

const display = loadFont("@fontsource/space-grotesk/files/space-grotesk-latin-700-normal.woff");
const text = loadFont("@fontsource/dm-sans/files/dm-sans-latin-400-normal.woff");

/** @param {number} value */
function num(value) {
  return String(Math.round(value * 100) / 100);
}

// The mark, on a 64-unit grid: a start event (ring), a task (square) and an end event (dot), joined so the
// flow draws a V.
const START = { x: 17, y: 21 };
const TASK = { x: 32, y: 44 };
const END = { x: 47, y: 21 };
const NODE_RADIUS = 6.5;
const RING_WIDTH = 4;
const TASK_SIZE = 13;
const CONNECTOR_WIDTH = 4.5;

/**
 * Segment from a to b, with each end pulled back by its own gap so it meets the node outlines.
 * @param {{x: number, y: number}} a @param {{x: number, y: number}} b @param {number} gapA @param {number} gapB
 */
function connector(a, b, gapA, gapB) {
  const length = Math.hypot(b.x - a.x, b.y - a.y);
  const ux = (b.x - a.x) / length;
  const uy = (b.y - a.y) / length;
  return `M${num(a.x + ux * gapA)} ${num(a.y + uy * gapA)}L${num(b.x - ux * gapB)} ${num(b.y - uy * gapB)}`;
}

/** The flow drawn in one colour, without the tile behind it. @param {string} colour */
function flow(colour) {
  const half = TASK_SIZE / 2;
  const lines = [
    connector(START, TASK, NODE_RADIUS + RING_WIDTH / 2 - 1, half),
    connector(TASK, END, half, NODE_RADIUS - 1),
  ].join("");
  return [
    `<path d="${lines}" fill="none" stroke="${colour}" stroke-width="${num(CONNECTOR_WIDTH)}" stroke-linecap="round"/>`,
    `<circle cx="${num(START.x)}" cy="${num(START.y)}" r="${num(NODE_RADIUS)}" fill="none" stroke="${colour}" stroke-width="${num(RING_WIDTH)}"/>`,
    `<rect x="${num(TASK.x - half)}" y="${num(TASK.y - half)}" width="${num(TASK_SIZE)}" height="${num(TASK_SIZE)}" rx="3.5" fill="${colour}"/>`,
    `<circle cx="${num(END.x)}" cy="${num(END.y)}" r="${num(NODE_RADIUS + 1)}" fill="${colour}"/>`,
  ].join("");
}

const TILE = `<rect width="64" height="64" rx="15"`;

/** The mark in colour: a violet tile with the flow in white. @param {string} id */
function colourMark(id) {
  return [
    `<defs><linearGradient id="${id}" x1="0" y1="0" x2="64" y2="64" gradientUnits="userSpaceOnUse">`,
    `<stop offset="0" stop-color="${VIOLET_LIGHT}"/><stop offset="1" stop-color="${VIOLET_DEEP}"/>`,
    `</linearGradient></defs>`,
    `${TILE} fill="url(#${id})"/>`,
    flow(WHITE),
  ].join("");
}

/** The mark in one colour: the tile with the flow cut out of it. @param {string} id @param {string} colour */
function knockoutMark(id, colour) {
  return [
    `<defs><mask id="${id}" maskUnits="userSpaceOnUse" x="0" y="0" width="64" height="64">`,
    `${TILE} fill="#fff"/>${flow("#000")}</mask></defs>`,
    `${TILE} fill="${colour}" mask="url(#${id})"/>`,
  ].join("");
}

/**
 * Outlines of a line of text set from (x, baseline), as one path per run so runs can differ in colour.
 * @param {import("opentype.js").Font} font @param {{text: string, fill: string}[]} runs @param {number} x
 * @param {number} baseline @param {number} size @param {number} [tracking] extra advance per letter, in em
 */
function textRuns(font, runs, x, baseline, size, tracking = 0) {
  const options = { kerning: true, letterSpacing: tracking };
  let cursor = x;
  const paths = [];
  for (const run of runs) {
    const path = font.getPath(run.text, cursor, baseline, size, options);
    // An object argument would flip the outlines upside down by default.
    paths.push(`<path fill="${run.fill}" d="${path.toPathData({ decimalPlaces: 2, flipY: false })}"/>`);
    cursor += font.getAdvanceWidth(run.text, size, options);
  }
  // The last letter's spacing is not part of the line.
  return { svg: paths.join(""), width: cursor - x - tracking * size };
}

const WORDMARK_SIZE = 40;
const WORDMARK_GAP = 16;
const CAP_HEIGHT = (display.tables.os2.sCapHeight / display.unitsPerEm) * WORDMARK_SIZE;

/**
 * Mark plus "Varnel BPMS", 64 units tall, text cap height centred on the mark.
 * @param {string} markSvg @param {string} nameFill @param {string} productFill
 */
function wordmark(markSvg, nameFill, productFill) {
  const baseline = 32 + CAP_HEIGHT / 2;
  const name = textRuns(
    display,
    [
      { text: "Varnel ", fill: nameFill },
      { text: "BPMS", fill: productFill },
    ],
    64 + WORDMARK_GAP,
    baseline,
    WORDMARK_SIZE,
  );
  const width = Math.ceil(64 + WORDMARK_GAP + name.width);
  return { width, height: 64, body: `${markSvg}${name.svg}` };
}

/** @param {number} width @param {number} height @param {string} body @param {string} label */
function svgDocument(width, height, body, label) {
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${num(width)}" height="${num(height)}" ` +
    `viewBox="0 0 ${num(width)} ${num(height)}" role="img" aria-label="${label}">` +
    `<title>${label}</title>${body}</svg>\n`
  );
}

/** The splash: the white wordmark on the window's dark violet, with a faint process flow behind it. */
function splash() {
  const W = SPLASH_WIDTH;
  const H = SPLASH_HEIGHT;
  const white = wordmark(knockoutMark("splash-knockout", WHITE), WHITE, WHITE);
  const scale = 1.05;
  const markWidth = white.width * scale;
  const markX = (W - markWidth) / 2;
  const markY = 138;

  const tagline = textRuns(
    text,
    [{ text: "PLATAFORMA DE PROCESSOS DE NEGÓCIO", fill: "#b9b3e6" }],
    0,
    0,
    10.5,
    0.16,
  );
  const taglineX = (W - tagline.width) / 2;
  const taglineY = markY + 64 * scale + 34;

  // Segments stop at the node outlines, so nothing shows through the hollow nodes.
  const line = `fill="none" stroke="#8f7cf0" stroke-width="1" stroke-linejoin="round"`;
  const node = `fill="none" stroke="#8f7cf0" stroke-width="1"`;
  const decoration = [
    // Upper flow: enters from the left, steps up through a task, down through an event and a gateway.
    `<g opacity=".3"><path d="M0 74.5H93.5M96.5 71.5V52.5H205.5M219.5 52.5H330.5V83.5M333.5 86.5H506.5M518.5 86.5H640" ${line}/></g>`,
    `<g opacity=".55">`,
    `<circle cx="96.5" cy="74.5" r="3" ${node}/>`,
    `<rect x="205.5" y="45.5" width="14" height="14" rx="3" ${node}/>`,
    `<circle cx="330.5" cy="86.5" r="3" ${node}/>`,
    `<path d="M512.5 80.5L518.5 86.5L512.5 92.5L506.5 86.5Z" ${node}/>`,
    `</g>`,
    // Lower flow, fainter.
    `<g opacity=".24"><path d="M0 296.5H179.5M182.5 293.5V274.5H293.5M307.5 274.5H449.5M452.5 277.5V306.5H556M565 306.5H640" ${line}/></g>`,
    `<g opacity=".45">`,
    `<circle cx="182.5" cy="296.5" r="3" ${node}/>`,
    `<rect x="293.5" y="267.5" width="14" height="14" rx="3" ${node}/>`,
    `<circle cx="452.5" cy="274.5" r="3" ${node}/>`,
    `<circle cx="560.5" cy="306.5" r="4.5" ${node}/>`,
    `</g>`,
  ].join("");

  const corner = 18;
  const size = 6;
  const near = corner;
  const farX = W - corner - size;
  const farY = H - corner - size;
  const corners = [
    { x: near, y: near },
    { x: farX, y: near },
    { x: near, y: farY },
    { x: farX, y: farY },
  ]
    .map(
      ({ x, y }) =>
        `<rect x="${num(x)}" y="${num(y)}" width="${size}" height="${size}" fill="#8f7cf0" opacity=".7"/>`,
    )
    .join("");

  const body = [
    `<defs>`,
    `<linearGradient id="splash-bg" x1="0" y1="0" x2="${W}" y2="${H}" gradientUnits="userSpaceOnUse">`,
    `<stop offset="0" stop-color="#181b35"/><stop offset="1" stop-color="#221a4a"/></linearGradient>`,
    `<radialGradient id="splash-glow" cx="${W / 2}" cy="${markY + 32}" r="260" gradientUnits="userSpaceOnUse">`,
    `<stop offset="0" stop-color="${VIOLET}" stop-opacity=".34"/><stop offset="1" stop-color="${VIOLET}" stop-opacity="0"/>`,
    `</radialGradient>`,
    `</defs>`,
    `<rect width="${W}" height="${H}" fill="url(#splash-bg)"/>`,
    `<rect width="${W}" height="${H}" fill="url(#splash-glow)"/>`,
    decoration,
    corners,
    `<g transform="translate(${num(markX)} ${num(markY)}) scale(${scale})">${white.body}</g>`,
    `<g transform="translate(${num(taglineX)} ${num(taglineY)})">${tagline.svg}</g>`,
  ].join("");
  return svgDocument(W, H, body, "Varnel BPMS");
}

/** @param {string} command @param {string[]} args */
function run(command, args) {
  try {
    return execFileSync(command, args, { maxBuffer: 64 * 1024 * 1024 });
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error);
    throw new Error(`${command} failed (install librsvg2-bin and imagemagick): ${reason}`);
  }
}

/** @param {string} file @param {string | Buffer} content */
function write(file, content) {
  writeFileSync(file, content);
  console.log(`wrote ${file}`);
}

function main() {
  const icon = join(brandDir, "varnel-bpms-icone.svg");
  write(icon, svgDocument(64, 64, colourMark("varnel-tile"), "Varnel BPMS"));

  const colour = wordmark(colourMark("varnel-tile"), INK, VIOLET);
  write(
    join(brandDir, "varnel-bpms-cor.svg"),
    svgDocument(colour.width, colour.height, colour.body, "Varnel BPMS"),
  );

  const white = wordmark(knockoutMark("varnel-knockout", WHITE), WHITE, WHITE);
  write(
    join(brandDir, "varnel-bpms-branca.svg"),
    svgDocument(white.width, white.height, white.body, "Varnel BPMS"),
  );

  write(join(brandDir, "varnel-bpms-icone-192.png"), run("rsvg-convert", ["-w", "192", "-h", "192", icon]));

  const splashSvg = join(shellResources, "splash.svg");
  write(splashSvg, splash());

  const scratch = mkdtempSync(join(tmpdir(), "varnel-brand-"));
  try {
    const png = join(scratch, "splash.png");
    writeFileSync(
      png,
      run("rsvg-convert", ["-w", String(SPLASH_WIDTH), "-h", String(SPLASH_HEIGHT), splashSvg]),
    );
    const pixels = run("convert", [png, "-depth", "8", "BGRA:-"]);
    if (pixels.length !== SPLASH_WIDTH * SPLASH_HEIGHT * 4) {
      throw new Error(
        `splash raster has ${String(pixels.length)} bytes, expected ${String(SPLASH_WIDTH * SPLASH_HEIGHT * 4)}`,
      );
    }
    // The shell's format is BGRx: the fourth byte of each pixel is padding and must be 0.
    for (let i = 3; i < pixels.length; i += 4) {
      pixels[i] = 0;
    }
    write(join(shellResources, "splash.bgrx"), pixels);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

main();
