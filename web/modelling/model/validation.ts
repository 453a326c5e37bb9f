// The server's verdict on a version's flow.

import { listOf, recordOf } from "./read";

export type IssueSeverity = "blocking" | "warning";

export interface ValidationIssue {
  /** "" when the issue concerns the whole flow. */
  elementId: string;
  code: string;
  severity: IssueSeverity;
  message: string;
  fix: string;
}

export interface FlowValidationResult {
  /** Blocking issues first, then warnings, each in the server's order. */
  issues: ValidationIssue[];
  blockingCount: number;
  warningCount: number;
  valid: boolean;
}

export const ISSUE_WITHOUT_MESSAGE = "Problema de validação sem descrição.";

/** Issues whose code starts with this prefix also belong to a task's deadline section. */
export const DEADLINE_ISSUE_PREFIX = "deadline_";

/** The first non-empty text among the candidates, else "". */
function firstText(...values: unknown[]): string {
  for (const value of values) {
    if (typeof value === "string" && value !== "") {
      return value;
    }
  }
  return "";
}

export function normalizeValidationIssue(value: unknown, severity: IssueSeverity): ValidationIssue {
  const source = recordOf(value);
  const message = firstText(source["message"]);
  return {
    elementId: firstText(source["elementId"], source["elementID"]),
    code: firstText(source["code"], source["type"], source["rule"]),
    severity,
    message: message === "" ? ISSUE_WITHOUT_MESSAGE : message,
    fix: firstText(source["fix"], source["suggestion"]),
  };
}

export function normalizeFlowValidation(value: unknown): FlowValidationResult {
  const source = recordOf(value);
  const blocking = listOf(source["blocking"]).map((issue) => normalizeValidationIssue(issue, "blocking"));
  const warnings = listOf(source["warnings"]).map((issue) => normalizeValidationIssue(issue, "warning"));
  return {
    issues: [...blocking, ...warnings],
    blockingCount: blocking.length,
    warningCount: warnings.length,
    valid: blocking.length === 0,
  };
}

export function isDeadlineIssue(issue: ValidationIssue): boolean {
  return issue.code.startsWith(DEADLINE_ISSUE_PREFIX);
}
