// Reads a screen starts before it renders (see the route module's preload), kept for the screen's own first
// opening: taken once, by key, while fresh; anything else is read anew.

const FRESH_MS = 10_000;

export class OpeningLoads {
  readonly #entries = new Map<string, { promise: Promise<unknown>; at: number }>();
  readonly #now: () => number;

  constructor(now: () => number = () => Date.now()) {
    this.#now = now;
  }

  /** Starts a read now; an earlier one under the same key is forgotten. */
  prefetch(key: string, load: () => Promise<unknown>): void {
    const promise = load();
    // Nobody may ever take it: a failure must not surface as an unhandled rejection.
    promise.catch(() => undefined);
    this.#entries.set(key, { promise, at: this.#now() });
  }

  /** The prefetched read under this key when it is fresh, once; else a new one. */
  take<T>(key: string, load: () => Promise<T>): Promise<T> {
    const entry = this.#entries.get(key);
    this.#entries.delete(key);
    if (entry !== undefined && this.#now() - entry.at <= FRESH_MS) {
      // The key names what was read, so the type is the caller's.
      return entry.promise as Promise<T>;
    }
    return load();
  }
}
