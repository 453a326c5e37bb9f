// Undo history over immutable snapshots, shared by the editors.
//
// The owner keeps its current snapshot; the history keeps the ones before (undo) and after (redo). A
// change hands the snapshot it replaced to `record`. Consecutive changes with the same coalescing key (the
// keystrokes of one text input) make one step: only the first of them records. Any other change, an undo,
// a redo or `breakCoalescing()` ends the run.

export const DEFAULT_HISTORY_LIMIT = 80;

export interface HistoryOptions<T> {
  /** Steps kept on each side; the oldest go first. */
  limit?: number;
  /** Called on a snapshot when it goes into a stack, e.g. to drop caches it will not need there. */
  retire?: (snapshot: T) => void;
}

export class UndoHistory<T> {
  #undo = $state.raw<readonly T[]>([]);
  #redo = $state.raw<readonly T[]>([]);
  #baseline = $state.raw<T | undefined>(undefined);
  #coalesceKey: string | null = null;
  readonly #limit: number;
  readonly #retire: ((snapshot: T) => void) | undefined;

  constructor(options: HistoryOptions<T> = {}) {
    const limit = options.limit ?? DEFAULT_HISTORY_LIMIT;
    this.#limit = Number.isFinite(limit) && limit >= 1 ? Math.floor(limit) : DEFAULT_HISTORY_LIMIT;
    this.#retire = options.retire;
  }

  get limit(): number {
    return this.#limit;
  }

  get undoDepth(): number {
    return this.#undo.length;
  }

  get redoDepth(): number {
    return this.#redo.length;
  }

  get canUndo(): boolean {
    return this.#undo.length > 0;
  }

  get canRedo(): boolean {
    return this.#redo.length > 0;
  }

  /** The snapshot taken at the last load or save; undefined before any. */
  get baseline(): T | undefined {
    return this.#baseline;
  }

  /**
   * Records `previous` as one undo step and drops the redo side. With a key equal to the previous
   * change's key nothing is recorded, so the run undoes in one step. True when a step was recorded.
   */
  record(previous: T, coalesceKey?: string): boolean {
    const key = coalesceKey ?? null;
    if (key !== null && key === this.#coalesceKey && this.#undo.length > 0) {
      if (this.#redo.length > 0) this.#redo = [];
      return false;
    }
    this.#coalesceKey = key;
    this.#undo = this.#pushed(this.#undo, previous);
    if (this.#redo.length > 0) this.#redo = [];
    return true;
  }

  /** The snapshot to go back to, with `current` kept for redo; undefined when there is none. */
  undo(current: T): T | undefined {
    const previous = this.#undo.at(-1);
    if (previous === undefined) return undefined;
    this.#coalesceKey = null;
    this.#undo = this.#undo.slice(0, -1);
    this.#redo = this.#pushed(this.#redo, current);
    return previous;
  }

  /** The snapshot to go forward to, with `current` kept for undo; undefined when there is none. */
  redo(current: T): T | undefined {
    const next = this.#redo.at(-1);
    if (next === undefined) return undefined;
    this.#coalesceKey = null;
    this.#redo = this.#redo.slice(0, -1);
    this.#undo = this.#pushed(this.#undo, current);
    return next;
  }

  /** The next change records its own step even when its key equals the last one. */
  breakCoalescing(): void {
    this.#coalesceKey = null;
  }

  /** Forgets every step, as after loading another document. */
  clear(): void {
    this.#undo = [];
    this.#redo = [];
    this.#coalesceKey = null;
  }

  setBaseline(snapshot: T): void {
    this.#baseline = snapshot;
  }

  /** Whether `current` differs from the baseline; `same` decides equality (identity by default). */
  isDirty(current: T, same: (left: T, right: T) => boolean = Object.is): boolean {
    const baseline = this.#baseline;
    return baseline === undefined ? false : !same(current, baseline);
  }

  #pushed(stack: readonly T[], snapshot: T): readonly T[] {
    this.#retire?.(snapshot);
    const next = [...stack, snapshot];
    return next.length > this.#limit ? next.slice(next.length - this.#limit) : next;
  }
}
