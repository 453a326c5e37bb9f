// AI agents as the page reads them, their latest run, the output schema the flow editor also reads, the
// editor's draft with its checks and the body a save sends.

import { ApiError, finiteNumber, idOf, isRecord, listOf, nonEmptyText, recordOf, textOf } from "../../core";
import type { FilterValues } from "../../kit/logic";
import type { AiProvider } from "../providers/model";

export const INPUT_TYPES = ["text", "number", "boolean", "json"] as const;
export type InputType = (typeof INPUT_TYPES)[number];

export const INPUT_TYPE_LABELS: Readonly<Record<InputType, string>> = {
  text: "Texto",
  number: "Número",
  boolean: "Verdadeiro ou falso",
  json: "Objeto",
};

export const FAILURE_ROUTINGS = ["human_review", "error_path", "fail"] as const;
export type FailureRouting = (typeof FAILURE_ROUTINGS)[number];

export const FAILURE_ROUTING_LABELS: Readonly<Record<FailureRouting, string>> = {
  human_review: "Revisão humana",
  error_path: "Caminho de erro",
  fail: "Interromper com falha",
};

export const OUTPUT_TYPES = ["string", "number", "integer", "boolean", "object", "array", "null"] as const;
export type OutputType = (typeof OUTPUT_TYPES)[number];

export const OUTPUT_TYPE_LABELS: Readonly<Record<OutputType, string>> = {
  string: "Texto",
  number: "Número",
  integer: "Número inteiro",
  boolean: "Verdadeiro ou falso",
  object: "Objeto",
  array: "Lista",
  null: "Vazio",
};

export const AGENT_NAME_MAX = 120;
export const INSTRUCTIONS_MAX = 8000;
export const INPUT_TEXT_MAX = 60;
export const DEFAULT_INPUT_ORIGIN = "request";

export interface AgentInput {
  name: string;
  type: InputType;
  from: string;
}

export interface OutputSchema {
  type: "object";
  properties: Record<string, { type: OutputType }>;
  required?: string[];
  additionalProperties: false;
}

export interface AgentLimits {
  maxTokensPerRun: number;
  periodTokens: number;
  periodCost: number;
  onExceed: FailureRouting;
}

export interface Agent {
  id: string;
  name: string;
  instructions: string;
  provider: { id: string; name: string };
  providerId: string;
  model: string;
  inputs: AgentInput[];
  /** Kept as the server sent it when it was an object. */
  outputSchema?: Record<string, unknown>;
  onFailure: { retries: number; then: FailureRouting };
  limits: AgentLimits;
  active: boolean;
  revision: number;
  createdAt: string;
  updatedAt: string;
}

function numberOr0(value: unknown): number {
  return finiteNumber(value) ?? 0;
}

function isOneOf<T extends string>(values: readonly T[], value: unknown): value is T {
  return typeof value === "string" && (values as readonly string[]).includes(value);
}

export function routingOf(value: unknown): FailureRouting {
  return isOneOf(FAILURE_ROUTINGS, value) ? value : "fail";
}

export function normalizeAgentInput(value: unknown): AgentInput {
  const source = recordOf(value);
  const from = textOf(source["from"]);
  return {
    name: textOf(source["name"]),
    type: isOneOf(INPUT_TYPES, source["type"]) ? source["type"] : "text",
    from: from === "" ? DEFAULT_INPUT_ORIGIN : from,
  };
}

export function normalizeAgent(value: unknown): Agent {
  const source = recordOf(value);
  const provider = recordOf(source["provider"]);
  const onFailure = recordOf(source["onFailure"]);
  const limits = recordOf(source["limits"]);
  const agent: Agent = {
    id: idOf(source["id"]),
    name: textOf(source["name"]),
    instructions: textOf(source["instructions"]),
    provider: { id: idOf(provider["id"]), name: textOf(provider["name"]) },
    providerId: idOf(source["providerId"]),
    model: textOf(source["model"]),
    inputs: listOf(source["inputs"]).map(normalizeAgentInput),
    onFailure: { retries: numberOr0(onFailure["retries"]), then: routingOf(onFailure["then"]) },
    limits: {
      maxTokensPerRun: numberOr0(limits["maxTokensPerRun"]),
      periodTokens: numberOr0(limits["periodTokens"]),
      periodCost: numberOr0(limits["periodCost"]),
      onExceed: routingOf(limits["onExceed"]),
    },
    active: source["active"] === true,
    revision: numberOr0(source["revision"]),
    createdAt: textOf(source["createdAt"]),
    updatedAt: textOf(source["updatedAt"]),
  };
  if (isRecord(source["outputSchema"])) agent.outputSchema = { ...source["outputSchema"] };
  return agent;
}

