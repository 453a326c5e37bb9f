// The decisions of the filter bar, kept apart from its markup.

import { Debouncer, type Timers, browserTimers } from "./debounce";
import type { Option } from "./normalize";

export type FilterType = "text" | "date" | "list";

export interface FilterDefinition {
  readonly key: string;
  readonly label: string;
  readonly type: FilterType;
  /** The choices of a "list" filter; an empty id stands for "no filter". */
  readonly options?: readonly Option[];
  readonly placeholder?: string;
}

export type FilterValues = Readonly<Record<string, string>>;

/** Typing waits this long after the last keystroke before the list reloads. */
export const TEXT_FILTER_DELAY_MS = 300;

export function hasActiveFilters(values: FilterValues): boolean {
  return Object.values(values).some((value) => value !== "");
}

/**
 * Holds the values being edited and tells the screen when to reload: text after a pause, date and list at
 * once. Any pending text change is sent along with an immediate one, so nothing typed is lost.
 */
export class FilterBarModel {
  #values: Record<string, string>;
  readonly #debouncer: Debouncer;
  readonly #onchange: (values: FilterValues) => void;

  constructor(
    values: FilterValues,
    onchange: (values: FilterValues) => void,
    timers: Timers = browserTimers,
  ) {
    this.#values = { ...values };
    this.#onchange = onchange;
    this.#debouncer = new Debouncer(TEXT_FILTER_DELAY_MS, timers);
  }

  get values(): FilterValues {
    return this.#values;
  }

  /** Values coming from the screen (the address, a clear) replace the edited ones without a change event. */
  replace(values: FilterValues): void {
    this.#debouncer.cancel();
    this.#values = { ...values };
  }

  edit(filter: Pick<FilterDefinition, "key" | "type">, value: string): void {
    this.#values = { ...this.#values, [filter.key]: value };
    if (filter.type === "text") {
      this.#debouncer.schedule(() => {
        this.#emit();
      });
    } else {
      this.#debouncer.cancel();
      this.#emit();
    }
  }

  /** Sends a waiting text change now (Enter in a text filter). */
  flush(): void {
    this.#debouncer.flush();
  }

  dispose(): void {
    this.#debouncer.cancel();
  }

  #emit(): void {
    this.#onchange({ ...this.#values });
  }
}
