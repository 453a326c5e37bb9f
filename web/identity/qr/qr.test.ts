import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  alignmentPositions,
  blockLayout,
  dataCodewordCount,
  dataCodewords,
  encodeQr,
  encodeQrWithMask,
  finalCodewords,
  formatBits,
  gfMultiply,
  gfPower,
  MASK_COUNT,
  maskPenalty,
  type QrMatrix,
  qrSvg,
  qrSvgPath,
  rawModuleCount,
  rsGenerator,
  rsRemainder,
  versionBits,
} from "./qr";

// ---------------------------------------------------------------------------------------------------------------
// Slow reference arithmetic, written without the encoder's tables.

/** Shift-and-add multiplication modulo x^8 + x^4 + x^3 + x^2 + 1. */
function slowMultiply(a: number, b: number): number {
  let product = 0;
  for (let x = a, y = b; y > 0; y >>= 1) {
    if (y & 1) product ^= x;
    x <<= 1;
    if (x & 0x100) x ^= 0x11d;
  }
  return product;
}

function slowPower(n: number): number {
  let value = 1;
  for (let i = 0; i < n; i++) value = slowMultiply(value, 2);
  return value;
}

/** Coefficients from the highest power down. */
function slowPolyMultiply(p: number[], q: number[]): number[] {
  const out = new Array<number>(p.length + q.length - 1).fill(0);
  p.forEach((a, i) => {
    q.forEach((b, j) => {
      out[i + j] = (out[i + j] ?? 0) ^ slowMultiply(a, b);
    });
  });
  return out;
}

function slowGenerator(degree: number): number[] {
  let poly = [1];
  for (let i = 0; i < degree; i++) poly = slowPolyMultiply(poly, [1, slowPower(i)]);
  return poly;
}

/** Long division of message(x) · x^degree by the generator; what is left over. */
function slowRemainder(message: number[], degree: number): number[] {
  const generator = slowGenerator(degree);
  const work = [...message, ...new Array<number>(degree).fill(0)];
  for (let i = 0; i < message.length; i++) {
    const lead = work[i] ?? 0;
    if (lead === 0) continue;
    generator.forEach((g, j) => {
      work[i + j] = (work[i + j] ?? 0) ^ slowMultiply(g, lead);
    });
  }
  return work.slice(message.length);
}

/** A fixed message of `length` bytes that uses the whole byte range. */
function message(length: number, seed: number): number[] {
  const out: number[] = [];
  let x = seed;
  for (let i = 0; i < length; i++) {
    x = (x * 1103515245 + 12345) % 2147483648;
    out.push(x >>> 23);
  }
  return out;
}

const bitString = (value: number, width: number) => value.toString(2).padStart(width, "0");

// ---------------------------------------------------------------------------------------------------------------

describe("GF(256)", () => {
  it("multiplies as shift-and-add does, for every pair of elements", () => {
    const wrong: string[] = [];
    for (let a = 0; a < 256; a++) {
      for (let b = 0; b < 256; b++) {
        if (gfMultiply(a, b) !== slowMultiply(a, b)) wrong.push(`${String(a)}·${String(b)}`);
      }
    }
    expect(wrong).toEqual([]);
  });

  it.each([
    [0, 1],
    [1, 2],
    [7, 128],
    [8, 29],
    [9, 58],
    [25, 3],
    [254, 142],
    [255, 1],
    [300, slowPower(45)],
  ])("α^%i = %i", (n, value) => {
    expect(gfPower(n)).toBe(value);
  });
});

