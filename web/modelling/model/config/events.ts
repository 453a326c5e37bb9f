// Events: end scope, messages, timers and milestones.

import { textOf } from "../read";
import type { ElementConfig } from "../types";
import { type ConfigPatch, configOf, optionalText } from "./shared";
import { type MappingRow, readMappingRows } from "./mapping";

export type EndScope = "branch" | "process";

export function readEndScope(config: ElementConfig | undefined): EndScope {
  return configOf(config)["scope"] === "process" ? "process" : "branch";
}

export function endScopePatch(scope: EndScope): ConfigPatch {
  return { scope, endScope: undefined };
}

export type MessageMode = "publish" | "catch";

export interface MessageEventConfig {
  mode: MessageMode;
  messageName: string;
  correlationKey: string;
  outputMapping: MappingRow[];
}

export function readMessageEvent(config: ElementConfig | undefined): MessageEventConfig {
  const source = configOf(config);
  const raw = source["mode"];
  const mode: MessageMode = raw === "catch" || raw === "wait" ? "catch" : "publish";
  return {
    mode,
    messageName: textOf(source["messageName"]),
    correlationKey: textOf(source["correlationKey"]),
    outputMapping: mode === "catch" ? readMappingRows(source["outputMapping"]) : [],
  };
}

export const TIMER_MODES = ["date", "duration", "datetime"] as const;
export type TimerMode = (typeof TIMER_MODES)[number];

export const DEFAULT_TIMER_ZONE = "UTC";

export interface TimerEventConfig {
  mode: TimerMode;
  /** "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS]" or an ISO 8601 duration, by mode. */
  value: string;
  timezone: string;
}

const LEGACY_TIMER_KEYS = ["timerMode", "date", "datetime", "formFieldId", "duration", "targetDate"] as const;

function readTimerMode(source: Readonly<Record<string, unknown>>): TimerMode {
  for (const key of ["mode", "timerMode"]) {
    if (typeof source[key] === "string" && (TIMER_MODES as readonly string[]).includes(source[key])) {
      return source[key] as TimerMode;
    }
  }
  if (Object.hasOwn(source, "date")) {
    return "date";
  }
  return Object.hasOwn(source, "datetime") ? "datetime" : "duration";
}

export function readTimerEvent(config: ElementConfig | undefined): TimerEventConfig {
  const source = configOf(config);
  const mode = readTimerMode(source);
  const fallbacks = [
    source["value"],
    source[mode],
    mode === "duration" ? source["duration"] : source["targetDate"],
  ];
  const value = fallbacks.map(textOf).find((text) => text !== "") ?? "";
  return { mode, value, timezone: optionalText(source["timezone"]) ?? DEFAULT_TIMER_ZONE };
}

/** Every timer edit writes the current keys and drops the legacy ones. */
export function timerPatch(timer: TimerEventConfig): ConfigPatch {
  const patch: ConfigPatch = { mode: timer.mode, value: timer.value, timezone: timer.timezone };
  for (const key of LEGACY_TIMER_KEYS) {
    patch[key] = undefined;
  }
  return patch;
}

export function readMilestoneName(config: ElementConfig | undefined): string {
  return textOf(configOf(config)["milestoneName"]);
}
