// QR Code encoder for the second-factor enrolment screen: byte mode (UTF-8), error correction level M, the
// smallest version that fits, the mask with the lowest penalty. Drawn as vector squares, so it stays sharp at any
// size and needs no canvas or image data.

export interface QrMatrix {
  /** Modules per side: 17 + 4 × version. */
  size: number;
  /** Row-major, true = dark. */
  modules: boolean[];
  version: number;
  mask: number;
}

export interface QrSvgPath {
  viewBox: string;
  path: string;
}

export const MIN_VERSION = 1;
export const MAX_VERSION = 40;

// ---------------------------------------------------------------------------------------------------------------
// GF(256) over x^8 + x^4 + x^3 + x^2 + 1, with α = 2.

const FIELD_POLYNOMIAL = 0x11d;

// EXP is doubled so that a product's logarithm sum never needs reducing mod 255.
const EXP = new Uint8Array(510);
const LOG = new Uint8Array(256);
{
  let x = 1;
  for (let i = 0; i < 255; i++) {
    EXP[i] = x;
    EXP[i + 255] = x;
    LOG[x] = i;
    x <<= 1;
    if (x & 0x100) x ^= FIELD_POLYNOMIAL;
  }
}

/** α^n, for any integer n ≥ 0. */
export function gfPower(n: number): number {
  return EXP[n % 255] ?? 0;
}

