// What the limits dialog, the run history and the run detail read and compute: the period usage and its
// bars, the limits the dialog sends with the whole agent, and the texts of a run.

import { ApiError, finiteNumber, isRecord, listOf, recordOf, textOf } from "../../core";
import {
  type Agent,
  type AgentExecution,
  type AgentLimits,
  type ExecutionStatus,
  type FailureRouting,
} from "./model";

export interface UsageRow {
  key: string;
  label: string;
  executions: number;
  inputTokens: number;
  outputTokens: number;
  cost: number;
  estimated: boolean;
}

export interface AgentUsage {
  rows: UsageRow[];
  limits: {
    periodTokens: number;
    periodCost: number;
    period: string;
    used: { inputTokens: number; outputTokens: number; tokens: number; cost: number };
  };
}

const numberOr0 = (value: unknown): number => finiteNumber(value) ?? 0;

export function normalizeAgentUsage(value: unknown): AgentUsage {
  const source = recordOf(value);
  const limits = recordOf(source["limits"]);
  const used = recordOf(limits["used"]);
  return {
    rows: listOf(source["rows"]).map((item) => {
      const row = recordOf(item);
      return {
        key: textOf(row["key"]),
        label: textOf(row["label"]),
        executions: numberOr0(row["executions"]),
        inputTokens: numberOr0(row["inputTokens"]),
        outputTokens: numberOr0(row["outputTokens"]),
        cost: numberOr0(row["cost"]),
        estimated: row["estimated"] === true,
      };
    }),
    limits: {
      periodTokens: numberOr0(limits["periodTokens"]),
      periodCost: numberOr0(limits["periodCost"]),
      period: textOf(limits["period"]),
      used: {
        inputTokens: numberOr0(used["inputTokens"]),
        outputTokens: numberOr0(used["outputTokens"]),
        tokens: numberOr0(used["tokens"]),
        cost: numberOr0(used["cost"]),
      },
    },
  };
}

/** "mensal" for a monthly period, "diário" for any other. */
export function periodWord(period: string): string {
  return period === "month" ? "mensal" : "diário";
}

export interface UsageBar {
  label: string;
  /** From 0 to 1; 0 without a limit. */
  fill: number;
  percent: number;
  /** The limit is reached or passed. */
  late: boolean;
}

/** One bar of "Uso no período": `{used} de {limit}`, the limit "sem limite" when it is 0. */
export function usageBar(used: number, limit: number, format: (value: number) => string): UsageBar {
  const fill = limit > 0 ? Math.min(1, Math.max(0, used / limit)) : 0;
  return {
    label: `${format(used)} de ${limit > 0 ? format(limit) : "sem limite"}`,
    fill,
    percent: Math.round(fill * 100),
    late: limit > 0 && used >= limit,
  };
}

export interface LimitsDraft {
  maxTokensPerRun: string;
  periodTokens: string;
  periodCost: string;
  onExceed: FailureRouting;
}

export function limitsDraft(limits: AgentLimits): LimitsDraft {
  return {
    maxTokensPerRun: String(limits.maxTokensPerRun),
    periodTokens: String(limits.periodTokens),
    periodCost: String(limits.periodCost).replace(".", ","),
    onExceed: limits.onExceed,
  };
}

/** A typed cap: a comma reads as a point; unreadable, infinite or not positive switches the cap off (0). */
export function parseLimit(text: string): number {
  const trimmed = text.trim().replace(/,/g, ".");
  const value = trimmed === "" ? Number.NaN : Number(trimmed);
  return Number.isFinite(value) && value > 0 ? value : 0;
}

export function limitsOf(draft: LimitsDraft): AgentLimits {
  return {
    maxTokensPerRun: Math.trunc(parseLimit(draft.maxTokensPerRun)),
    periodTokens: Math.trunc(parseLimit(draft.periodTokens)),
    periodCost: parseLimit(draft.periodCost),
    onExceed: draft.onExceed,
  };
}

/** The whole stored agent with new limits, and the revision it was read at. */
export function limitsBody(agent: Agent, limits: AgentLimits): Record<string, unknown> {
  const body: Record<string, unknown> = {
    name: agent.name,
    instructions: agent.instructions,
    providerId: agent.providerId,
    model: agent.model,
    inputs: agent.inputs.map((input) => ({ ...input })),
    onFailure: { ...agent.onFailure },
    active: agent.active,
    limits,
    revision: agent.revision,
  };
  if (agent.outputSchema !== undefined) body["outputSchema"] = agent.outputSchema;
  return body;
}

export const LIMITS_SAVE_FAILED = "Não foi possível salvar os limites. Tente novamente.";

export function limitsSaveFailure(error: unknown): { message: string; field: string | null } {
  if (!(error instanceof ApiError)) return { message: LIMITS_SAVE_FAILED, field: null };
  const given = isRecord(error.fields) ? error.fields["limits"] : undefined;
  return {
    message: error.message === "" ? LIMITS_SAVE_FAILED : error.message,
    field: typeof given === "string" && given !== "" ? given : null,
  };
}

// Runs.

export const EXECUTION_STATUS_LABELS: Readonly<Record<ExecutionStatus, string>> = {
  success: "Concluída",
  error: "Falhou",
  invalid: "Resposta inválida",
  limit_exceeded: "Limitada",
};

export function executionTone(status: ExecutionStatus): "ontime" | "warn" {
  return status === "success" ? "ontime" : "warn";
}

/** "Solicitação {number}": the request's number, else its id, else "—". */
export function runRequestText(run: AgentExecution): string {
  const reference = run.request.number || run.request.id || run.requestId || "—";
  return `Solicitação ${reference}`;
}

export function usageLine(run: AgentExecution, money: (value: number) => string): string {
  return `Entrada ${String(run.usage.inputTokens)} tokens · saída ${String(run.usage.outputTokens)} tokens · custo ${money(run.usage.cost)}`;
}

/** A value as the detail shows it: a text as it is, anything else as JSON indented by two spaces. */
export function shownValue(value: unknown): string {
  return typeof value === "string" ? value : JSON.stringify(value, null, 2);
}

/** The "Configuração usada" entries present in the run's snapshot, in order. */
export function configurationEntries(run: AgentExecution): { label: string; text: string }[] {
  const snapshot = run.configSnapshot ?? {};
  const model = snapshot["model"];
  const revision = snapshot["revision"] ?? (run.agentRevision > 0 ? run.agentRevision : undefined);
  const entries = [
    { label: "Modelo", text: typeof model === "string" && model !== "" ? model : "—" },
    { label: "Revisão do agente", text: revision === undefined ? "—" : shownValue(revision) },
  ];
  const optional: [string, string][] = [
    ["providerId", "Identificador do provedor"],
    ["instructions", "Instruções"],
    ["inputs", "Entradas declaradas"],
    ["outputSchema", "Esquema de saída"],
    ["onFailure", "Tratamento de falha"],
    ["limits", "Limites usados"],
  ];
  for (const [key, label] of optional) {
    const value = snapshot[key];
    if (value !== undefined && value !== null) entries.push({ label, text: shownValue(value) });
  }
  return entries;
}

/** "Resultado": the error, else the output when it has members, else the no-result text. */
export function resultText(run: AgentExecution): { kind: "error" | "output" | "none"; text: string } {
  if (run.error !== undefined) return { kind: "error", text: run.error };
  if (run.output !== undefined && Object.keys(run.output).length > 0) {
    return { kind: "output", text: JSON.stringify(run.output, null, 2) };
  }
  return { kind: "none", text: "A execução não devolveu resultado." };
}
