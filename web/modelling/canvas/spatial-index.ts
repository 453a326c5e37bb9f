import { rectsIntersect } from "./geometry";
import type { Rect } from "./types";

/** Default cell edge in canvas units: a few elements wide, so a cell holds a handful of them. */
export const DEFAULT_CELL_SIZE = 256;
/** Items covering more cells than this are kept aside and checked on every query instead. */
const MAX_CELLS_PER_ITEM = 256;
/** Cell coordinates beyond this are not bucketed (they would overflow the key or stall a loop). */
const MAX_CELL = 2 ** 24;

interface GridEntry<T> {
  readonly id: string;
  item: T;
  order: number;
  x: number;
  y: number;
  width: number;
  height: number;
  /** Cell range in the buckets; unused when the entry is kept aside. */
  cx0: number;
  cy0: number;
  cx1: number;
  cy1: number;
  aside: boolean;
  /** Last query that reached this entry, so an entry spanning several cells is seen once. */
  stamp: number;
}

function cellKey(cx: number, cy: number): number {
  // Both within ±2^24, so the key is an exact integer and unique.
  return (cx + MAX_CELL) * (2 * MAX_CELL + 1) + (cy + MAX_CELL);
}

function byOrder(a: { order: number }, b: { order: number }): number {
  return a.order - b.order;
}

/**
 * A uniform grid of buckets over axis-aligned boxes, each stored under an id with an `order` (its
 * place in drawing order). Queries answer items in ascending order, so the last one is the topmost.
 * Boxes are exact: a bucket only narrows the candidates, each is still tested against its own box.
 */
export class GridIndex<T> {
  readonly cellSize: number;
  readonly #buckets = new Map<number, GridEntry<T>[]>();
  readonly #aside: GridEntry<T>[] = [];
  readonly #entries = new Map<string, GridEntry<T>>();
  readonly #found: GridEntry<T>[] = [];
  #stamp = 0;
  #nextOrder = 0;

  constructor(cellSize: number = DEFAULT_CELL_SIZE) {
    this.cellSize = cellSize > 0 && Number.isFinite(cellSize) ? cellSize : DEFAULT_CELL_SIZE;
  }

  get size(): number {
    return this.#entries.size;
  }

  has(id: string): boolean {
    return this.#entries.has(id);
  }

  get(id: string): T | undefined {
    return this.#entries.get(id)?.item;
  }

  *values(): IterableIterator<T> {
    for (const entry of this.#entries.values()) {
      yield entry.item;
    }
  }

  clear(): void {
    this.#buckets.clear();
    this.#aside.length = 0;
    this.#entries.clear();
    this.#nextOrder = 0;
  }

  /**
   * Adds or moves the item stored under `id`. A new id goes on top unless `order` is given; an
   * existing one keeps its order unless `order` is given.
   */
  set(id: string, item: T, x: number, y: number, width: number, height: number, order?: number): void {
    let entry = this.#entries.get(id);
    if (entry === undefined) {
      entry = {
        id,
        item,
        order: order ?? this.#nextOrder,
        x,
        y,
        width,
        height,
        cx0: 0,
        cy0: 0,
        cx1: -1,
        cy1: -1,
        aside: false,
        stamp: 0,
      };
      this.#entries.set(id, entry);
    } else {
      this.#unlink(entry);
      entry.item = item;
      entry.x = x;
      entry.y = y;
      entry.width = width;
      entry.height = height;
      if (order !== undefined) {
        entry.order = order;
      }
    }
    if (entry.order >= this.#nextOrder) {
      this.#nextOrder = entry.order + 1;
    }
    this.#link(entry);
  }

  delete(id: string): boolean {
    const entry = this.#entries.get(id);
    if (entry === undefined) {
      return false;
    }
    this.#unlink(entry);
    this.#entries.delete(id);
    return true;
  }

  /** Items whose box overlaps or touches the rectangle, in ascending order, appended to `out`. */
  query(x: number, y: number, width: number, height: number, out: T[] = []): T[] {
    const found = this.#collect(x, y, width, height);
    found.sort(byOrder);
    for (const entry of found) {
      out.push(entry.item);
    }
    found.length = 0;
    return out;
  }

  queryRect(rect: Rect, out: T[] = []): T[] {
    return this.query(rect.x, rect.y, rect.width, rect.height, out);
  }

  /**
   * The highest-ordered item whose box overlaps the rectangle and that `accept` agrees to, or
   * undefined. Nothing is sorted: only the best candidate is kept.
   */
  topmost(x: number, y: number, width: number, height: number, accept: (item: T) => boolean): T | undefined {
    const found = this.#collect(x, y, width, height);
    let best: GridEntry<T> | undefined;
    for (const entry of found) {
      if ((best === undefined || entry.order > best.order) && accept(entry.item)) {
        best = entry;
      }
    }
    found.length = 0;
    return best?.item;
  }

