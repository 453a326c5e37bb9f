// A trailing-edge debouncer with injectable timers, so its timing can be tested with fake clocks.

export interface Timers {
  readonly setTimeout: (callback: () => void, delay: number) => unknown;
  readonly clearTimeout: (handle: unknown) => void;
}

export const browserTimers: Timers = {
  setTimeout: (callback, delay) => globalThis.setTimeout(callback, delay),
  clearTimeout: (handle) => {
    globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>);
  },
};

export class Debouncer {
  readonly #delay: number;
  readonly #timers: Timers;
  #handle: unknown = undefined;
  #action: (() => void) | null = null;

  constructor(delay: number, timers: Timers = browserTimers) {
    this.#delay = delay;
    this.#timers = timers;
  }

  get pending(): boolean {
    return this.#action !== null;
  }

  /** Runs `action` once `delay` ms have passed without another call; a later call replaces it. */
  schedule(action: () => void): void {
    this.cancel();
    this.#action = action;
    this.#handle = this.#timers.setTimeout(() => {
      this.#run();
    }, this.#delay);
  }

  /** Runs the waiting action now, if any. */
  flush(): void {
    if (this.#action !== null) {
      this.#timers.clearTimeout(this.#handle);
      this.#run();
    }
  }

  cancel(): void {
    if (this.#action !== null) {
      this.#timers.clearTimeout(this.#handle);
      this.#action = null;
    }
  }

  #run(): void {
    const action = this.#action;
    this.#action = null;
    action?.();
  }
}
