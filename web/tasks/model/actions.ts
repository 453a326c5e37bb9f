// The rules around a task action: its field rules, when the checklist blocks it, and what a refusal means.

import { ApiError, recordOf } from "../../core";
import {
  type FieldError,
  type FormValues,
  errorsFromServer,
  patternCompiles,
  patternMatches,
} from "../../forms";
import {
  type ActionFieldRule,
  type ChecklistItem,
  type TaskAction,
  type TaskConflict,
  normalizeTaskConflict,
} from "./task";

export const CHECKLIST_BLOCK_MESSAGE = "Conclua os itens obrigatórios do checklist.";

/** Some item is open that the action must wait for: a required one, or any one when it asks for the checklist. */
export function isActionBlocked(action: TaskAction, checklist: readonly ChecklistItem[]): boolean {
  return checklist.some((item) => !item.checked && (item.required || action.requireChecklist));
}

export function actionWindowTitle(action: TaskAction): string {
  return `Confirmar ação: ${action.label || action.type || "Tarefa"}`;
}

/** Drawn as dangerous. */
export function isDangerousAction(action: TaskAction): boolean {
  return action.type === "reject" || action.type === "cancel";
}

/** "obrigatório · mínimo de 3 caracteres · …" */
export function actionRuleSummary(rule: ActionFieldRule): string {
  const parts: string[] = [];
  if (rule.required) parts.push("obrigatório");
  if (rule.minLength !== undefined) parts.push(`mínimo de ${String(rule.minLength)} caracteres`);
  if (rule.maxLength !== undefined) parts.push(`máximo de ${String(rule.maxLength)} caracteres`);
  if (rule.regex !== undefined) parts.push("formato definido pela etapa");
  if (rule.enum !== undefined && rule.enum.length > 0) parts.push(`valores aceitos: ${rule.enum.join(", ")}`);
  return parts.join(" · ");
}

function ruleText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

/** The action's own checks of the data it sends, one error at most per field. */
export function validateActionRules(action: TaskAction, data: FormValues): FieldError[] {
  const errors: FieldError[] = [];
  for (const [fieldId, rule] of Object.entries(action.validations)) {
    const text = Object.hasOwn(data, fieldId) ? ruleText(data[fieldId]) : "";
    const fail = (code: string, message: string): void => {
      errors.push({ fieldId, code, message });
    };
    if (text.trim() === "") {
      if (rule.required) fail("required", "Campo obrigatório.");
      continue;
    }
    const length = Array.from(text).length;
    if (rule.minLength !== undefined && length < rule.minLength) {
      fail("min_length", `Informe ao menos ${String(rule.minLength)} caracteres.`);
    } else if (rule.maxLength !== undefined && length > rule.maxLength) {
      fail("max_length", `Informe no máximo ${String(rule.maxLength)} caracteres.`);
    } else if (rule.regex !== undefined && !patternCompiles(rule.regex)) {
      fail("regex", "Regra de validação inválida.");
    } else if (rule.regex !== undefined && !patternMatches(rule.regex, text)) {
      fail("regex", "Valor fora do formato esperado.");
    } else if (rule.enum !== undefined && rule.enum.length > 0 && !rule.enum.includes(text)) {
      fail("enum", "Valor não aceito.");
    }
  }
  return errors;
}

export type TaskErrorKind =
  "completed" | "checklist" | "field_protected" | "forbidden" | "not_found" | "validation" | "other";

export interface TaskErrorOutcome {
  readonly kind: TaskErrorKind;
  /** For the page banner; "" when the errors are shown beside the fields or the items. */
  readonly message: string;
  readonly fieldErrors: readonly FieldError[];
  /** Checklist item id → message. */
  readonly checklistErrors: Readonly<Record<string, string>>;
  readonly conflict: TaskConflict | null;
}

export const EXECUTE_FAILED = "Não foi possível executar a tarefa.";
export const COMPLETED_ELSEWHERE = "Outra pessoa concluiu esta tarefa primeiro.";

function rawErrorFields(error: ApiError): unknown {
  return recordOf(recordOf(error.rawPayload)["error"])["fields"];
}

/** The message the server wrote, or "" when it sent none (the error then carries a generic one). */
export function serverMessage(error: ApiError): string {
  const message = recordOf(recordOf(error.rawPayload)["error"])["message"];
  return typeof message === "string" ? message : "";
}

export function classifyTaskError(error: unknown): TaskErrorOutcome {
  const none = { fieldErrors: [], checklistErrors: {}, conflict: null, message: "" };
  if (!(error instanceof ApiError)) {
    return { ...none, kind: "other", message: EXECUTE_FAILED };
  }
  if (error.status === 409 && error.code === "task_already_completed") {
    return {
      ...none,
      kind: "completed",
      message: serverMessage(error) || COMPLETED_ELSEWHERE,
      conflict: normalizeTaskConflict(rawErrorFields(error)),
    };
  }
  if (error.code === "checklist_pending") {
    const fields = error.fields ?? {};
    // Without per-item messages the banner says why nothing happened.
    return {
      ...none,
      kind: "checklist",
      checklistErrors: { ...fields },
      message: Object.keys(fields).length === 0 ? error.message : "",
    };
  }
  if (error.code === "field_protected") {
    return withFieldErrors("field_protected", error);
  }
  if (error.status === 403) return { ...none, kind: "forbidden", message: error.message };
  if (error.status === 404) return { ...none, kind: "not_found", message: error.message };
  if (error.status === 400 || error.code === "validation") {
    return withFieldErrors("validation", error);
  }
  return { ...none, kind: "other", message: error.message };
}

/** Field errors beside the fields; with none to show, the message goes to the banner instead of nowhere. */
function withFieldErrors(kind: "field_protected" | "validation", error: ApiError): TaskErrorOutcome {
  const fieldErrors = errorsFromServer(error);
  return {
    kind,
    fieldErrors,
    checklistErrors: {},
    conflict: null,
    message: fieldErrors.length === 0 ? error.message : "",
  };
}
