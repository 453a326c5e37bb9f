// Inactivating a record of a list after confirmation, and reactivating it, with the card updated at once
// and the list read again. Categories, templates and data sources work the same way.

import { ApiError } from "../core/api";
import type { FilterValues } from "./filters";
import type { PagedList } from "./pagedList.svelte";
import { toasts } from "./toasts.svelte";

export interface ActivationCalls<T> {
  inactivate(record: T): Promise<T>;
  reactivate(record: T): Promise<T>;
}

export interface ActivationTexts {
  readonly inactivated: string;
  readonly inactivateFailed: string;
  readonly reactivated: string;
  readonly reactivateFailed: string;
  /** A refused inactivation shows the server's own message when it has one, else `inactivateFailed`. */
  readonly serverMessageOnInactivateFailure?: boolean;
}

export class RecordActivation<T extends { readonly id: string; readonly active: boolean }> {
  /** The record waiting for the inactivation to be confirmed. */
  inactivating = $state.raw<T | null>(null);
  acting = $state(false);

  readonly #list: PagedList<T, FilterValues>;
  readonly #calls: ActivationCalls<T>;
  readonly #texts: ActivationTexts;

  constructor(list: PagedList<T, FilterValues>, calls: ActivationCalls<T>, texts: ActivationTexts) {
    this.#list = list;
    this.#calls = calls;
    this.#texts = texts;
  }

  ask(record: T): void {
    this.inactivating = record;
  }

  cancel(): void {
    if (!this.acting) {
      this.inactivating = null;
    }
  }

  async confirm(): Promise<void> {
    const record = this.inactivating;
    if (record === null || this.acting) {
      return;
    }
    this.acting = true;
    try {
      const saved = await this.#calls.inactivate(record);
      toasts.show(this.#texts.inactivated);
      // An answer without the record still means it is inactive now.
      this.#list.replace(saved.id === "" ? { ...record, active: false } : saved);
      void this.#list.reload();
    } catch (error) {
      const own =
        this.#texts.serverMessageOnInactivateFailure === true && error instanceof ApiError
          ? error.message
          : "";
      toasts.show(own === "" ? this.#texts.inactivateFailed : own, "danger");
    } finally {
      this.acting = false;
      this.inactivating = null;
    }
  }

  async reactivate(record: T): Promise<void> {
    try {
      const saved = await this.#calls.reactivate(record);
      toasts.show(this.#texts.reactivated);
      this.#list.replace(saved);
      void this.#list.reload();
    } catch {
      toasts.show(this.#texts.reactivateFailed, "danger");
    }
  }
}