describe("Reed–Solomon", () => {
  // Published generator polynomials, as exponents of α from x^n down to x^0.
  it.each([
    [7, [0, 87, 229, 146, 149, 238, 102, 21]],
    [10, [0, 251, 67, 46, 61, 118, 70, 64, 94, 32, 45]],
  ])("the generator of degree %i has the published coefficients", (degree, exponents) => {
    expect(Array.from(rsGenerator(degree))).toEqual(exponents.map((e) => slowPower(e)));
  });

  it.each([10, 16, 18, 22, 24, 26, 28, 30])(
    "the generator of degree %i is the product of its roots",
    (degree) => {
      expect(Array.from(rsGenerator(degree))).toEqual(slowGenerator(degree));
    },
  );

  it("gives the published EC codewords of the version 1-M worked example", () => {
    const data = [
      0x10, 0x20, 0x0c, 0x56, 0x61, 0x80, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11,
    ];
    expect(Array.from(rsRemainder(data, 10))).toEqual([
      0xa5, 0x24, 0xd4, 0xc1, 0xed, 0x36, 0xc7, 0x87, 0x2c, 0x55,
    ]);
  });

  it.each([
    [16, 10],
    [28, 16],
    [27, 16],
    [32, 18],
    [36, 22],
    [43, 24],
    [46, 28],
    [51, 30],
    [3, 30],
  ])("a %i-byte block with %i EC codewords matches long division", (length, degree) => {
    const data = message(length, length * 31 + degree);
    expect(Array.from(rsRemainder(data, degree))).toEqual(slowRemainder(data, degree));
  });
});

describe("format and version information", () => {
  // Level M rows of the published format information table.
  it.each([
    [0, "101010000010010"],
    [1, "101000100100101"],
    [2, "101111001111100"],
    [3, "101101101001011"],
    [4, "100010111111001"],
    [5, "100000011001110"],
    [6, "100111110010111"],
    [7, "100101010100000"],
  ])("level M with mask %i is %s", (mask, bits) => {
    expect(bitString(formatBits(mask), 15)).toBe(bits);
  });

  it.each([
    [7, "000111110010010100"],
    [8, "001000010110111100"],
    [9, "001001101010011001"],
    [10, "001010010011010011"],
    [40, "101000110001101001"],
  ])("version %i is %s", (version, bits) => {
    expect(bitString(versionBits(version), 18)).toBe(bits);
  });
});

describe("symbol layout", () => {
  it.each([
    [1, []],
    [2, [6, 18]],
    [7, [6, 22, 38]],
    [15, [6, 26, 48, 70]],
    [19, [6, 30, 58, 86]],
    [32, [6, 34, 60, 86, 112, 138]],
    [36, [6, 24, 50, 76, 102, 128, 154]],
    [40, [6, 30, 58, 86, 114, 142, 170]],
  ])("version %i has alignment centres at %j", (version, positions) => {
    expect(alignmentPositions(version)).toEqual(positions);
  });

  it("fills every version's modules exactly with its blocks' codewords and remainder bits", () => {
    const misfits: string[] = [];
    for (let version = 1; version <= 40; version++) {
      const { ecPerBlock, dataPerBlock } = blockLayout(version);
      const codewords = dataPerBlock.reduce((sum, n) => sum + n + ecPerBlock, 0);
      if (codewords !== Math.floor(rawModuleCount(version) / 8)) misfits.push(`v${String(version)}`);
    }
    expect(misfits).toEqual([]);
  });

  it.each([
    [1, 26, 0],
    [2, 44, 7],
    [7, 196, 0],
    [10, 346, 0],
    [14, 581, 3],
    [21, 1156, 4],
    [25, 1588, 4],
    [28, 1921, 3],
    [35, 2876, 0],
    [40, 3706, 0],
  ])("version %i holds %i codewords and %i remainder bits", (version, codewords, remainder) => {
    expect([Math.floor(rawModuleCount(version) / 8), rawModuleCount(version) % 8]).toEqual([
      codewords,
      remainder,
    ]);
  });
});

