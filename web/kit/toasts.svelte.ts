// The page's one toast. A new toast replaces the visible one; only success toasts leave by themselves.

import { type Timers, browserTimers } from "./debounce";

export type ToastTone = "success" | "info" | "warn" | "danger";

export interface Toast {
  readonly id: number;
  readonly text: string;
  readonly tone: ToastTone;
}

export const SUCCESS_TOAST_MS = 5000;

export class ToastStore {
  current = $state<Toast | null>(null);
  #lastId = 0;
  #timer: unknown = undefined;
  readonly #timers: Timers;

  constructor(timers: Timers = browserTimers) {
    this.#timers = timers;
  }

  show(text: string, tone: ToastTone = "success"): Toast {
    this.#stopTimer();
    this.#lastId += 1;
    const toast: Toast = { id: this.#lastId, text, tone };
    this.current = toast;
    if (tone === "success") {
      this.#timer = this.#timers.setTimeout(() => {
        this.#timer = undefined;
        if (this.current?.id === toast.id) {
          this.current = null;
        }
      }, SUCCESS_TOAST_MS);
    }
    return toast;
  }

  dismiss(): void {
    this.#stopTimer();
    this.current = null;
  }

  #stopTimer(): void {
    if (this.#timer !== undefined) {
      this.#timers.clearTimeout(this.#timer);
      this.#timer = undefined;
    }
  }
}

export const toasts = new ToastStore();
