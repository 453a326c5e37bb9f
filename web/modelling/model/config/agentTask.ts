// Agent steps: the agent and how its inputs and outputs map to form fields.

import { recordOf, trimmedOrAbsent } from "../read";
import type { ElementConfig } from "../types";
import { type ConfigPatch, configOf, withLegacy, optionalText, objectFrom } from "./shared";

export interface AgentTaskConfig {
  agentId?: string;
  /** Agent input → source text. */
  inputMapping: Record<string, string>;
  /** Destination field → agent output. */
  outputMapping: Record<string, string>;
  errorConnectionId?: string;
}

function textMap(value: unknown): Record<string, string> {
  return objectFrom(
    Object.entries(recordOf(value))
      .filter((entry): entry is [string, string] => typeof entry[1] === "string")
      .map(([key, text]) => [key, text] as const),
  );
}

export function readAgentTask(config: ElementConfig | undefined): AgentTaskConfig {
  const source = configOf(config);
  const agent: AgentTaskConfig = {
    inputMapping: textMap(source["inputMapping"]),
    outputMapping: textMap(source["outputMapping"]),
  };
  const agentId = optionalText(source["agentId"]);
  if (agentId !== undefined) {
    agent.agentId = agentId;
  }
  const errorConnectionId = withLegacy(source, "errorConnectionId", "errorPath");
  if (errorConnectionId !== undefined) {
    agent.errorConnectionId = errorConnectionId;
  }
  return agent;
}

export function agentPatch(config: ElementConfig | undefined, agentId: string | undefined): ConfigPatch {
  if (optionalText(configOf(config)["agentId"]) === agentId) {
    return {};
  }
  return { agentId, inputMapping: undefined, outputMapping: undefined };
}

export function agentInputPatch(
  config: ElementConfig | undefined,
  input: string,
  sourceText: string,
): ConfigPatch {
  const inputs = readAgentTask(config).inputMapping;
  const entries = Object.entries(inputs).filter(([name]) => name !== input);
  if (sourceText.trim() !== "") {
    entries.push([input, sourceText]);
  }
  return { inputMapping: entries.length === 0 ? undefined : objectFrom(entries) };
}

/** Gives an output one destination; any earlier destination of that output is let go. */
export function agentOutputPatch(
  config: ElementConfig | undefined,
  output: string,
  destination: string | undefined,
): ConfigPatch {
  const outputs = readAgentTask(config).outputMapping;
  const entries = Object.entries(outputs).filter(([field, name]) => name !== output && field !== destination);
  const target = trimmedOrAbsent(destination);
  if (target !== undefined) {
    entries.push([target, output]);
  }
  return { outputMapping: entries.length === 0 ? undefined : objectFrom(entries) };
}

/** The agent's error path; the legacy key goes with any write. */
export function agentErrorConnectionPatch(connectionId: string | undefined): ConfigPatch {
  return { errorConnectionId: trimmedOrAbsent(connectionId), errorPath: undefined };
}
