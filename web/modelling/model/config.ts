// What the client reads from and writes to an element's `config`. Readers take the open object as stored
// and apply the defaults and legacy keys; writers return a patch for the editor's `updateElementConfig`, in
// which a member set to undefined removes that key.

import {
  finiteNumber,
  isRecord,
  jsonText,
  listOf,
  oneOf,
  recordOf,
  textOf,
  trimmedOrAbsent,
  truncate,
} from "./read";
import type { ElementConfig } from "./types";

export type ConfigPatch = Record<string, unknown>;

function configOf(config: ElementConfig | undefined): Readonly<Record<string, unknown>> {
  return config ?? {};
}

/** A text member, or the legacy member when the current one is empty or missing. */
function withLegacy(
  source: Readonly<Record<string, unknown>>,
  key: string,
  legacy: string,
): string | undefined {
  const current = textOf(source[key]);
  if (current !== "") {
    return current;
  }
  const old = textOf(source[legacy]);
  return old === "" ? undefined : old;
}

function optionalText(value: unknown): string | undefined {
  const text = textOf(value);
  return text === "" ? undefined : text;
}

/** Builds an object from entries so that keys such as "__proto__" stay ordinary members. */
function objectFrom<T>(entries: Iterable<readonly [string, T]>): Record<string, T> {
  return Object.fromEntries(entries);
}

// ---- Failure handling of the step kinds ----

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

// ---- Human task: assignment, actions and checklist ----

export const ASSIGNEE_TYPES = ["user", "team", "role", "rule"] as const;
export type AssigneeType = (typeof ASSIGNEE_TYPES)[number];

export const ASSIGNMENT_MODES = ["shared", "individual"] as const;
export type AssignmentMode = (typeof ASSIGNMENT_MODES)[number];

export const TASK_ACTION_TYPES = ["approve", "reject", "complete", "return", "cancel"] as const;
export type TaskActionType = (typeof TASK_ACTION_TYPES)[number];

export const TASK_ACTION_LABELS: Readonly<Record<TaskActionType, string>> = {
  approve: "Aprovar",
  reject: "Rejeitar",
  complete: "Concluir",
  return: "Devolver",
  cancel: "Cancelar",
};

export interface ActionFieldValidation {
  required: boolean;
  minLength?: number;
  maxLength?: number;
  regex?: string;
  enum?: string[];
}

export interface TaskAction {
  id: string;
  type: TaskActionType;
  label: string;
  requireJustification: boolean;
  requireChecklist: boolean;
  /** Field id → rule. */
  validations: Record<string, ActionFieldValidation>;
  result?: string;
  returnToElementId?: string;
}

export interface ChecklistItem {
  id: string;
  text: string;
  instructions: string;
  order: number;
  required: boolean;
}

export interface HumanTaskConfig {
  assigneeType: AssigneeType;
  assignee: string;
  /** The rule that yields the assignee, for `rule`. */
  assigneeRule?: unknown;
  assignmentMode: AssignmentMode;
  actions: TaskAction[];
  checklist: ChecklistItem[];
  /** Read by the deadline rules; absent means no due date. */
  deadline?: unknown;
}

function lengthLimit(value: unknown): number | undefined {
  const number = finiteNumber(value);
  return number === undefined || number < 1 ? undefined : truncate(number);
}

export function normalizeActionFieldValidation(value: unknown): ActionFieldValidation {
  const source = recordOf(value);
  const rule: ActionFieldValidation = { required: source["required"] === true };
  const minLength = lengthLimit(source["minLength"]);
  if (minLength !== undefined) {
    rule.minLength = minLength;
  }
  const maxLength = lengthLimit(source["maxLength"]);
  if (maxLength !== undefined) {
    rule.maxLength = maxLength;
  }
  const regex = trimmedOrAbsent(source["regex"]);
  if (regex !== undefined) {
    rule.regex = regex;
  }
  const values = listOf(source["enum"])
    .map((entry) => trimmedOrAbsent(entry))
    .filter((entry): entry is string => entry !== undefined);
  if (values.length > 0) {
    rule.enum = values;
  }
  return rule;
}