  #collect(x: number, y: number, width: number, height: number): GridEntry<T>[] {
    const found = this.#found;
    found.length = 0;
    if (!(width >= 0) || !(height >= 0)) {
      // A rectangle with a negative or undefined extent covers nothing.
      return found;
    }
    const stamp = ++this.#stamp;
    const size = this.cellSize;
    const cx0 = Math.floor(x / size);
    const cy0 = Math.floor(y / size);
    const cx1 = Math.floor((x + width) / size);
    const cy1 = Math.floor((y + height) / size);
    const cells = (cx1 - cx0 + 1) * (cy1 - cy0 + 1);
    const bucketed =
      Math.abs(cx0) <= MAX_CELL &&
      Math.abs(cy0) <= MAX_CELL &&
      Math.abs(cx1) <= MAX_CELL &&
      Math.abs(cy1) <= MAX_CELL &&
      cells <= this.#buckets.size;
    if (!bucketed) {
      // A huge or odd rectangle: visiting every entry is cheaper than visiting every cell.
      for (const entry of this.#entries.values()) {
        if (this.#overlaps(entry, x, y, width, height)) {
          found.push(entry);
        }
      }
      return found;
    }
    for (let cx = cx0; cx <= cx1; cx++) {
      for (let cy = cy0; cy <= cy1; cy++) {
        const bucket = this.#buckets.get(cellKey(cx, cy));
        if (bucket === undefined) continue;
        for (const entry of bucket) {
          if (entry.stamp !== stamp) {
            entry.stamp = stamp;
            if (this.#overlaps(entry, x, y, width, height)) {
              found.push(entry);
            }
          }
        }
      }
    }
    for (const entry of this.#aside) {
      if (entry.stamp !== stamp) {
        entry.stamp = stamp;
        if (this.#overlaps(entry, x, y, width, height)) {
          found.push(entry);
        }
      }
    }
    return found;
  }

  #overlaps(entry: GridEntry<T>, x: number, y: number, width: number, height: number): boolean {
    return rectsIntersect(entry.x, entry.y, entry.width, entry.height, x, y, width, height);
  }

  #link(entry: GridEntry<T>): void {
    const size = this.cellSize;
    const cx0 = Math.floor(entry.x / size);
    const cy0 = Math.floor(entry.y / size);
    const cx1 = Math.floor((entry.x + entry.width) / size);
    const cy1 = Math.floor((entry.y + entry.height) / size);
    const span = (cx1 - cx0 + 1) * (cy1 - cy0 + 1);
    // Non-finite or negative extents fail `span > 0`; such boxes still get their exact test aside.
    const bucketed =
      span > 0 &&
      span <= MAX_CELLS_PER_ITEM &&
      Math.abs(cx0) <= MAX_CELL &&
      Math.abs(cy0) <= MAX_CELL &&
      Math.abs(cx1) <= MAX_CELL &&
      Math.abs(cy1) <= MAX_CELL;
    if (!bucketed) {
      entry.aside = true;
      this.#aside.push(entry);
      return;
    }
    entry.aside = false;
    entry.cx0 = cx0;
    entry.cy0 = cy0;
    entry.cx1 = cx1;
    entry.cy1 = cy1;
    for (let cx = cx0; cx <= cx1; cx++) {
      for (let cy = cy0; cy <= cy1; cy++) {
        const key = cellKey(cx, cy);
        const bucket = this.#buckets.get(key);
        if (bucket === undefined) {
          this.#buckets.set(key, [entry]);
        } else {
          bucket.push(entry);
        }
      }
    }
  }

  #unlink(entry: GridEntry<T>): void {
    if (entry.aside) {
      removeFrom(this.#aside, entry);
      entry.aside = false;
      return;
    }
    for (let cx = entry.cx0; cx <= entry.cx1; cx++) {
      for (let cy = entry.cy0; cy <= entry.cy1; cy++) {
        const key = cellKey(cx, cy);
        const bucket = this.#buckets.get(key);
        if (bucket === undefined) continue;
        removeFrom(bucket, entry);
        if (bucket.length === 0) {
          this.#buckets.delete(key);
        }
      }
    }
    entry.cx1 = entry.cx0 - 1;
  }
}

/** Removes one occurrence without keeping the order: buckets are unordered. */
function removeFrom<T>(list: T[], item: T): void {
  const index = list.indexOf(item);
  if (index < 0) return;
  const last = list.pop();
  if (index < list.length && last !== undefined) {
    list[index] = last;
  }
}