export function gfMultiply(a: number, b: number): number {
  if (a === 0 || b === 0) return 0;
  return EXP[(LOG[a] ?? 0) + (LOG[b] ?? 0)] ?? 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Reed–Solomon error correction.

const generators = new Map<number, Uint8Array>();

/** (x − α^0)(x − α^1)…(x − α^(degree−1)), coefficients from the highest power down; the leading 1 included. */
export function rsGenerator(degree: number): Uint8Array {
  const cached = generators.get(degree);
  if (cached !== undefined) return cached;
  let poly = new Uint8Array([1]);
  for (let i = 0; i < degree; i++) {
    const root = gfPower(i);
    const next = new Uint8Array(poly.length + 1);
    for (let j = 0; j < poly.length; j++) {
      const c = poly[j] ?? 0;
      next[j] = (next[j] ?? 0) ^ c;
      next[j + 1] = (next[j + 1] ?? 0) ^ gfMultiply(c, root);
    }
    poly = next;
  }
  generators.set(degree, poly);
  return poly;
}

/** The error correction codewords: the remainder of data(x) · x^degree divided by the generator. */
export function rsRemainder(data: ArrayLike<number>, degree: number): Uint8Array {
  const generator = rsGenerator(degree);
  const remainder = new Uint8Array(degree);
  for (let i = 0; i < data.length; i++) {
    const factor = (data[i] ?? 0) ^ (remainder[0] ?? 0);
    remainder.copyWithin(0, 1);
    remainder[degree - 1] = 0;
    if (factor === 0) continue;
    for (let j = 0; j < degree; j++) {
      remainder[j] = (remainder[j] ?? 0) ^ gfMultiply(generator[j + 1] ?? 0, factor);
    }
  }
  return remainder;
}

// ---------------------------------------------------------------------------------------------------------------
// Version capacity at level M.

// Per version: EC codewords per block, blocks of the first group, data codewords in each of them, blocks of the
// second group (each holds one data codeword more).
const LEVEL_M_BLOCKS: readonly (readonly [number, number, number, number])[] = [
  [10, 1, 16, 0],
  [16, 1, 28, 0],
  [26, 1, 44, 0],
  [18, 2, 32, 0],
  [24, 2, 43, 0],
  [16, 4, 27, 0],
  [18, 4, 31, 0],
  [22, 2, 38, 2],
  [22, 3, 36, 2],
  [26, 4, 43, 1],
  [30, 1, 50, 4],
  [22, 6, 36, 2],
  [22, 8, 37, 1],
  [24, 4, 40, 5],
  [24, 5, 41, 5],
  [28, 7, 45, 3],
  [28, 10, 46, 1],
  [26, 9, 43, 4],
  [26, 3, 44, 11],
  [26, 3, 41, 13],
  [26, 17, 42, 0],
  [28, 17, 46, 0],
  [28, 4, 47, 14],
  [28, 6, 45, 14],
  [28, 8, 47, 13],
  [28, 19, 46, 4],
  [28, 22, 45, 3],
  [28, 3, 45, 23],
  [28, 21, 45, 7],
  [28, 19, 47, 10],
  [28, 2, 46, 29],
  [28, 10, 46, 23],
  [28, 14, 46, 21],
  [28, 14, 46, 23],
  [28, 12, 47, 26],
  [28, 6, 47, 34],
  [28, 29, 46, 14],
  [28, 13, 46, 32],
  [28, 40, 47, 7],
  [28, 18, 47, 31],
];

export interface BlockLayout {
  ecPerBlock: number;
  /** Data codewords of each block, in order. */
  dataPerBlock: number[];
}

export function blockLayout(version: number): BlockLayout {
  const row = LEVEL_M_BLOCKS[version - 1];
  if (row === undefined) throw new RangeError(`QR version out of range: ${String(version)}`);
  const [ecPerBlock, firstBlocks, firstData, secondBlocks] = row;
  const dataPerBlock: number[] = [];
  for (let i = 0; i < firstBlocks; i++) dataPerBlock.push(firstData);
  for (let i = 0; i < secondBlocks; i++) dataPerBlock.push(firstData + 1);
  return { ecPerBlock, dataPerBlock };
}

export function dataCodewordCount(version: number): number {
  return blockLayout(version).dataPerBlock.reduce((sum, n) => sum + n, 0);
}

/** Modules left for codewords and remainder bits once the function patterns and format areas are drawn. */
export function rawModuleCount(version: number): number {
  let count = (16 * version + 128) * version + 64;
  if (version >= 2) {
    const aligns = Math.floor(version / 7) + 2;
    count -= (25 * aligns - 10) * aligns - 55;
    if (version >= 7) count -= 36;
  }
  return count;
}

function countBits(version: number): number {
  return version <= 9 ? 8 : 16;
}

/** The smallest version whose level M capacity holds `byteLength` bytes in byte mode, or null past version 40. */
export function chooseVersion(byteLength: number): number | null {
  for (let version = MIN_VERSION; version <= MAX_VERSION; version++) {
    const cc = countBits(version);
    if (byteLength < 2 ** cc && 4 + cc + 8 * byteLength <= 8 * dataCodewordCount(version)) return version;
  }
  return null;
}

// ---------------------------------------------------------------------------------------------------------------
// Codewords.

class BitWriter {
  readonly bytes: Uint8Array;
  private bitLength = 0;

  constructor(capacity: number) {
    this.bytes = new Uint8Array(capacity);
  }

  get length(): number {
    return this.bitLength;
  }

  write(value: number, bits: number): void {
    for (let i = bits - 1; i >= 0; i--) {
      if ((value >>> i) & 1) {
        const index = this.bitLength >>> 3;
        this.bytes[index] = (this.bytes[index] ?? 0) | (0x80 >>> (this.bitLength & 7));
      }
      this.bitLength++;
    }
  }
}

/** Mode, count, the bytes, terminator and padding: exactly the version's data codewords. */
export function dataCodewords(bytes: Uint8Array, version: number): Uint8Array {
  const capacity = dataCodewordCount(version);
  const writer = new BitWriter(capacity);
  writer.write(0b0100, 4);
  writer.write(bytes.length, countBits(version));
  for (const byte of bytes) writer.write(byte, 8);
  if (writer.length > capacity * 8) throw new RangeError("Data does not fit the version");
  writer.write(0, Math.min(4, capacity * 8 - writer.length));
  writer.write(0, (8 - (writer.length & 7)) & 7);
  for (let pad = 0; writer.length < capacity * 8; pad ^= 1) writer.write(pad === 0 ? 0xec : 0x11, 8);
  return writer.bytes;
}

/** Data split into blocks, each block's EC added, then both interleaved codeword by codeword. */
export function finalCodewords(data: Uint8Array, version: number): Uint8Array {
  const { ecPerBlock, dataPerBlock } = blockLayout(version);
  const blocks: Uint8Array[] = [];
  const ecBlocks: Uint8Array[] = [];
  let offset = 0;
  for (const length of dataPerBlock) {
    const block = data.subarray(offset, offset + length);
    blocks.push(block);
    ecBlocks.push(rsRemainder(block, ecPerBlock));
    offset += length;
  }
  const result = new Uint8Array(data.length + ecPerBlock * blocks.length);
  let at = 0;
  const longest = Math.max(...dataPerBlock);
  for (let i = 0; i < longest; i++) {
    for (const block of blocks) if (i < block.length) result[at++] = block[i] ?? 0;
  }
  for (let i = 0; i < ecPerBlock; i++) {
    for (const block of ecBlocks) result[at++] = block[i] ?? 0;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------------------------
// Format and version information.

const LEVEL_M_BITS = 0b00;
const FORMAT_MASK = 0x5412;

/** `value` followed by the remainder of value · x^(degree of poly) divided by `poly` over GF(2). */
function bchCode(value: number, poly: number): number {
  const degree = 31 - Math.clz32(poly);
  let remainder = value << degree;
  for (let bit = 31 - Math.clz32(remainder); bit >= degree; bit--) {
    if ((remainder >>> bit) & 1) remainder ^= poly << (bit - degree);
  }
  return (value << degree) | remainder;
}

/** 15 bits: level M, the mask, BCH(15,5), masked so that the result is never all light. */
export function formatBits(mask: number): number {
  return bchCode((LEVEL_M_BITS << 3) | mask, 0b10100110111) ^ FORMAT_MASK;
}

/** 18 bits: the version and its BCH(18,6) code, for versions 7 and up. */
export function versionBits(version: number): number {
  return bchCode(version, 0b1111100100101);
}

/** Centre coordinates of the alignment patterns, the same list for rows and columns. */
export function alignmentPositions(version: number): number[] {
  if (version === 1) return [];
  const size = 17 + 4 * version;
  const count = Math.floor(version / 7) + 2;
  // Spacing is even and the same between all but the first pair; version 32 is the one exception to the rounding.
  const step = version === 32 ? 26 : Math.ceil((size - 13) / (2 * count - 2)) * 2;
  const positions = [6];
  for (let i = count - 2; i >= 0; i--) positions.push(size - 7 - i * step);
  return positions;
}

// ---------------------------------------------------------------------------------------------------------------
// The symbol.

export const MASK_COUNT = 8;

/** Whether mask `mask` inverts the module at (row, col). One switch rather than eight closures keeps the call
 * site monomorphic, which is most of the encoding time. */
function masks(mask: number, r: number, c: number): boolean {
  switch (mask) {
    case 0:
      return (r + c) % 2 === 0;
    case 1:
      return r % 2 === 0;
    case 2:
      return c % 3 === 0;
    case 3:
      return (r + c) % 3 === 0;
    case 4:
      return (Math.floor(r / 2) + Math.floor(c / 3)) % 2 === 0;
    case 5:
      return ((r * c) % 2) + ((r * c) % 3) === 0;
    case 6:
      return (((r * c) % 2) + ((r * c) % 3)) % 2 === 0;
    default:
      return (((r + c) % 2) + ((r * c) % 3)) % 2 === 0;
  }
}

/** Modules as 0/1 plus which of them belong to function patterns (never masked). */
class Grid {
  readonly modules: Uint8Array;
  readonly reserved: Uint8Array;

  constructor(readonly size: number) {
    this.modules = new Uint8Array(size * size);
    this.reserved = new Uint8Array(size * size);
  }

  setFunction(row: number, col: number, dark: boolean): void {
    const i = row * this.size + col;
    this.modules[i] = dark ? 1 : 0;
    this.reserved[i] = 1;
  }

  isReserved(row: number, col: number): boolean {
    return this.reserved[row * this.size + col] === 1;
  }
}

function drawFinder(grid: Grid, centreRow: number, centreCol: number): void {
  // The 7×7 finder and its one-module light separator, clipped at the symbol's edge.
  for (let dr = -4; dr <= 4; dr++) {
    for (let dc = -4; dc <= 4; dc++) {
      const row = centreRow + dr;
      const col = centreCol + dc;
      if (row < 0 || col < 0 || row >= grid.size || col >= grid.size) continue;
      const ring = Math.max(Math.abs(dr), Math.abs(dc));
      grid.setFunction(row, col, ring !== 2 && ring !== 4);
    }
  }
}

type ModuleWriter = (row: number, col: number, dark: boolean) => void;

/** Both copies of the format bits, and the dark module that sits beside the second one. */
function writeFormat(size: number, bits: number, set: ModuleWriter): void {
  const bit = (i: number) => ((bits >>> i) & 1) === 1;
  // Around the top-left finder.
  for (let i = 0; i <= 5; i++) set(i, 8, bit(i));
  set(7, 8, bit(6));
  set(8, 8, bit(7));
  set(8, 7, bit(8));
  for (let i = 9; i < 15; i++) set(8, 14 - i, bit(i));
  // Split between the other two finders.
  for (let i = 0; i < 8; i++) set(8, size - 1 - i, bit(i));
  for (let i = 8; i < 15; i++) set(size - 15 + i, 8, bit(i));
  set(size - 8, 8, true);
}

function drawFunctionPatterns(grid: Grid, version: number): void {
  const { size } = grid;
  for (let i = 0; i < size; i++) {
    grid.setFunction(6, i, i % 2 === 0);
    grid.setFunction(i, 6, i % 2 === 0);
  }
  drawFinder(grid, 3, 3);
  drawFinder(grid, 3, size - 4);
  drawFinder(grid, size - 4, 3);

  const positions = alignmentPositions(version);
  const last = positions.length - 1;
  positions.forEach((row, i) => {
    positions.forEach((col, j) => {
      // Those three would sit on a finder.
      if ((i === 0 && j === 0) || (i === 0 && j === last) || (i === last && j === 0)) return;
      for (let dr = -2; dr <= 2; dr++) {
        for (let dc = -2; dc <= 2; dc++) {
          grid.setFunction(row + dr, col + dc, Math.max(Math.abs(dr), Math.abs(dc)) !== 1);
        }
      }
    });
  });

  // Reserve the format areas now; the real bits go in once the mask is known.
  writeFormat(size, 0, (row, col, dark) => {
    grid.setFunction(row, col, dark);
  });

  if (version >= 7) {
    const bits = versionBits(version);
    for (let i = 0; i < 18; i++) {
      const dark = ((bits >>> i) & 1) === 1;
      const a = size - 11 + (i % 3);
      const b = Math.floor(i / 3);
      grid.setFunction(b, a, dark);
      grid.setFunction(a, b, dark);
    }
  }
}

/** Codeword bits in two-module columns from the bottom right, up and down in turn, around function patterns. */
function placeCodewords(grid: Grid, codewords: Uint8Array): void {
  const { size } = grid;
  const totalBits = codewords.length * 8;
  let bitIndex = 0;
  for (let right = size - 1; right >= 1; right -= 2) {
    // The vertical timing pattern takes a whole column.
    if (right === 6) right = 5;
    const upward = ((right + 1) & 2) === 0;
    for (let step = 0; step < size; step++) {
      const row = upward ? size - 1 - step : step;
      for (let k = 0; k < 2; k++) {
        const col = right - k;
        if (grid.isReserved(row, col)) continue;
        // Remainder bits past the last codeword stay light.
        if (bitIndex < totalBits) {
          const byte = codewords[bitIndex >>> 3] ?? 0;
          grid.modules[row * size + col] = (byte >>> (7 - (bitIndex & 7))) & 1;
        }
        bitIndex++;
      }
    }
  }
}

function applyMask(grid: Grid, mask: number, target: Uint8Array): void {
  const { size, modules, reserved } = grid;
  target.set(modules);
  for (let row = 0; row < size; row++) {
    for (let col = 0; col < size; col++) {
      const i = row * size + col;
      if (reserved[i] === 0 && masks(mask, row, col)) target[i] = (target[i] ?? 0) ^ 1;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Mask penalty.

const PENALTY_RUN = 3;
const PENALTY_BLOCK = 3;
const PENALTY_FINDER_LIKE = 40;
const PENALTY_BALANCE = 10;

// 1:1:3:1:1 dark–light pattern with four light modules after it or before it, as 11-bit windows.
const FINDER_LIKE_BEFORE = 0b10111010000;
const FINDER_LIKE_AFTER = 0b00001011101;

/** Runs of five or more and finder-like patterns along one row or column. */
function linePenalty(modules: Uint8Array, start: number, stride: number, size: number): number {
  let penalty = 0;
  let runColour = -1;
  let runLength = 0;
  // The quiet zone is light: the window starts all light and four light modules follow the line.
  let window = 0;
  for (let i = 0; i < size + 4; i++) {
    const dark = i < size ? (modules[start + i * stride] ?? 0) : 0;
    if (i < size) {
      if (dark === runColour) {
        runLength++;
      } else {
        if (runLength >= 5) penalty += PENALTY_RUN + runLength - 5;
        runColour = dark;
        runLength = 1;
      }
    }
    window = ((window << 1) | dark) & 0x7ff;
    if (window === FINDER_LIKE_BEFORE || window === FINDER_LIKE_AFTER) penalty += PENALTY_FINDER_LIKE;
  }
  if (runLength >= 5) penalty += PENALTY_RUN + runLength - 5;
  return penalty;
}

/** The mask selection score: runs, 2×2 blocks, finder-like patterns, dark/light balance. */
export function maskPenalty(modules: Uint8Array | readonly boolean[], size: number): number {
  const cells = modules instanceof Uint8Array ? modules : Uint8Array.from(modules, (dark) => (dark ? 1 : 0));
  let penalty = 0;
  for (let i = 0; i < size; i++) {
    penalty += linePenalty(cells, i * size, 1, size);
    penalty += linePenalty(cells, i, size, size);
  }
  let dark = 0;
  for (let row = 0; row < size; row++) {
    for (let col = 0; col < size; col++) {
      const i = row * size + col;
      const c = cells[i] ?? 0;
      dark += c;
      if (row + 1 < size && col + 1 < size) {
        if (c === cells[i + 1] && c === cells[i + size] && c === cells[i + size + 1])
          penalty += PENALTY_BLOCK;
      }
    }
  }
  const total = size * size;
  // Each full 5 % step away from half dark.
  penalty += PENALTY_BALANCE * Math.floor(Math.abs(dark * 20 - total * 10) / total);
  return penalty;
}

// ---------------------------------------------------------------------------------------------------------------
// Public entry points.

const utf8 = new TextEncoder();

interface Prepared {
  grid: Grid;
  version: number;
}

function prepare(text: string): Prepared | null {
  const bytes = utf8.encode(text);
  const version = chooseVersion(bytes.length);
  if (version === null) return null;
  const grid = new Grid(17 + 4 * version);
  drawFunctionPatterns(grid, version);
  placeCodewords(grid, finalCodewords(dataCodewords(bytes, version), version));
  return { grid, version };
}

function masked(grid: Grid, mask: number, target: Uint8Array): void {
  applyMask(grid, mask, target);
  const { size } = grid;
  writeFormat(size, formatBits(mask), (row, col, dark) => {
    target[row * size + col] = dark ? 1 : 0;
  });
}

function toMatrix(cells: Uint8Array, size: number, version: number, mask: number): QrMatrix {
  const modules = new Array<boolean>(cells.length);
  for (let i = 0; i < cells.length; i++) modules[i] = cells[i] === 1;
  return { size, modules, version, mask };
}

/** The symbol for `text` with the given mask instead of the best one; null when the text does not fit. */
export function encodeQrWithMask(text: string, mask: number): QrMatrix | null {
  if (!Number.isInteger(mask) || mask < 0 || mask >= MASK_COUNT) {
    throw new RangeError(`Mask out of range: ${String(mask)}`);
  }
  const prepared = prepare(text);
  if (prepared === null) return null;
  const { grid, version } = prepared;
  const cells = new Uint8Array(grid.size * grid.size);
  masked(grid, mask, cells);
  return toMatrix(cells, grid.size, version, mask);
}

/** The symbol for `text` (UTF-8, level M); null when it does not fit version 40. */
export function encodeQr(text: string): QrMatrix | null {
  const prepared = prepare(text);
  if (prepared === null) return null;
  const { grid, version } = prepared;
  let best = new Uint8Array(grid.size * grid.size);
  let scratch = new Uint8Array(grid.size * grid.size);
  let bestMask = -1;
  let bestPenalty = Infinity;
  for (let mask = 0; mask < MASK_COUNT; mask++) {
    masked(grid, mask, scratch);
    const penalty = maskPenalty(scratch, grid.size);
    if (penalty < bestPenalty) {
      bestPenalty = penalty;
      bestMask = mask;
      [best, scratch] = [scratch, best];
    }
  }
  return toMatrix(best, grid.size, version, bestMask);
}

function checkQuietZone(quietZone: number): void {
  if (!Number.isInteger(quietZone) || quietZone < 0) {
    throw new RangeError(`Quiet zone must be a whole number of modules: ${String(quietZone)}`);
  }
}

/** One path of unit-high rectangles, one per horizontal run of dark modules, offset by the quiet zone. */
export function qrSvgPath(matrix: QrMatrix, quietZone = 4): QrSvgPath {
  checkQuietZone(quietZone);
  const { size, modules } = matrix;
  const side = size + 2 * quietZone;
  const parts: string[] = [];
  for (let row = 0; row < size; row++) {
    let col = 0;
    while (col < size) {
      if (modules[row * size + col] !== true) {
        col++;
        continue;
      }
      const start = col;
      while (col < size && modules[row * size + col] === true) col++;
      const run = col - start;
      parts.push(
        `M${String(start + quietZone)} ${String(row + quietZone)}h${String(run)}v1h-${String(run)}z`,
      );
    }
  }
  return { viewBox: `0 0 ${String(side)} ${String(side)}`, path: parts.join("") };
}

export const DEFAULT_QR_LABEL = "Código QR";

function escapeXml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${String(c.charCodeAt(0))};`);
}

export interface QrSvgOptions {
  quietZone?: number;
  label?: string;
}

/** A standalone SVG document of the symbol for `text`, or null when it does not fit. */
export function qrSvg(text: string, options: QrSvgOptions = {}): string | null {
  const quietZone = options.quietZone ?? 4;
  checkQuietZone(quietZone);
  const matrix = encodeQr(text);
  if (matrix === null) return null;
  const { viewBox, path } = qrSvgPath(matrix, quietZone);
  const side = String(matrix.size + 2 * quietZone);
  const label = escapeXml(options.label ?? DEFAULT_QR_LABEL);
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${viewBox}" role="img" aria-label="${label}" ` +
    `shape-rendering="crispEdges"><rect fill="#fff" width="${side}" height="${side}"/>` +
    `<path fill="#000" d="${path}"/></svg>`
  );
}
