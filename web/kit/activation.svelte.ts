// Inactivating a record of a list after confirmation, and reactivating it, with the card updated at once
// and the list read again. Categories, templates and data sources work the same way; calendars also ask
// before reactivating and keep a refusal in the open question.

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
  /** Reactivating asks first too: `askReactivation`, then `confirm`. */
  readonly confirmReactivation?: boolean;
  /** A refused confirmed change keeps its question open with this text as `failure`, instead of a toast. */
  readonly refusalInDialog?: (error: unknown) => string;
}

export class RecordActivation<T extends { readonly id: string; readonly active: boolean }> {
  /** The record waiting for the inactivation to be confirmed. */
  inactivating = $state.raw<T | null>(null);
  /** The record waiting for its reactivation to be confirmed (only with `confirmReactivation`). */
  reactivating = $state.raw<T | null>(null);
  /** Why the confirmed change was refused, while its question stays open (only with `refusalInDialog`). */
  failure = $state<string | null>(null);
  acting = $state(false);

  readonly #list: PagedList<T, FilterValues>;
  readonly #calls: ActivationCalls<T>;
  readonly #texts: ActivationTexts;

  constructor(list: PagedList<T, FilterValues>, calls: ActivationCalls<T>, texts: ActivationTexts) {
    this.#list = list;
    this.#calls = calls;
    this.#texts = texts;
  }

  get asksBeforeReactivating(): boolean {
    return this.#texts.confirmReactivation === true;
  }

  ask(record: T): void {
    this.failure = null;
    this.inactivating = record;
  }

  askReactivation(record: T): void {
    this.failure = null;
    this.reactivating = record;
  }

  cancel(): void {
    if (!this.acting) {
      this.inactivating = null;
      this.reactivating = null;
      this.failure = null;
    }
  }

  /** Carries out the change waiting for confirmation. */
  async confirm(): Promise<void> {
    if (this.acting) {
      return;
    }
    if (this.inactivating !== null) {
      await this.#inactivate(this.inactivating);
    } else if (this.reactivating !== null) {
      await this.#reactivateConfirmed(this.reactivating);
    }
  }

  async #inactivate(record: T): Promise<void> {
    this.acting = true;
    this.failure = null;
    try {
      const saved = await this.#calls.inactivate(record);
      toasts.show(this.#texts.inactivated);
      // An answer without the record still means it is inactive now.
      this.#list.replace(saved.id === "" ? { ...record, active: false } : saved);
      void this.#list.reload();
      this.inactivating = null;
    } catch (error) {
      const refusal = this.#texts.refusalInDialog;
      if (refusal !== undefined) {
        this.failure = refusal(error);
        return;
      }
      const own =
        this.#texts.serverMessageOnInactivateFailure === true && error instanceof ApiError
          ? error.message
          : "";
      toasts.show(own === "" ? this.#texts.inactivateFailed : own, "danger");
      this.inactivating = null;
    } finally {
      this.acting = false;
    }
  }

  async #reactivateConfirmed(record: T): Promise<void> {
    this.acting = true;
    this.failure = null;
    try {
      const saved = await this.#calls.reactivate(record);
      toasts.show(this.#texts.reactivated);
      this.#list.replace(saved);
      void this.#list.reload();
      this.reactivating = null;
    } catch (error) {
      const refusal = this.#texts.refusalInDialog;
      if (refusal !== undefined) {
        this.failure = refusal(error);
        return;
      }
      toasts.show(this.#texts.reactivateFailed, "danger");
      this.reactivating = null;
    } finally {
      this.acting = false;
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
