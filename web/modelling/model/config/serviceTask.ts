// Service tasks: the connector, its operation and the call's time limit.

import { finiteNumber, isRecord, recordOf, trimmedOrAbsent, truncate } from "../read";
import type { ElementConfig } from "../types";
import { type ConfigPatch, configOf, optionalText, objectFrom } from "./shared";

export interface ServiceTaskConfig {
  connectorId?: string;
  operationId?: string;
  /** Operation input → a form field id or a rule object. */
  inputMapping: Record<string, string | Record<string, unknown>>;
  /** Form field id → operation output. */
  outputMapping: Record<string, string>;
  resultField?: string;
  timeoutMs?: number;
}

export function readServiceTask(config: ElementConfig | undefined): ServiceTaskConfig {
  const source = configOf(config);
  const inputs: [string, string | Record<string, unknown>][] = [];
  for (const [name, value] of Object.entries(recordOf(source["inputMapping"]))) {
    if (typeof value === "string" || (isRecord(value) && Object.keys(value).length > 0)) {
      inputs.push([name, value]);
    }
  }
  const outputs: [string, string][] = [];
  for (const [field, output] of Object.entries(recordOf(source["outputMapping"]))) {
    if (typeof output === "string") {
      outputs.push([field, output]);
    }
  }
  const service: ServiceTaskConfig = { inputMapping: objectFrom(inputs), outputMapping: objectFrom(outputs) };
  const connectorId = optionalText(source["connectorId"]);
  if (connectorId !== undefined) {
    service.connectorId = connectorId;
  }
  const operationId = optionalText(source["operationId"]);
  if (operationId !== undefined) {
    service.operationId = operationId;
  }
  const resultField = trimmedOrAbsent(source["resultField"]);
  if (resultField !== undefined) {
    service.resultField = resultField;
  }
  const timeout = finiteNumber(source["timeoutMs"]);
  if (timeout !== undefined && truncate(timeout) > 0) {
    service.timeoutMs = truncate(timeout);
  }
  return service;
}

export function connectorPatch(
  config: ElementConfig | undefined,
  connectorId: string | undefined,
): ConfigPatch {
  if (optionalText(configOf(config)["connectorId"]) === connectorId) {
    return {};
  }
  return {
    connectorId,
    operationId: undefined,
    inputMapping: undefined,
    outputMapping: undefined,
    resultField: undefined,
  };
}

export function operationPatch(
  config: ElementConfig | undefined,
  operationId: string | undefined,
): ConfigPatch {
  if (optionalText(configOf(config)["operationId"]) === operationId) {
    return {};
  }
  return { operationId, inputMapping: undefined, outputMapping: undefined, resultField: undefined };
}

/** A positive whole number of milliseconds, or the key removed. */
export function serviceTimeoutPatch(value: number | undefined): ConfigPatch {
  const whole = value === undefined || !Number.isFinite(value) ? 0 : truncate(value);
  return { timeoutMs: whole > 0 ? whole : undefined };
}

/** Binds an operation input to a field id or a rule object, in its place; no source removes the binding. */
export function serviceInputPatch(
  config: ElementConfig | undefined,
  input: string,
  source: string | Record<string, unknown> | undefined,
): ConfigPatch {
  const current = Object.entries(readServiceTask(config).inputMapping);
  const entries: [string, string | Record<string, unknown>][] = [];
  let placed = source === undefined;
  for (const [name, value] of current) {
    if (name !== input) {
      entries.push([name, value]);
    } else if (source !== undefined) {
      entries.push([name, source]);
      placed = true;
    }
  }
  if (!placed && source !== undefined) {
    entries.push([input, source]);
  }
  return { inputMapping: entries.length === 0 ? undefined : objectFrom(entries) };
}

/** Gives an output one destination field, or none; the output's earlier destination is let go. */
export function serviceOutputPatch(
  config: ElementConfig | undefined,
  output: string,
  destination: string | undefined,
): ConfigPatch {
  const entries = Object.entries(readServiceTask(config).outputMapping).filter(
    ([field, name]) => name !== output && field !== destination,
  );
  const target = trimmedOrAbsent(destination);
  if (target !== undefined) {
    entries.push([target, output]);
  }
  return { outputMapping: entries.length === 0 ? undefined : objectFrom(entries) };
}

export function serviceResultFieldPatch(field: string | undefined): ConfigPatch {
  return { resultField: trimmedOrAbsent(field) };
}