/** An agent picker's choice. */
export interface AgentOption {
  id: string;
  name: string;
}

export function normalizeAgentOption(value: unknown): AgentOption {
  const source = recordOf(value);
  return { id: idOf(source["id"]), name: textOf(source["name"]) };
}

// Runs, as far as the agent cards show them.

export const EXECUTION_STATUSES = ["success", "error", "invalid", "limit_exceeded"] as const;
export type ExecutionStatus = (typeof EXECUTION_STATUSES)[number];

export interface AgentExecution {
  id: string;
  agent: { id: string; name: string };
  agentId: string;
  agentRevision: number;
  configSnapshot?: Record<string, unknown>;
  request: { id: string; number: string };
  requestId?: string;
  taskId?: string;
  input?: Record<string, unknown>;
  output?: Record<string, unknown>;
  valid: boolean;
  error?: string;
  limit?: string;
  usage: { inputTokens: number; outputTokens: number; cost: number; estimated: boolean };
  status: ExecutionStatus;
  at: string;
}

export function normalizeAgentExecution(value: unknown): AgentExecution {
  const source = recordOf(value);
  const agent = recordOf(source["agent"]);
  const request = recordOf(source["request"]);
  const usage = recordOf(source["usage"]);
  const execution: AgentExecution = {
    id: idOf(source["id"]),
    agent: { id: idOf(agent["id"]), name: textOf(agent["name"]) },
    agentId: idOf(source["agentId"]),
    agentRevision: numberOr0(source["agentRevision"]),
    request: { id: idOf(request["id"]), number: idOf(request["number"]) },
    valid: source["valid"] === true,
    usage: {
      inputTokens: numberOr0(usage["inputTokens"]),
      outputTokens: numberOr0(usage["outputTokens"]),
      cost: numberOr0(usage["cost"]),
      estimated: usage["estimated"] === true,
    },
    status: isOneOf(EXECUTION_STATUSES, source["status"]) ? source["status"] : "error",
    at: textOf(source["at"]),
  };
  if (isRecord(source["configSnapshot"])) execution.configSnapshot = { ...source["configSnapshot"] };
  for (const key of ["requestId", "taskId", "error", "limit"] as const) {
    const text = nonEmptyText(source[key]);
    if (text !== undefined) execution[key] = text;
  }
  if (isRecord(source["input"])) execution.input = { ...source["input"] };
  if (isRecord(source["output"])) execution.output = { ...source["output"] };
  return execution;
}

/** A card's "Última execução": the run's time, with its request number when it has one. */
export function latestRunText(run: AgentExecution | undefined, time: (at: string) => string): string {
  if (run === undefined) return "Nunca executado";
  return run.request.number === "" ? time(run.at) : `${time(run.at)} · ${run.request.number}`;
}

export function providerNameText(agent: Agent): string {
  return agent.provider.name === "" ? "Provedor removido" : agent.provider.name;
}

// The list's filters.

const ACTIVE_VALUES = ["true", "false"];

export function agentQuery(filters: FilterValues): Record<string, string> {
  const query: Record<string, string> = {};
  const q = filters["q"]?.trim() ?? "";
  if (q !== "") query["q"] = q;
  const providerId = filters["providerId"]?.trim() ?? "";
  if (providerId !== "") query["providerId"] = providerId;
  const active = filters["active"];
  if (active !== undefined && ACTIVE_VALUES.includes(active)) query["active"] = active;
  return query;
}

// The output schema.

export interface OutputFieldRow {
  id: string;
  name: string;
  type: OutputType;
  required: boolean;
}

export function outputRowId(index: number): string {
  return `campo_${String(index)}`;
}

/**
 * The editor's rows of a stored schema, in the order of its properties. Keywords other than each property's
 * type and the required list are not read.
 */
export function parseOutputSchema(value: unknown): OutputFieldRow[] {
  if (!isRecord(value) || !isRecord(value["properties"])) return [];
  const required = new Set(listOf(value["required"]).filter((name) => typeof name === "string"));
  return Object.entries(value["properties"]).map(([name, property], i) => {
    const type = recordOf(property)["type"];
    return {
      id: outputRowId(i),
      name,
      type: isOneOf(OUTPUT_TYPES, type) ? type : "string",
      required: required.has(name),
    };
  });
}

