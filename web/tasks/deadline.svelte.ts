// The task page's deadline dialogs, for people who monitor the task's application: a new due date typed on the
// wall clock of the display zone with a justification, or a recalculation from the step's configuration and
// the calendar as it is now. Both writes carry an idempotency key that survives a retry of the same body.

import { ApiError } from "../core";
import { IdempotencyKeeper, canonicalText } from "../kit/logic";
import { instantOfWallClock, wallClockInputText } from "../requests/deadline";
import type { DeadlineChangeBody, DeadlineChangeResult } from "./api";

export type DeadlineWindowKind = "change" | "recalculate";

export const DEADLINE_WINDOW_TITLES: Readonly<Record<DeadlineWindowKind, string>> = {
  change: "Alterar prazo",
  recalculate: "Recalcular prazo",
};

export const DUE_AT_MISSING = "Informe a nova data de vencimento.";
export const DUE_AT_NOT_IN_ZONE = "Informe uma data e hora que exista no fuso horário {zone}.";
export const DUE_AT_PAST = "O novo prazo deve estar no futuro.";
export const JUSTIFICATION_REQUIRED = "Informe a justificativa.";
export const FIELDS_TO_CHECK = "Confira os campos destacados.";
export const TASK_CHANGED =
  "A tarefa foi alterada por outra pessoa depois que você a abriu. Recarregue a tarefa e tente de novo.";
export const CHANGE_FAILED = "Não foi possível alterar o prazo.";
export const RECALCULATE_FAILED = "Não foi possível recalcular o prazo.";
export const CHANGED_NOTICE = "Prazo alterado";
export const RECALCULATED_NOTICE = "Prazo recalculado";

export interface DeadlineWindowDeps {
  changeDeadline(taskId: string, body: DeadlineChangeBody, key: string): Promise<DeadlineChangeResult>;
  recalculateDeadline(taskId: string, justification: string, key: string): Promise<DeadlineChangeResult>;
  /** The task's revision now: after a reload it is the reloaded one. */
  version(): number;
  /** Reloads the task, keeping what the person typed in its form (after a conflict). */
  reload(): Promise<void>;
  toast(text: string): void;
  now(): number;
  newKey?: () => string;
}

export interface DeadlineFieldErrors {
  readonly dueAt?: string;
  readonly justification?: string;
}

/** The server's field names as the dialog shows them. */
function fieldErrorsOf(error: ApiError): DeadlineFieldErrors {
  const fields = error.fields ?? {};
  const errors: { dueAt?: string; justification?: string } = {};
  if (typeof fields["dueAt"] === "string" && fields["dueAt"] !== "") errors.dueAt = fields["dueAt"];
  if (typeof fields["justification"] === "string" && fields["justification"] !== "") {
    errors.justification = fields["justification"];
  }
  return errors;
}

export class DeadlineWindow {
  readonly kind: DeadlineWindowKind;
  readonly taskId: string;
  /** The zone the new due date is typed in. */
  readonly zone: string;
  dueText = $state("");
  justification = $state("");
  fieldErrors = $state.raw<DeadlineFieldErrors>({});
  error = $state<string | null>(null);
  /** Someone changed the task meanwhile: the dialog offers a reload. */
  stale = $state(false);
  sending = $state(false);
  reloading = $state(false);
  readonly #deps: DeadlineWindowDeps;
  readonly #keeper: IdempotencyKeeper;
  #closed = false;

  constructor(
    kind: DeadlineWindowKind,
    task: { readonly id: string; readonly dueAt: string | null },
    zone: string,
    deps: DeadlineWindowDeps,
  ) {
    this.kind = kind;
    this.taskId = task.id;
    this.zone = zone;
    this.#deps = deps;
    this.#keeper = new IdempotencyKeeper(deps.newKey);
    this.dueText = kind === "change" ? wallClockInputText(zone, task.dueAt) : "";
  }

  /** Editing a field clears its message; the line at the top goes with the last of them. */
  edit(field: "dueText" | "justification", text: string): void {
    this[field] = text;
    const key = field === "dueText" ? "dueAt" : "justification";
    if (this.fieldErrors[key] === undefined) return;
    const rest = Object.fromEntries(Object.entries(this.fieldErrors).filter(([name]) => name !== key));
    this.fieldErrors = rest;
    if (Object.keys(rest).length === 0 && this.error === FIELDS_TO_CHECK) this.error = null;
  }

  get title(): string {
    return DEADLINE_WINDOW_TITLES[this.kind];
  }

  /** Checks what was typed; the body to send, or null with the messages beside the fields. */
  #body(): DeadlineChangeBody | { readonly justification: string } | null {
    const justification = this.justification.trim();
    const errors: { dueAt?: string; justification?: string } = {};
    let dueAt = "";
    if (this.kind === "change") {
      const instant = this.dueText.trim() === "" ? null : instantOfWallClock(this.zone, this.dueText);
      if (this.dueText.trim() === "") errors.dueAt = DUE_AT_MISSING;
      else if (instant === null) errors.dueAt = DUE_AT_NOT_IN_ZONE.replace("{zone}", this.zone);
      else if (Date.parse(instant) <= this.#deps.now()) errors.dueAt = DUE_AT_PAST;
      else dueAt = instant;
    }
    if (justification === "") errors.justification = JUSTIFICATION_REQUIRED;
    this.fieldErrors = errors;
    if (Object.keys(errors).length > 0) {
      this.error = FIELDS_TO_CHECK;
      return null;
    }
    return this.kind === "change"
      ? { dueAt, justification, version: this.#deps.version() }
      : { justification };
  }

  /** Sends the change; true when the server took it (the dialog is then done and the task is to be reloaded). */
  async submit(): Promise<boolean> {
    if (this.sending || this.#closed) return false;
    const body = this.#body();
    if (body === null) return false;
    const attempt = this.#keeper.begin(canonicalText(body));
    this.sending = true;
    this.error = null;
    this.stale = false;
    try {
      if ("dueAt" in body) {
        await this.#deps.changeDeadline(this.taskId, body, attempt.key);
      } else {
        await this.#deps.recalculateDeadline(this.taskId, body.justification, attempt.key);
      }
    } catch (error) {
      this.sending = false;
      this.#showFailure(error);
      return false;
    }
    this.sending = false;
    this.#keeper.finish();
    this.#closed = true;
    this.#deps.toast(this.kind === "change" ? CHANGED_NOTICE : RECALCULATED_NOTICE);
    return true;
  }

  #showFailure(error: unknown): void {
    this.#keeper.retry();
    const fallback = this.kind === "change" ? CHANGE_FAILED : RECALCULATE_FAILED;
    if (!(error instanceof ApiError)) {
      this.error = fallback;
      return;
    }
    if (error.status === 409 && error.code === "task_changed") {
      this.stale = true;
      this.error = TASK_CHANGED;
      return;
    }
    const fields = fieldErrorsOf(error);
    this.fieldErrors = fields;
    if (Object.keys(fields).length > 0) {
      this.error = FIELDS_TO_CHECK;
      return;
    }
    this.error = error.message === "" ? fallback : error.message;
  }

  /** "Recarregar tarefa" after a conflict: the typed values stay, the next try uses the new revision. */
  async reload(): Promise<void> {
    if (this.reloading) return;
    this.reloading = true;
    await this.#deps.reload();
    this.reloading = false;
    this.stale = false;
    this.error = null;
  }

  get done(): boolean {
    return this.#closed;
  }
}