// A decoder falls back on the second copy when the first is damaged, so each copy must hold the bits on its own.
describe("the two copies in a symbol", () => {
  const read = (matrix: QrMatrix, cells: [number, number][]) =>
    cells.map(([row, col]) => (matrix.modules[row * matrix.size + col] === true ? "1" : "0")).join("");

  it.each([0, 3, 6])("both hold the format information of mask %i, most significant bit first", (mask) => {
    const matrix = encodeQrWithMask(filler(20), mask);
    if (matrix === null) throw new Error("text does not fit");
    const last = matrix.size - 1;
    // Along row 8 towards column 8, then up column 8, stepping over the timing pattern.
    const first: [number, number][] = [0, 1, 2, 3, 4, 5, 7].map((col) => [8, col]);
    first.push([8, 8], ...[7, 5, 4, 3, 2, 1, 0].map((row): [number, number] => [row, 8]));
    // Up from the bottom edge in column 8, then along row 8 to the right edge.
    const second: [number, number][] = [0, 1, 2, 3, 4, 5, 6].map((i) => [last - i, 8]);
    second.push(...[7, 6, 5, 4, 3, 2, 1, 0].map((i): [number, number] => [8, last - i]));
    const expected = bitString(formatBits(mask), 15);
    expect([read(matrix, first), read(matrix, second)]).toEqual([expected, expected]);
    expect(matrix.modules[(last - 7) * matrix.size + 8]).toBe(true);
  });

  it.each([
    [7, filler(107)],
    [21, filler(700)],
  ])("both hold the information of version %i, least significant bit first", (version, text) => {
    const matrix = encodeQr(text);
    if (matrix === null) throw new Error("text does not fit");
    expect(matrix.version).toBe(version);
    const corner = matrix.size - 11;
    const bottomLeft: [number, number][] = [];
    const topRight: [number, number][] = [];
    for (let i = 0; i < 18; i++) {
      bottomLeft.push([corner + (i % 3), Math.floor(i / 3)]);
      topRight.push([Math.floor(i / 3), corner + (i % 3)]);
    }
    const bits = versionBits(version);
    const expected = Array.from({ length: 18 }, (_, i) => String((bits >>> i) & 1)).join("");
    expect([read(matrix, bottomLeft), read(matrix, topRight)]).toEqual([expected, expected]);
  });
});

describe("data codewords", () => {
  it("packs mode, an 8-bit count, the bytes, terminator and alternating pad bytes", () => {
    expect(Array.from(dataCodewords(new TextEncoder().encode("Varnel"), 1))).toEqual([
      0x40, 0x65, 0x66, 0x17, 0x26, 0xe6, 0x56, 0xc0, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11,
    ]);
  });

  it("uses a 16-bit count from version 10", () => {
    const codewords = dataCodewords(new TextEncoder().encode("a".repeat(181)), 10);
    expect(codewords.length).toBe(216);
    expect(Array.from(codewords.subarray(0, 4))).toEqual([0x40, 0x0b, 0x56, 0x16]);
    // 4 + 16 + 181·8 bits and the terminator end on a byte boundary: the padding starts right there.
    expect(Array.from(codewords.subarray(182, 187))).toEqual([0x16, 0x10, 0xec, 0x11, 0xec]);
    expect(codewords[215]).toBe(0x11);
  });

  it("interleaves blocks of both groups codeword by codeword, then their EC codewords", () => {
    // Version 8-M: two blocks of 38 data codewords and two of 39, 22 EC codewords each.
    const data = Uint8Array.from({ length: dataCodewordCount(8) }, (_, i) => i);
    const final = finalCodewords(data, 8);
    expect(final.length).toBe(154 + 4 * 22);
    expect(Array.from(final.subarray(0, 5))).toEqual([0, 38, 76, 115, 1]);
    expect(Array.from(final.subarray(148, 154))).toEqual([37, 75, 113, 152, 114, 153]);
    const ec = [data.subarray(0, 38), data.subarray(38, 76), data.subarray(76, 115), data.subarray(115)].map(
      (block) => rsRemainder(block, 22),
    );
    expect(Array.from(final.subarray(154, 158))).toEqual(ec.map((block) => block[0]));
    expect(Array.from(final.subarray(-4))).toEqual(ec.map((block) => block[21]));
  });
});

