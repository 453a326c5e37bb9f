// The two controls that read a data source: the look-up box (type an identifier, consult) and the remote
// searchable select. Only the latest search, look-up or resolution of a control counts.

import { Debouncer, type Timers, browserTimers } from "../../kit/logic";
import {
  type DataSourceFailure,
  type DataSourceItem,
  classifyDataSourceError,
  lookupDataSourceItem,
  searchDataSource,
} from "../../integrations";

export interface DataSourceCalls {
  search(
    dataSourceId: string,
    text: string,
    params: Record<string, string>,
    signal: AbortSignal,
  ): Promise<DataSourceItem[]>;
  lookup(
    dataSourceId: string,
    itemId: string,
    params: Record<string, string>,
    signal: AbortSignal,
  ): Promise<DataSourceItem>;
}

export const serverDataSourceCalls: DataSourceCalls = {
  search: (dataSourceId, text, params, signal) => searchDataSource(dataSourceId, text, { params, signal }),
  lookup: (dataSourceId, itemId, params, signal) =>
    lookupDataSourceItem(dataSourceId, itemId, { params, signal }),
};

/** Where a control reads from, taken when it calls: the parameters follow the other fields' values. */
export interface SourceContext {
  readonly dataSourceId: string | undefined;
  readonly params: Record<string, string>;
}

/** One call at a time: starting another aborts the previous one and makes its answer stale. */
class LatestCall {
  #sequence = 0;
  #controller: AbortController | null = null;

  begin(): { signal: AbortSignal; current: () => boolean } {
    this.cancel();
    const controller = new AbortController();
    this.#controller = controller;
    const sequence = this.#sequence;
    return { signal: controller.signal, current: () => sequence === this.#sequence };
  }

  cancel(): void {
    this.#sequence += 1;
    this.#controller?.abort();
    this.#controller = null;
  }
}

export type LookupStatus = "idle" | "loading" | "found" | "not_found" | "failed";

export const LOOKUP_NOT_FOUND = "Registro não encontrado. Verifique o identificador para tentar novamente.";

function itemLabel(item: DataSourceItem): string {
  return item.label === "" ? item.id : item.label;
}

export class LookupBoxState {
  status = $state<LookupStatus>("idle");
  foundLabel = $state("");
  failure = $state.raw<DataSourceFailure | null>(null);

  readonly #calls: DataSourceCalls;
  readonly #latest = new LatestCall();

  constructor(calls: DataSourceCalls = serverDataSourceCalls) {
    this.#calls = calls;
  }

  get message(): string {
    switch (this.status) {
      case "loading":
        return "Consultando fonte de dados…";
      case "found":
        return `Encontrado: ${this.foundLabel}`;
      case "not_found":
        return LOOKUP_NOT_FOUND;
      case "failed":
        return this.failure?.message ?? "";
      case "idle":
        return "";
    }
  }

  /** Typing starts over. */
  typed(): void {
    this.#latest.cancel();
    this.status = "idle";
  }

  async consult(context: SourceContext, value: string): Promise<void> {
    if (value.trim() === "" || context.dataSourceId === undefined) {
      this.typed();
      return;
    }
    const call = this.#latest.begin();
    this.status = "loading";
    this.failure = null;
    try {
      const item = await this.#calls.lookup(context.dataSourceId, value, context.params, call.signal);
      if (!call.current()) return;
      this.foundLabel = itemLabel(item);
      this.status = "found";
    } catch (error) {
      if (!call.current()) return;
      const failure = classifyDataSourceError(error);
      this.failure = failure;
      this.status = failure.kind === "not_found" ? "not_found" : "failed";
    }
  }

  dispose(): void {
    this.#latest.cancel();
  }
}

export const SEARCH_DELAY_MS = 180;

export class RemoteSelectState {
  query = $state("");
  open = $state(false);
  searching = $state(false);
  /** Whether any search has answered since the control was made. */
  searched = $state(false);
  results = $state.raw<DataSourceItem[]>([]);
  failure = $state.raw<DataSourceFailure | null>(null);
  /** The chosen item when it is not among the results. */
  resolved = $state.raw<DataSourceItem | null>(null);

  readonly #calls: DataSourceCalls;
  readonly #debouncer: Debouncer;
  readonly #search = new LatestCall();
  readonly #resolution = new LatestCall();
  #resolving: string | null = null;

  constructor(calls: DataSourceCalls = serverDataSourceCalls, timers: Timers = browserTimers) {
    this.#calls = calls;
    this.#debouncer = new Debouncer(SEARCH_DELAY_MS, timers);
  }

  /** A keystroke: the search runs 180 ms after the last one. */
  type(text: string, context: () => SourceContext): void {
    this.query = text;
    this.open = true;
    this.#debouncer.schedule(() => {
      void this.search(context());
    });
  }

  /** Focusing the empty input that never searched searches at once; otherwise it shows the results again. */
  focus(context: SourceContext): void {
    if (this.query === "" && !this.searched && !this.searching) {
      void this.search(context);
    } else {
      this.open = true;
    }
  }

  async search(context: SourceContext): Promise<void> {
    this.#debouncer.cancel();
    if (context.dataSourceId === undefined) return;
    const call = this.#search.begin();
    this.open = true;
    this.searching = true;
    this.failure = null;
    try {
      const items = await this.#calls.search(context.dataSourceId, this.query, context.params, call.signal);
      if (!call.current()) return;
      this.results = items;
    } catch (error) {
      if (!call.current()) return;
      this.results = [];
      this.failure = classifyDataSourceError(error);
    }
    this.searched = true;
    this.searching = false;
  }

  /** Choosing an item: its id is the value to store. */
  choose(item: DataSourceItem): string {
    this.resolved = item;
    this.query = "";
    this.close();
    return item.id;
  }

  close(): void {
    this.open = false;
    this.#debouncer.cancel();
  }

  /** The item of `value`, once known. */
  itemOf(value: string): DataSourceItem | null {
    return (
      this.results.find((item) => item.id === value) ?? (this.resolved?.id === value ? this.resolved : null)
    );
  }

  /** What the chosen-value card shows: "{label} ({id})", or the bare value until it is resolved. */
  chosenText(value: string): string {
    const item = this.itemOf(value);
    return item === null ? value : `${itemLabel(item)} (${item.id})`;
  }

  /**
   * Called whenever the value changes: a value not among the results is looked up. A newer value cancels the
   * resolution, and a failed one is ignored (the card keeps the bare value).
   */
  resolve(value: string, context: SourceContext): void {
    if (value === "" || context.dataSourceId === undefined || this.itemOf(value) !== null) {
      this.#resolution.cancel();
      this.#resolving = null;
      return;
    }
    if (this.#resolving === value) return;
    this.#resolving = value;
    const call = this.#resolution.begin();
    this.#calls.lookup(context.dataSourceId, value, context.params, call.signal).then(
      (item) => {
        if (call.current()) this.resolved = item;
      },
      () => undefined,
    );
  }

  dispose(): void {
    this.#debouncer.cancel();
    this.#search.cancel();
    this.#resolution.cancel();
  }
}
