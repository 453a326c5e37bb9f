// Decisions of the modal dialog: where Tab goes and who owns the page's scrolling.

export const FOCUSABLE_SELECTOR = [
  "a[href]",
  "area[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "iframe",
  "[contenteditable='true']",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

/**
 * Where Tab or Shift+Tab should move the focus to stay inside the dialog: an index into its focusable elements,
 * "container" when it has none, or null to let the browser move it (the next element is still inside).
 * `current` is the index of the focused element, -1 when the focus is elsewhere.
 */
export function trapFocusTarget(
  count: number,
  current: number,
  backwards: boolean,
): number | "container" | null {
  if (count === 0) {
    return "container";
  }
  const last = count - 1;
  if (current < 0 || current > last) {
    return backwards ? last : 0;
  }
  if (backwards && current === 0) {
    return last;
  }
  if (!backwards && current === last) {
    return 0;
  }
  return null;
}

/**
 * What a dialog focuses when it opens: the first element that can be changed or pressed, so a read-only
 * field at the top does not take the focus ring (it stays in the Tab order); the first one when all are.
 */
export function initialFocus<T extends object>(elements: readonly T[]): T | undefined {
  return elements.find((element) => !("readOnly" in element && element.readOnly === true)) ?? elements[0];
}

export interface ScrollTarget {
  readonly style: { overflow: string };
}

/**
 * Counts the open dialogs so that a dialog over a dialog does not give the scrolling back when the top one
 * closes; the style from before the first one returns with the last.
 */
export class ScrollLock {
  #holders = 0;
  #saved = "";

  acquire(target: ScrollTarget): () => void {
    if (this.#holders === 0) {
      this.#saved = target.style.overflow;
      target.style.overflow = "hidden";
    }
    this.#holders += 1;
    let released = false;
    return () => {
      if (released) {
        return;
      }
      released = true;
      this.#holders -= 1;
      if (this.#holders === 0) {
        target.style.overflow = this.#saved;
      }
    };
  }
}

export const pageScrollLock = new ScrollLock();

/** Open dialogs, most recent last: only the top one answers Escape and Tab. */
export class ModalStack {
  #open: symbol[] = [];

  push(): symbol {
    const token = Symbol("modal");
    this.#open.push(token);
    return token;
  }

  remove(token: symbol): void {
    this.#open = this.#open.filter((entry) => entry !== token);
  }

  isTop(token: symbol): boolean {
    return this.#open[this.#open.length - 1] === token;
  }
}

export const openModals = new ModalStack();