describe("version choice", () => {
  // Byte-mode capacity at level M, from the published capacity table.
  const CAPACITY: [number, number][] = [
    [1, 14],
    [2, 26],
    [3, 42],
    [4, 62],
    [5, 84],
    [6, 106],
    [7, 122],
    [8, 152],
    [9, 180],
    [10, 213],
    [24, 911],
    [25, 997],
    [40, 2331],
  ];

  it.each(CAPACITY)("version %i holds exactly %i bytes", (version, bytes) => {
    expect(encodeQr("a".repeat(bytes))?.version).toBe(version);
    expect(encodeQr("a".repeat(bytes + 1))?.version ?? null).toBe(version === 40 ? null : version + 1);
  });

  it.each([
    ["14 bytes in 7 two-byte characters", "ç".repeat(7), 1],
    ["15 bytes in 7 two-byte characters and one more", `${"ç".repeat(7)}a`, 2],
    ["an empty text", "", 1],
  ])("counts UTF-8 bytes: %s", (_name, text, version) => {
    expect(encodeQr(text)?.version).toBe(version);
  });

  it("gives up past version 40, also when only the UTF-8 form is too long", () => {
    expect(encodeQr("é".repeat(1166))).toBeNull();
    expect(encodeQr("é".repeat(1165))?.version).toBe(40);
  });
});

// ---------------------------------------------------------------------------------------------------------------
// Mask choice, scored again by a slow scorer that reads rows and columns as strings.

function slowPenalty(matrix: QrMatrix): number {
  const { size, modules } = matrix;
  const at = (row: number, col: number) => (modules[row * size + col] === true ? "1" : "0");
  const lines: string[] = [];
  for (let i = 0; i < size; i++) {
    let row = "";
    let col = "";
    for (let j = 0; j < size; j++) {
      row += at(i, j);
      col += at(j, i);
    }
    lines.push(row, col);
  }
  let runs = 0;
  let finderLike = 0;
  for (const line of lines) {
    for (const run of line.match(/0{5,}|1{5,}/g) ?? []) runs += 3 + run.length - 5;
    const padded = `0000${line}0000`;
    for (const pattern of ["10111010000", "00001011101"]) {
      for (let from = padded.indexOf(pattern); from !== -1; from = padded.indexOf(pattern, from + 1)) {
        finderLike++;
      }
    }
  }
  let blocks = 0;
  for (let row = 0; row + 1 < size; row++) {
    for (let col = 0; col + 1 < size; col++) {
      const square = at(row, col) + at(row, col + 1) + at(row + 1, col) + at(row + 1, col + 1);
      if (square === "0000" || square === "1111") blocks++;
    }
  }
  const darkPercent = (modules.filter(Boolean).length * 100) / modules.length;
  const balanceSteps = Math.floor(Math.abs(darkPercent - 50) / 5);
  return runs + 3 * blocks + 40 * finderLike + 10 * balanceSteps;
}

describe("mask choice", () => {
  it.each([
    ["an all-light symbol", 21, () => false, 42 * (3 + 16) + 3 * 400 + 10 * 10],
    ["a checkerboard", 21, (r: number, c: number) => (r + c) % 2 === 0, 0],
    ["stripes of two", 21, (_r: number, c: number) => c % 4 < 2, 21 * (3 + 16) + 3 * 20 * 10],
  ])("scores %s by hand", (_name, size, dark, penalty) => {
    const modules = Array.from({ length: size * size }, (_, i) => dark(Math.floor(i / size), i % size));
    expect(maskPenalty(modules, size)).toBe(penalty);
  });

  it.each([
    "Varnel",
    "Ação São João",
    "x".repeat(60),
    "https://bpms.varnel.example/identity?step=2",
    "z".repeat(140),
  ])("picks the lowest-penalty mask for %j", (text) => {
    const penalties = Array.from({ length: MASK_COUNT }, (_, mask) => {
      const matrix = encodeQrWithMask(text, mask);
      if (matrix === null) throw new Error("text does not fit");
      expect(maskPenalty(matrix.modules, matrix.size)).toBe(slowPenalty(matrix));
      return slowPenalty(matrix);
    });
    const chosen = encodeQr(text);
    expect(chosen?.mask).toBe(penalties.indexOf(Math.min(...penalties)));
    expect(chosen?.modules).toEqual(encodeQrWithMask(text, chosen?.mask ?? 0)?.modules);
  });
});

