// Expression (script) tasks: the expression, its time limit and the field it writes.

import { finiteNumber, trimmedOrAbsent, truncate } from "../read";
import type { ElementConfig } from "../types";
import { type ConfigPatch, configOf } from "./shared";

export const SCRIPT_TIMEOUT_LIMIT_MS = 30_000;

export interface ScriptTaskConfig {
  expression?: unknown;
  targetField?: string;
  timeoutMs?: number;
}

export function readScriptTask(config: ElementConfig | undefined): ScriptTaskConfig {
  const source = configOf(config);
  const script: ScriptTaskConfig = {};
  if (source["expression"] !== undefined) {
    script.expression = source["expression"];
  }
  const targetField = trimmedOrAbsent(source["targetField"]);
  if (targetField !== undefined) {
    script.targetField = targetField;
  }
  const timeout = finiteNumber(source["timeoutMs"]);
  if (timeout !== undefined && timeout > 0) {
    script.timeoutMs = timeout;
  }
  return script;
}

/** The typed text truncated and capped; blank, unreadable or ≤ 0 removes the key. */
export function scriptTimeoutPatch(text: string): ConfigPatch {
  const trimmed = text.trim();
  const number = trimmed === "" ? Number.NaN : Number(trimmed);
  const whole = Number.isFinite(number) ? truncate(number) : 0;
  return { timeoutMs: whole > 0 ? Math.min(SCRIPT_TIMEOUT_LIMIT_MS, whole) : undefined };
}

export function targetFieldPatch(text: string): ConfigPatch {
  return { targetField: trimmedOrAbsent(text) };
}