/** Accepts the map form and the list form that names the field in `fieldId`, `field` or `id`. */
export function normalizeActionValidations(value: unknown): Record<string, ActionFieldValidation> {
  const entries: [string, ActionFieldValidation][] = [];
  if (Array.isArray(value)) {
    for (const item of value) {
      if (!isRecord(item)) {
        continue;
      }
      const fieldId = [item["fieldId"], item["field"], item["id"]]
        .map((candidate) => trimmedOrAbsent(candidate))
        .find((candidate) => candidate !== undefined);
      if (fieldId !== undefined) {
        entries.push([fieldId, normalizeActionFieldValidation(item)]);
      }
    }
  } else {
    for (const [fieldId, rule] of Object.entries(recordOf(value))) {
      if (fieldId.trim() !== "" && isRecord(rule)) {
        entries.push([fieldId, normalizeActionFieldValidation(rule)]);
      }
    }
  }
  return objectFrom(entries);
}

function hasFieldRule(rule: ActionFieldValidation): boolean {
  return (
    rule.required ||
    rule.minLength !== undefined ||
    rule.maxLength !== undefined ||
    rule.regex !== undefined ||
    rule.enum !== undefined
  );
}

/** The rules that still say something, or undefined when none does. */
export function serializeActionValidations(
  validations: Readonly<Record<string, ActionFieldValidation>>,
): Record<string, ActionFieldValidation> | undefined {
  const kept = Object.entries(validations)
    .map(([fieldId, rule]) => [fieldId, normalizeActionFieldValidation(rule)] as const)
    .filter(([fieldId, rule]) => fieldId.trim() !== "" && hasFieldRule(rule));
  return kept.length === 0 ? undefined : objectFrom(kept);
}

export function normalizeTaskAction(value: unknown, position = 0): TaskAction {
  const source = recordOf(value);
  const type = oneOf(TASK_ACTION_TYPES, source["type"], "complete");
  const label = textOf(source["label"]);
  const action: TaskAction = {
    id: typeof source["id"] === "string" ? source["id"] : `action_${String(position + 1)}`,
    type,
    label: label === "" ? TASK_ACTION_LABELS[type] : label,
    requireJustification: source["requireJustification"] === true,
    requireChecklist: source["requireChecklist"] === true,
    validations: normalizeActionValidations(source["validations"]),
  };
  if (typeof source["result"] === "string") {
    action.result = source["result"];
  }
  const returnTo = withLegacy(source, "returnToElementId", "returnTargetElementId");
  if (returnTo !== undefined) {
    action.returnToElementId = returnTo;
  }
  return action;
}

export interface SerializedTaskAction {
  id: string;
  type: TaskActionType;
  label: string;
  requireJustification: boolean;
  requireChecklist: boolean;
  validations?: Record<string, ActionFieldValidation>;
  result?: string;
  returnToElementId?: string;
}

export function serializeTaskAction(action: TaskAction): SerializedTaskAction {
  const written: SerializedTaskAction = {
    id: action.id,
    type: action.type,
    label: action.label,
    requireJustification: action.requireJustification,
    requireChecklist: action.requireChecklist,
  };
  const validations = serializeActionValidations(action.validations);
  if (validations !== undefined) {
    written.validations = validations;
  }
  const result = trimmedOrAbsent(action.result);
  if (result !== undefined) {
    written.result = result;
  }
  const returnTo = trimmedOrAbsent(action.returnToElementId);
  if (action.type === "return" && returnTo !== undefined) {
    written.returnToElementId = returnTo;
  }
  return written;
}

export function normalizeChecklistItem(value: unknown, position = 0): ChecklistItem {
  const source = recordOf(value);
  const order = finiteNumber(source["order"]);
  return {
    id: typeof source["id"] === "string" ? source["id"] : `chk_${String(position + 1)}`,
    text: trimmedOrAbsent(source["text"]) ?? trimmedOrAbsent(source["instruction"]) ?? "",
    instructions: trimmedOrAbsent(source["instructions"]) ?? "",
    order: order === undefined || order < 0 ? position + 1 : truncate(order),
    required: source["required"] === true,
  };
}

/** Items sorted by `order`; items of equal order keep their place. */
export function normalizeChecklist(value: unknown): ChecklistItem[] {
  return listOf(value)
    .map((item, position) => normalizeChecklistItem(item, position))
    .sort((left, right) => left.order - right.order);
}

