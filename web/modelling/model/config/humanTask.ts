// Human tasks: who is assigned, the actions offered with their field validations, and the checklist.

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
} from "../read";
import type { ElementConfig } from "../types";
import { type ConfigPatch, configOf, withLegacy, objectFrom } from "./shared";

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
