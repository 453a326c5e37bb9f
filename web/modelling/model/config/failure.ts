// Failure handling shared by the step kinds that call out: fail, retry or take the error path.

import { finiteNumber, oneOf, truncate } from "../read";
import type { ElementConfig } from "../types";
import { configOf, withLegacy, optionalText } from "./shared";

export const ON_ERROR_MODES = ["fail", "retry", "error_path"] as const;
export type OnErrorMode = (typeof ON_ERROR_MODES)[number];

export const DEFAULT_MAX_ATTEMPTS = 3;
export const MAX_ATTEMPTS_LIMIT = 20;

export interface StepFailureConfig {
  onError: OnErrorMode;
  /** 1–20. */
  maxAttempts: number;
  errorConnectionId?: string;
  failRequest: boolean;
  reusableTaskId?: string;
}

export function readMaxAttempts(value: unknown): number {
  const number = finiteNumber(value);
  if (number === undefined || number < 1) {
    return DEFAULT_MAX_ATTEMPTS;
  }
  return Math.min(MAX_ATTEMPTS_LIMIT, truncate(number));
}

export function readStepFailure(config: ElementConfig | undefined): StepFailureConfig {
  const source = configOf(config);
  const failure: StepFailureConfig = {
    onError: oneOf(ON_ERROR_MODES, source["onError"], "fail"),
    maxAttempts: readMaxAttempts(source["maxAttempts"]),
    failRequest: typeof source["failRequest"] === "boolean" ? source["failRequest"] : true,
  };
  const errorConnectionId = withLegacy(source, "errorConnectionId", "errorPath");
  if (errorConnectionId !== undefined) {
    failure.errorConnectionId = errorConnectionId;
  }
  const reusableTaskId = optionalText(source["reusableTaskId"]);
  if (reusableTaskId !== undefined) {
    failure.reusableTaskId = reusableTaskId;
  }
  return failure;
}
