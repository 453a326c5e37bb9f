// The server's verdict on the flow, as the editor's validation panel, canvas markers and toolbar read it.

import { ApiError, REQUEST_TIMEOUT_MS } from "../../core";
import { loadFlowValidation } from "../api";
import type { FlowValidationResult, IssueSeverity, ValidationIssue } from "../model";

export type ValidationStatus = "idle" | "loading" | "ready" | "error";

export const VALIDATION_FAILED = "Não foi possível validar o fluxo.";

export type ValidationLoader = (versionId: string, signal: AbortSignal) => Promise<FlowValidationResult>;

const NO_ISSUES: readonly ValidationIssue[] = Object.freeze([]);

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

export class ValidationStore {
  status = $state.raw<ValidationStatus>("idle");
  result = $state.raw<FlowValidationResult | null>(null);
  error = $state.raw("");
  /** The last failure was a 403. */
  forbidden = $state.raw(false);

  #sequence = 0;
  #controller: AbortController | null = null;
  #byElement: { result: FlowValidationResult; issues: Map<string, ValidationIssue[]> } | null = null;
  readonly #load: ValidationLoader;

  constructor(load: ValidationLoader = loadFlowValidation) {
    this.#load = load;
  }

  get issues(): readonly ValidationIssue[] {
    return this.result?.issues ?? NO_ISSUES;
  }

  get blockingCount(): number {
    return this.result?.blockingCount ?? 0;
  }

  get warningCount(): number {
    return this.result?.warningCount ?? 0;
  }

  get hasBlocking(): boolean {
    return this.blockingCount > 0;
  }

  #cancel(): void {
    this.#sequence += 1;
    this.#controller?.abort();
    this.#controller = null;
  }

  reset(): void {
    this.#cancel();
    this.status = "idle";
    this.result = null;
    this.error = "";
    this.forbidden = false;
  }

  /** Starts a new load; an answer to an earlier one is ignored. */
  async load(versionId: string): Promise<void> {
    this.#cancel();
    const sequence = this.#sequence;
    const controller = new AbortController();
    this.#controller = controller;
    this.status = "loading";
    this.result = null;
    this.error = "";
    this.forbidden = false;
    try {
      // A signal of our own replaces the request's time limit, so the limit is added back here.
      const signal = AbortSignal.any([controller.signal, AbortSignal.timeout(REQUEST_TIMEOUT_MS)]);
      const result = await this.#load(versionId, signal);
      if (sequence === this.#sequence) {
        this.result = result;
        this.status = "ready";
      }
    } catch (error) {
      if (sequence !== this.#sequence || controller.signal.aborted || isAbort(error)) {
        return;
      }
      this.forbidden = error instanceof ApiError && error.status === 403;
      this.error = error instanceof ApiError && error.message !== "" ? error.message : VALIDATION_FAILED;
      this.status = "error";
    } finally {
      if (this.#controller === controller) {
        this.#controller = null;
      }
    }
  }

  /** The issues of one element, in panel order. */
  issuesFor(elementId: string): readonly ValidationIssue[] {
    const result = this.result;
    if (result === null) {
      return NO_ISSUES;
    }
    if (this.#byElement?.result !== result) {
      // eslint-disable-next-line svelte/prefer-svelte-reactivity -- a cache rebuilt from the reactive result
      const issues = new Map<string, ValidationIssue[]>();
      for (const issue of result.issues) {
        const list = issues.get(issue.elementId);
        if (list === undefined) {
          issues.set(issue.elementId, [issue]);
        } else {
          list.push(issue);
        }
      }
      this.#byElement = { result, issues };
    }
    return this.#byElement.issues.get(elementId) ?? NO_ISSUES;
  }

  /** The marker an element carries on the canvas: blocking when any of its issues is, else warning. */
  markerFor(elementId: string): IssueSeverity | null {
    const issues = this.issuesFor(elementId);
    if (issues.length === 0) {
      return null;
    }
    return issues.some((issue) => issue.severity === "blocking") ? "blocking" : "warning";
  }
}
