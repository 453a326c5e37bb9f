// Fill runs: each run cancels the one in flight and takes the next sequence number; only the latest run's
// answer is used.

import type { AutofillResult } from "../model";

export interface FillRequest {
  readonly versionId: string;
  readonly stepId: string;
  readonly changedFieldId: string;
  readonly data: Record<string, unknown>;
}

export type FillCall = (request: FillRequest, signal: AbortSignal) => Promise<AutofillResult>;

export type FillOutcome =
  | { readonly kind: "answer"; readonly result: AutofillResult }
  /** A newer run started or the runs were cancelled: nothing to do. */
  | { readonly kind: "stale" }
  | { readonly kind: "failed"; readonly error: unknown };

export class FillRunner {
  readonly #call: FillCall;
  #sequence = 0;
  #controller: AbortController | null = null;

  constructor(call: FillCall) {
    this.#call = call;
  }

  async run(request: FillRequest): Promise<FillOutcome> {
    this.#controller?.abort();
    const controller = new AbortController();
    this.#controller = controller;
    this.#sequence += 1;
    const sequence = this.#sequence;
    const current = (): boolean => sequence === this.#sequence && !controller.signal.aborted;
    try {
      const result = await this.#call(request, controller.signal);
      return current() ? { kind: "answer", result } : { kind: "stale" };
    } catch (error) {
      return current() ? { kind: "failed", error } : { kind: "stale" };
    } finally {
      if (this.#controller === controller) this.#controller = null;
    }
  }

  /** Leaving the form: the run in flight is aborted and its answer dropped. */
  cancel(): void {
    this.#sequence += 1;
    this.#controller?.abort();
    this.#controller = null;
  }
}