/** The schema the rows describe, keyed by trimmed names; no named row gives no schema. */
export function buildOutputSchema(rows: readonly OutputFieldRow[]): OutputSchema | undefined {
  const named = rows.filter((row) => row.name.trim() !== "");
  if (named.length === 0) return undefined;
  const properties: Record<string, { type: OutputType }> = {};
  const required: string[] = [];
  for (const row of named) {
    const name = row.name.trim();
    Object.defineProperty(properties, name, {
      value: { type: row.type },
      enumerable: true,
      writable: true,
      configurable: true,
    });
    if (row.required && !required.includes(name)) required.push(name);
  }
  const schema: OutputSchema = { type: "object", properties, additionalProperties: false };
  if (required.length > 0) schema.required = required;
  return schema;
}

/** The first trimmed, non-empty name that occurs a second time; "" when none does. */
export function findDuplicateOutputName(rows: readonly { name: string }[]): string {
  const seen = new Set<string>();
  for (const row of rows) {
    const name = row.name.trim();
    if (name === "") continue;
    if (seen.has(name)) return name;
    seen.add(name);
  }
  return "";
}

// The editor.

export interface InputDraft {
  name: string;
  type: InputType;
  from: string;
}

export interface AgentDraft {
  name: string;
  instructions: string;
  providerId: string;
  model: string;
  inputs: InputDraft[];
  outputs: OutputFieldRow[];
  /** The index the next output row is created with. */
  nextOutputIndex: number;
  /** As typed. */
  retries: string;
  then: FailureRouting;
  limits: AgentLimits;
  active: boolean;
}

export function agentDraft(agent: Agent | null): AgentDraft {
  if (agent === null) {
    return {
      name: "",
      instructions: "",
      providerId: "",
      model: "",
      inputs: [],
      outputs: [],
      nextOutputIndex: 0,
      retries: "0",
      then: "fail",
      limits: { maxTokensPerRun: 0, periodTokens: 0, periodCost: 0, onExceed: "fail" },
      active: true,
    };
  }
  const outputs = parseOutputSchema(agent.outputSchema);
  return {
    name: agent.name,
    instructions: agent.instructions,
    providerId: agent.providerId,
    model: agent.model,
    inputs: agent.inputs.map((input) => ({ ...input })),
    outputs,
    nextOutputIndex: outputs.length,
    retries: String(parseRetries(String(agent.onFailure.retries))),
    then: agent.onFailure.then,
    limits: { ...agent.limits },
    active: agent.active,
  };
}

export function emptyInputDraft(): InputDraft {
  return { name: "", type: "text", from: DEFAULT_INPUT_ORIGIN };
}

/** Adds an output row with the next creation index. */
export function addOutputRow(draft: AgentDraft): void {
  draft.outputs.push({ id: outputRowId(draft.nextOutputIndex), name: "", type: "string", required: false });
  draft.nextOutputIndex += 1;
}

/** The typed number of retries, truncated; unreadable, infinite or not positive gives 0. */
export function parseRetries(text: string): number {
  const trimmed = text.trim().replace(/,/g, ".");
  const value = trimmed === "" ? Number.NaN : Number(trimmed);
  if (!Number.isFinite(value) || value <= 0) return 0;
  return Math.trunc(value);
}

/** The enabled models of the chosen provider, as the model select offers them. */
export function modelChoices(
  providers: readonly AiProvider[],
  providerId: string,
): { id: string; name: string }[] {
  const provider = providers.find((item) => item.id === providerId);
  if (provider === undefined) return [];
  return provider.models
    .filter((model) => model.enabled)
    .map((model) => ({ id: model.id, name: model.label === "" ? model.id : model.label }));
}

/**
 * The provider select's choices: the first provider page, plus the edited agent's own provider when that page
 * does not hold it, so the select never hides the value the save would send.
 */
export function providerChoices(
  providers: readonly AiProvider[],
  current: { id: string; name: string } | null,
): { id: string; name: string }[] {
  const choices = providers.map((provider) => ({ id: provider.id, name: provider.name }));
  if (current !== null && current.id !== "" && !choices.some((choice) => choice.id === current.id)) {
    choices.push({ id: current.id, name: current.name === "" ? "Provedor removido" : current.name });
  }
  return choices;
}

/** Choosing a provider picks its first enabled model, or none. */
export function chooseProvider(
  draft: AgentDraft,
  providers: readonly AiProvider[],
  providerId: string,
): void {
  draft.providerId = providerId;
  draft.model = modelChoices(providers, providerId)[0]?.id ?? "";
}

export const FIELDS_MESSAGE = "Confira os campos destacados.";