export function serializeChecklistItem(item: ChecklistItem): ChecklistItem {
  return {
    id: item.id,
    text: item.text,
    instructions: item.instructions,
    order: item.order,
    required: item.required,
  };
}

function readAssigneeRule(source: Readonly<Record<string, unknown>>): unknown {
  const rule = source["assigneeRule"];
  if (rule !== undefined && rule !== null) {
    return rule;
  }
  const text = textOf(source["assignee"]).trim();
  if (text === "") {
    return undefined;
  }
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function readAssigneeType(value: unknown): AssigneeType {
  return value === "expression" ? "rule" : oneOf(ASSIGNEE_TYPES, value, "user");
}

export function readHumanTask(config: ElementConfig | undefined): HumanTaskConfig {
  const source = configOf(config);
  const assigneeType = readAssigneeType(source["assigneeType"]);
  const human: HumanTaskConfig = {
    assigneeType,
    assignee: textOf(source["assignee"]),
    assignmentMode: source["assignmentMode"] === "individual" ? "individual" : "shared",
    actions: listOf(source["actions"]).map((action, position) => normalizeTaskAction(action, position)),
    checklist: normalizeChecklist(source["checklist"]),
  };
  if (assigneeType === "rule") {
    const rule = readAssigneeRule(source);
    if (rule !== undefined) {
      human.assigneeRule = rule;
    }
  }
  if (source["deadline"] !== undefined && source["deadline"] !== null) {
    human.deadline = source["deadline"];
  }
  return human;
}

/** Changing the assignment mode starts from an empty assignee. */
export function assigneeTypePatch(assigneeType: AssigneeType): ConfigPatch {
  return { assigneeType, assignee: "", assigneeRule: undefined };
}

export function assigneeRulePatch(rule: unknown): ConfigPatch {
  return { assigneeType: "rule", assignee: jsonText(rule), assigneeRule: rule };
}

export function actionsPatch(actions: readonly TaskAction[]): ConfigPatch {
  return { actions: actions.map(serializeTaskAction) };
}

export function checklistPatch(items: readonly ChecklistItem[]): ConfigPatch {
  return {
    checklist: [...items].sort((left, right) => left.order - right.order).map(serializeChecklistItem),
  };
}

// ---- Generic input and output mapping ----

export interface MappingRow {
  /** The parameter (inputs) or destination field (outputs). */
  key: string;
  /** A field id, an output name, or the JSON text of a rule. */
  source: string;
}

function sourceText(value: unknown): string {
  if (typeof value === "string") {
    return value;
  }
  return jsonText(value);
}

/** Rows of a mapping stored as an object, or as a list of `{to, from}`. */
export function readMappingRows(value: unknown): MappingRow[] {
  if (Array.isArray(value)) {
    return value
      .filter(isRecord)
      .map((pair) => ({ key: textOf(pair["to"]), source: sourceText(pair["from"]) }));
  }
  return Object.entries(recordOf(value)).map(([key, source]) => ({ key, source: sourceText(source) }));
}

/** A text that opens with `{` or `[` and parses is stored as that JSON; any other text as it is. */
export function mappingSourceValue(text: string): unknown {
  const trimmed = text.trim();
  if (trimmed.startsWith("{") || trimmed.startsWith("[")) {
    try {
      return JSON.parse(trimmed) as unknown;
    } catch {
      return text;
    }
  }
  return text;
}

/** The stored object of a mapping; rows with a blank key are dropped and an empty mapping is absent. */
export function writeMappingRows(rows: readonly MappingRow[]): Record<string, unknown> | undefined {
  const entries = rows
    .filter((row) => row.key.trim() !== "")
    .map((row) => [row.key.trim(), mappingSourceValue(row.source)] as const);
  return entries.length === 0 ? undefined : objectFrom(entries);
}

export interface GenericMapping {
  inputMapping: MappingRow[];
  outputMapping: MappingRow[];
  resultField?: string;
}

export function readGenericMapping(config: ElementConfig | undefined): GenericMapping {
  const source = configOf(config);
  const mapping: GenericMapping = {
    inputMapping: readMappingRows(source["inputMapping"]),
    outputMapping: readMappingRows(source["outputMapping"]),
  };
  const resultField = trimmedOrAbsent(source["resultField"]);
  if (resultField !== undefined) {
    mapping.resultField = resultField;
  }
  return mapping;
}

export function genericMappingPatch(mapping: {
  inputMapping?: readonly MappingRow[];
  outputMapping?: readonly MappingRow[];
  resultField?: string;
}): ConfigPatch {
  const patch: ConfigPatch = {};
  if (mapping.inputMapping !== undefined) {
    patch["inputMapping"] = writeMappingRows(mapping.inputMapping);
  }
  if (mapping.outputMapping !== undefined) {
    patch["outputMapping"] = writeMappingRows(mapping.outputMapping);
  }
  if (Object.hasOwn(mapping, "resultField")) {
    patch["resultField"] = trimmedOrAbsent(mapping.resultField);
  }
  return patch;
}

// ---- Service task ----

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

// ---- Business rule task ----

export const HIT_POLICIES = ["first", "collect"] as const;
export type HitPolicy = (typeof HIT_POLICIES)[number];

export const DEFAULT_RULE_EXPRESSION: unknown = Object.freeze({
  "==": Object.freeze([{ var: "valor" }, 100]),
});
export const NEW_RULE_CONDITION: unknown = Object.freeze({
  "==": Object.freeze([{ var: "campo" }, "valor"]),
});
export const STARTER_RULE_RESULT = "aprovado";

export interface DecisionRule {
  condition?: unknown;
  result?: unknown;
  /** Destination field → source. */
  outputs: Record<string, unknown>;
}

export interface BusinessRuleConfig {
  mode: "expression" | "rules";
  expression?: unknown;
  rules: DecisionRule[];
  hitPolicy: HitPolicy;
}

function ruleOutputSource(value: unknown): unknown {
  return typeof value === "string" ? mappingSourceValue(value) : value;
}

function readRuleOutputs(value: unknown): Record<string, unknown> {
  if (Array.isArray(value)) {
    return objectFrom(
      value
        .filter(isRecord)
        .map((pair) => [textOf(pair["to"]), ruleOutputSource(pair["from"])] as const)
        .filter(([to]) => to.trim() !== ""),
    );
  }
  return objectFrom(
    Object.entries(recordOf(value)).map(([field, source]) => [field, ruleOutputSource(source)] as const),
  );
}

export function normalizeDecisionRule(value: unknown): DecisionRule {
  const source = recordOf(value);
  const rule: DecisionRule = {
    outputs: readRuleOutputs(source["outputs"] ?? source["output"]),
  };
  if (source["condition"] !== undefined && source["condition"] !== null) {
    rule.condition = source["condition"];
  }
  if (source["result"] !== undefined) {
    rule.result = source["result"];
  }
  return rule;
}

export function readBusinessRule(config: ElementConfig | undefined): BusinessRuleConfig {
  const source = configOf(config);
  const rules = source["rules"];
  const rule: BusinessRuleConfig = {
    mode: Array.isArray(rules) ? "rules" : "expression",
    rules: listOf(rules).map(normalizeDecisionRule),
    hitPolicy: source["hitPolicy"] === "collect" ? "collect" : "first",
  };
  if (source["expression"] !== undefined) {
    rule.expression = source["expression"];
  }
  return rule;
}

export function expressionModePatch(config: ElementConfig | undefined): ConfigPatch {
  const expression = configOf(config)["expression"];
  return {
    expression: expression === undefined || expression === null ? DEFAULT_RULE_EXPRESSION : expression,
    rules: undefined,
    hitPolicy: undefined,
  };
}

export function ruleListModePatch(config: ElementConfig | undefined): ConfigPatch {
  const source = configOf(config);
  const existing = listOf(source["rules"]);
  return {
    expression: undefined,
    hitPolicy: source["hitPolicy"] === "collect" ? "collect" : "first",
    rules: existing.length > 0 ? existing : [{ condition: NEW_RULE_CONDITION, result: STARTER_RULE_RESULT }],
  };
}

// ---- Expression (script) task ----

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

// ---- Agent step ----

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

// ---- Gateways ----

/** Connection ids in evaluation order, when the gateway keeps one. */
export function readConditionOrder(config: ElementConfig | undefined): string[] | undefined {
  const order = configOf(config)["conditionOrder"];
  return Array.isArray(order) ? order.filter((id): id is string => typeof id === "string") : undefined;
}

// ---- Events ----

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

// ---- Called processes ----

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
