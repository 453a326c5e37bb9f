// Called processes: the target application, the data passed both ways and the outcome handling.

import { isRecord, listOf, oneOf, textOf, trimmedOrAbsent } from "../read";
import type { ElementConfig } from "../types";
import { type ConfigPatch, configOf, withLegacy } from "./shared";

export const RESUME_CONDITIONS = ["completed", "failed", "cancelled", "any"] as const;
export type ResumeCondition = (typeof RESUME_CONDITIONS)[number];

export const SUBPROCESS_OUTCOMES = ["fail", "ignore", "error_path"] as const;
export type SubprocessOutcome = (typeof SUBPROCESS_OUTCOMES)[number];

export interface MappingPair {
  from: string;
  to: string;
}

export interface CallActivityConfig {
  targetAppCode?: string;
  targetApplicationId?: string;
  targetVersionId?: string;
  inputMapping: MappingPair[];
  outputMapping: MappingPair[];
  resumeWhen: ResumeCondition;
  onFailure: SubprocessOutcome;
  onCancel: SubprocessOutcome;
  errorConnectionId?: string;
}

export function readMappingPairs(value: unknown): MappingPair[] {
  return listOf(value)
    .filter(isRecord)
    .map((pair) => ({ from: textOf(pair["from"]).trim(), to: textOf(pair["to"]).trim() }))
    .filter((pair) => pair.from !== "");
}

export function mappingPairsValue(pairs: readonly MappingPair[]): MappingPair[] | undefined {
  const kept = pairs
    .map((pair) => ({ from: pair.from.trim(), to: pair.to.trim() }))
    .filter((pair) => pair.from !== "");
  return kept.length === 0 ? undefined : kept;
}

export function readCallActivity(config: ElementConfig | undefined): CallActivityConfig {
  const source = configOf(config);
  const call: CallActivityConfig = {
    inputMapping: readMappingPairs(source["inputMapping"]),
    outputMapping: readMappingPairs(source["outputMapping"]),
    resumeWhen: oneOf(RESUME_CONDITIONS, source["resumeWhen"], "completed"),
    onFailure: oneOf(SUBPROCESS_OUTCOMES, source["onFailure"], "fail"),
    onCancel: oneOf(SUBPROCESS_OUTCOMES, source["onCancel"], "fail"),
  };
  const legacy = [
    ["targetAppCode", "applicationCode"],
    ["targetApplicationId", "applicationId"],
    ["targetVersionId", "versionId"],
    ["errorConnectionId", "errorPath"],
  ] as const;
  for (const [key, old] of legacy) {
    const value = withLegacy(source, key, old);
    if (value !== undefined) {
      call[key] = value;
    }
  }
  return call;
}

export function targetApplicationPatch(appCode: string): ConfigPatch {
  return {
    targetAppCode: appCode,
    targetVersionId: undefined,
    targetApplicationId: undefined,
    applicationId: undefined,
    applicationCode: undefined,
    versionId: undefined,
  };
}

/** The outcome options, with `onError` and the error path kept in step with them. */
export function subprocessOutcomePatch(
  onFailure: SubprocessOutcome,
  onCancel: SubprocessOutcome,
  errorConnectionId?: string,
): ConfigPatch {
  const errorPath = onFailure === "error_path" || onCancel === "error_path";
  if (!errorPath) {
    return { onFailure, onCancel, onError: undefined, errorConnectionId: undefined, errorPath: undefined };
  }
  const patch: ConfigPatch = { onFailure, onCancel, onError: "error_path" };
  if (errorConnectionId !== undefined) {
    patch["errorConnectionId"] = trimmedOrAbsent(errorConnectionId);
  }
  return patch;
}
