// The publish dialog: the validation gate, the confirmation block and the publication itself.

import { IdempotencyKeeper } from "../../kit/logic";
import { ApiError } from "../../core";
import { publishVersion } from "./api";
import { type FlowVersion, type PublishFinding } from "./model";
import { loadFlowValidation } from "../api";
import { audiencesBody } from "./audiences";
import {
  type GateValidation,
  PUBLISH_FAILED,
  VALIDATION_FAILED,
  canConfirmPublish,
  isBlocked,
  publishFindings,
} from "./publishGate";

export class PublishDialogState {
  version = $state.raw<FlowVersion | null>(null);
  validation = $state.raw<GateValidation>({ status: "loading" });
  findings = $state.raw<PublishFinding[]>([]);
  refused = $state(false);
  isDefault = $state(false);
  publishing = $state(false);
  error = $state<string | null>(null);

  readonly blocked = $derived(isBlocked(this.validation, this.findings, this.refused));
  readonly canConfirm = $derived(
    canConfirmPublish(this.validation, this.findings, this.refused) && !this.publishing,
  );

  #sequence = 0;
  #controller: AbortController | null = null;
  readonly #keeper = new IdempotencyKeeper();
  readonly #validate: typeof loadFlowValidation;
  readonly #publish: typeof publishVersion;

  constructor(deps: { validate?: typeof loadFlowValidation; publish?: typeof publishVersion } = {}) {
    this.#validate = deps.validate ?? loadFlowValidation;
    this.#publish = deps.publish ?? publishVersion;
  }

  show(version: FlowVersion): void {
    this.version = version;
    this.findings = [];
    this.refused = false;
    this.isDefault = version.isDefault;
    this.error = null;
    void this.revalidate();
  }

  close(): void {
    if (this.publishing) {
      return;
    }
    this.#sequence += 1;
    this.#controller?.abort();
    this.version = null;
  }

  async revalidate(): Promise<void> {
    const version = this.version;
    if (version === null) {
      return;
    }
    this.#sequence += 1;
    const sequence = this.#sequence;
    this.#controller?.abort();
    const controller = new AbortController();
    this.#controller = controller;
    this.validation = { status: "loading" };
    try {
      const result = await this.#validate(version.id, controller.signal);
      if (sequence === this.#sequence) {
        this.validation = { status: "ready", result };
      }
    } catch (error) {
      if (sequence === this.#sequence && !controller.signal.aborted) {
        this.validation = {
          status: "error",
          message: error instanceof ApiError && error.message !== "" ? error.message : VALIDATION_FAILED,
        };
      }
    }
  }

  /** The published version, or null when the server refused or failed. */
  async confirm(): Promise<FlowVersion | null> {
    const version = this.version;
    if (version === null || !this.canConfirm) {
      return null;
    }
    this.publishing = true;
    this.error = null;
    try {
      const published = await this.#publish(
        version.id,
        { audiences: audiencesBody(version.audiences), isDefault: this.isDefault },
        this.#keeper,
      );
      this.publishing = false;
      this.close();
      return published;
    } catch (error) {
      const findings = publishFindings(error);
      if (findings !== null) {
        this.findings = [...this.findings, ...findings];
        this.refused = true;
      } else {
        this.error = error instanceof ApiError ? error.message : PUBLISH_FAILED;
      }
      return null;
    } finally {
      this.publishing = false;
    }
  }
}
