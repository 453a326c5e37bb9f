// The publish dialog's gate: the server's validation verdict, and the findings of a refused publication.

import { ApiError, isRecord } from "../../core";
import { type PublishFinding, normalizePublishFinding } from "./model";
import type { FlowValidationResult } from "../model";

export const PUBLISH_BLOCKED = "publish_blocked";

/** The list a `publish_blocked` member holds: itself, or the list under `blocking` or `fields`. */
function findingList(value: unknown): unknown[] | null {
  if (Array.isArray(value)) {
    return value as unknown[];
  }
  if (isRecord(value)) {
    for (const key of ["blocking", "fields"]) {
      const inner = value[key];
      if (Array.isArray(inner)) {
        return inner as unknown[];
      }
    }
  }
  return null;
}

/**
 * The reasons of a 409 `publish_blocked`, read from `rawFields`, else `fields`; null for any other error.
 * The client's `fields` keeps only texts, so an object form of `fields` is read from the raw answer.
 */
export function publishFindings(error: unknown): PublishFinding[] | null {
  if (!(error instanceof ApiError) || error.status !== 409 || error.code !== PUBLISH_BLOCKED) {
    return null;
  }
  const rawError = isRecord(error.rawPayload) ? error.rawPayload["error"] : undefined;
  const rawFields = isRecord(rawError) ? rawError["fields"] : undefined;
  const list = findingList(error.rawFields) ?? findingList(rawFields) ?? findingList(error.fields) ?? [];
  return list.map(normalizePublishFinding);
}

export type GateValidation =
  | { readonly status: "loading" }
  | { readonly status: "error"; readonly message: string }
  | { readonly status: "ready"; readonly result: FlowValidationResult };

/** `refused`: the server turned the publication down with `publish_blocked`, findings or not. */
export function isBlocked(
  validation: GateValidation,
  findings: readonly PublishFinding[],
  refused = false,
): boolean {
  if (refused || findings.length > 0) {
    return true;
  }
  return validation.status === "ready" && (!validation.result.valid || validation.result.blockingCount > 0);
}

/** "Confirmar publicação" is offered only after a clean verdict and without refusals. */
export function canConfirmPublish(
  validation: GateValidation,
  findings: readonly PublishFinding[],
  refused = false,
): boolean {
  return (
    validation.status === "ready" &&
    !isBlocked(validation, findings, refused) &&
    validation.result.issues.every((issue) => issue.severity !== "blocking")
  );
}

export function flowLinkLabel(elementId: string): string {
  return `Abrir fluxo · ${elementId === "" ? "ver validação" : elementId}`;
}

export const PUBLISH_FAILED = "Não foi possível publicar esta versão.";
export const VALIDATION_FAILED = "Não foi possível validar o fluxo.";