// ---------------------------------------------------------------------------------------------------------------
// Drawing.

/** Modules back from a path of `Mx yhNv1h-Nz` runs. */
function modulesFromPath(path: string, size: number, quietZone: number): boolean[] {
  const modules = new Array<boolean>(size * size).fill(false);
  const runs = [...path.matchAll(/M(\d+) (\d+)h(\d+)v1h-(\d+)z/g)];
  expect(runs.map((m) => m[0]).join("")).toBe(path);
  for (const [, x, y, width, back] of runs) {
    expect(back).toBe(width);
    const row = Number(y) - quietZone;
    for (let col = Number(x) - quietZone; col < Number(x) - quietZone + Number(width); col++) {
      expect(row >= 0 && row < size && col >= 0 && col < size && !modules[row * size + col]).toBe(true);
      modules[row * size + col] = true;
    }
  }
  return modules;
}

describe("qrSvgPath", () => {
  it.each([0, 2, 4])("draws exactly the dark modules, shifted by a quiet zone of %i", (quietZone) => {
    const matrix = encodeQr("otpauth://totp/Varnel%20BPMS:ana@varnel.example?secret=JBSWY3DPEHPK3PXP");
    if (matrix === null) throw new Error("text does not fit");
    const { viewBox, path } = qrSvgPath(matrix, quietZone);
    const side = matrix.size + 2 * quietZone;
    expect(viewBox).toBe(`0 0 ${String(side)} ${String(side)}`);
    expect(modulesFromPath(path, matrix.size, quietZone)).toEqual(matrix.modules);
  });

  it("starts with the top row of the top-left finder, seven modules wide", () => {
    const matrix = encodeQr("Varnel");
    if (matrix === null) throw new Error("text does not fit");
    expect(qrSvgPath(matrix).path.startsWith("M4 4h7v1h-7z")).toBe(true);
  });

  it.each([-1, 1.5, Number.NaN])("refuses a quiet zone of %d", (quietZone) => {
    const matrix = encodeQr("Varnel");
    if (matrix === null) throw new Error("text does not fit");
    expect(() => qrSvgPath(matrix, quietZone)).toThrow(RangeError);
  });
});

describe("qrSvg", () => {
  it("is a standalone document with a white background, the label and the symbol", () => {
    const svg = qrSvg("Varnel", { label: 'Código "Varnel" <2FA> & mais' });
    expect(svg).toMatch(
      /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" viewBox="0 0 29 29" role="img" aria-label="Código &#34;Varnel&#34; &#60;2FA&#62; &#38; mais" [^>]*><rect fill="#fff" width="29" height="29"\/><path fill="#000" d="M4 4h7v1h-7z[^"]*"\/><\/svg>$/,
    );
  });

  it("gives the default label and honours the quiet zone", () => {
    expect(qrSvg("Varnel", { quietZone: 1 })).toMatch(
      /viewBox="0 0 23 23" role="img" aria-label="Código QR"/,
    );
  });

  it("is null when the text does not fit", () => {
    expect(qrSvg("a".repeat(2332))).toBeNull();
  });
});

// ---------------------------------------------------------------------------------------------------------------
// The decisive check: a real decoder reads back what we drew.

const TOOLS = [
  ["rsvg-convert", "librsvg2-bin"],
  ["zbarimg", "zbar-tools"],
] as const;

let workDir = "";

function run(tool: string, args: string[]): Uint8Array {
  const result = spawnSync(tool, args);
  if (result.status !== 0) {
    const message = new TextDecoder().decode(result.stderr).trim();
    throw new Error(`${tool} failed (status ${String(result.status)}) ${message}`);
  }
  return result.stdout;
}