/** Every error of the draft at once, keyed by the section that shows it. */
export function agentDraftErrors(draft: AgentDraft): Record<string, string> {
  const errors: Record<string, string> = {};
  if (draft.name.trim() === "") errors["name"] = "Informe o nome do agente.";
  if (draft.providerId === "") errors["providerId"] = "Informe o provedor do agente.";
  if (draft.model.trim() === "") errors["model"] = "Informe o modelo do agente.";
  if (Array.from(draft.instructions.trim()).length > INSTRUCTIONS_MAX) {
    errors["instructions"] = "Use no máximo 8000 caracteres.";
  }
  if (draft.inputs.some((input) => input.name.trim() === "")) {
    errors["inputs"] = "Informe o nome de cada entrada.";
  } else {
    const names = draft.inputs.map((input) => input.name.trim());
    if (new Set(names).size !== names.length) errors["inputs"] = "Já existe uma entrada com esse nome.";
  }
  if (draft.outputs.some((row) => row.name.trim() === "")) {
    errors["output"] = "Informe o nome de cada campo de saída.";
  } else if (findDuplicateOutputName(draft.outputs) !== "") {
    errors["output"] = "Já existe um campo de saída com esse nome.";
  }
  if (draft.outputs.length > 0 && draft.inputs.length === 0) {
    errors["inputs"] = "Informe ao menos uma entrada para o agente.";
  }
  return errors;
}

export type EditorTab = "instructions" | "inputs" | "output" | "failure";

export const EDITOR_TABS: readonly { id: EditorTab; label: string }[] = [
  { id: "instructions", label: "Instruções e modelo" },
  { id: "inputs", label: "Entradas" },
  { id: "output", label: "Saída esperada" },
  { id: "failure", label: "Falha" },
];

const TAB_OF_FIELD: Readonly<Record<string, EditorTab>> = {
  name: "instructions",
  providerId: "instructions",
  model: "instructions",
  instructions: "instructions",
  inputs: "inputs",
  output: "output",
  "onFailure.then": "failure",
  "onFailure.retries": "failure",
};

/** How many of the errors each tab holds. */
export function errorsByTab(errors: Readonly<Record<string, string>>): Record<EditorTab, number> {
  const counts: Record<EditorTab, number> = { instructions: 0, inputs: 0, output: 0, failure: 0 };
  for (const key of Object.keys(errors)) {
    const tab = TAB_OF_FIELD[key];
    if (tab !== undefined) counts[tab] += 1;
  }
  return counts;
}

export interface AgentBody {
  name: string;
  instructions: string;
  providerId: string;
  model: string;
  inputs: AgentInput[];
  outputSchema?: OutputSchema;
  onFailure: { retries: number; then: FailureRouting };
  limits: AgentLimits;
  active: boolean;
  /** The revision an edit started from; the server refuses the save when someone saved since. */
  revision?: number;
}

export function agentBody(draft: AgentDraft, revision?: number): AgentBody {
  const body: AgentBody = {
    name: draft.name.trim(),
    instructions: draft.instructions.trim(),
    providerId: draft.providerId,
    model: draft.model.trim(),
    inputs: draft.inputs.map((input) => {
      const from = input.from.trim();
      return { name: input.name.trim(), type: input.type, from: from === "" ? DEFAULT_INPUT_ORIGIN : from };
    }),
    onFailure: { retries: parseRetries(draft.retries), then: draft.then },
    limits: { ...draft.limits },
    active: draft.active,
  };
  const schema = buildOutputSchema(draft.outputs);
  if (schema !== undefined) body.outputSchema = schema;
  if (revision !== undefined) body.revision = revision;
  return body;
}

export const SAVE_FAILED = "Não foi possível salvar o agente. Tente novamente.";
export const PROVIDERS_FAILED = "Não foi possível carregar os provedores de IA.";
const FIELD_KEYS = ["name", "providerId", "model", "instructions", "inputs", "onFailure.then"] as const;

export interface AgentSaveFailure {
  message: string;
  fields: Record<string, string>;
  /** Someone saved the agent since it was opened: the editor offers to reload it. */
  conflict: boolean;
}

export function agentSaveFailure(error: unknown): AgentSaveFailure {
  if (!(error instanceof ApiError)) return { message: SAVE_FAILED, fields: {}, conflict: false };
  const fields: Record<string, string> = {};
  const given = isRecord(error.fields) ? error.fields : {};
  for (const key of FIELD_KEYS) {
    const text = given[key];
    if (typeof text === "string" && text !== "") fields[key] = text;
  }
  return {
    message: error.message === "" ? SAVE_FAILED : error.message,
    fields,
    conflict: error.code === "revision_conflict",
  };
}