/** Rasterises the SVG at four pixels a module and returns the text the decoder read, untouched by charset guesses. */
function decode(svg: string, side: number): string {
  const svgFile = join(workDir, "symbol.svg");
  const pngFile = join(workDir, "symbol.png");
  writeFileSync(svgFile, svg);
  run("rsvg-convert", ["-w", String(side * 4), "-o", pngFile, svgFile]);
  // Raw bytes, no trailing newline; they must be valid UTF-8.
  return new TextDecoder("utf-8", { fatal: true }).decode(
    run("zbarimg", ["--nodbus", "--raw", "-q", "-Sbinary", pngFile]),
  );
}

function svgOf(matrix: QrMatrix): string {
  const { viewBox, path } = qrSvgPath(matrix);
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${viewBox}"><rect fill="#fff" width="100%" height="100%"/>` +
    `<path fill="#000" d="${path}"/></svg>`
  );
}

/** Readable filler of exactly `length` ASCII bytes. */
function filler(length: number): string {
  const words = "Processo de aprovação Varnel BPMS: tarefa 42 concluída em 2024-06-30, próxima etapa. ";
  const ascii = words.normalize("NFD").replace(/[^\x20-\x7e]/g, "");
  return ascii.repeat(Math.ceil(length / ascii.length)).slice(0, length);
}

const EMAIL_64 = "maria.conceicao.albuquerque.cavalcanti@financeiro.varnel.example";
const LONGEST_OTPAUTH =
  `otpauth://totp/Varnel%20BPMS:${EMAIL_64}?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP` +
  "&issuer=Varnel%20BPMS&algorithm=SHA1&digits=6&period=30";

describe("decoding with zbarimg", () => {
  beforeAll(() => {
    const missing = TOOLS.filter(([tool]) => spawnSync(tool, ["--version"]).error !== undefined);
    if (missing.length > 0) {
      throw new Error(
        `Missing ${missing.map(([tool]) => tool).join(", ")}: ` +
          `apt-get install -y --no-install-recommends ${missing.map(([, pkg]) => pkg).join(" ")}`,
      );
    }
    workDir = mkdtempSync(join(tmpdir(), "varnel-qr-"));
  });

  afterAll(() => {
    if (workDir !== "") rmSync(workDir, { recursive: true, force: true });
  });

  it("uses a 64-character e-mail in the longest otpauth address", () => {
    expect(EMAIL_64).toHaveLength(64);
  });

  it.each([
    ["a short text", "Varnel", 1],
    ["accented UTF-8", "Ação São João", 2],
    ["the longest otpauth address", LONGEST_OTPAUTH, 10],
    ["the last text of version 1", filler(14), 1],
    ["the first text of version 2", filler(15), 2],
    ["the last text of version 6", filler(106), 6],
    ["the first text of version 7, with version information", filler(107), 7],
    ["the last text of version 9, with an 8-bit count", filler(180), 9],
    ["the first text of version 10, with a 16-bit count", filler(181), 10],
    ["the first text of version 11", filler(214), 11],
    ["the first text of version 25", filler(912), 25],
    ["the most version 40 holds", filler(2331), 40],
  ])("reads back %s", { timeout: 20_000 }, (_name, text, version) => {
    const matrix = encodeQr(text);
    const svg = qrSvg(text, { label: "Código QR de teste" });
    if (matrix === null || svg === null) throw new Error("text does not fit");
    expect(matrix.version).toBe(version);
    expect(decode(svg, matrix.size + 8)).toBe(text);
  });

  // Every mask with its own format information, in a version that carries version information too.
  it.each(Array.from({ length: MASK_COUNT }, (_, mask) => mask))(
    "reads back a symbol drawn with mask %i",
    (mask) => {
      const text = filler(130);
      const matrix = encodeQrWithMask(text, mask);
      if (matrix === null) throw new Error("text does not fit");
      expect(matrix.version).toBe(8);
      expect(decode(svgOf(matrix), matrix.size + 8)).toBe(text);
    },
  );
});
