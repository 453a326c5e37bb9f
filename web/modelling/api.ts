// The flow calls of a version. Every answer passes through its normaliser before a screen sees it.

import { apiRequest } from "../core";
import {
  normalizeElementTypes,
  normalizeExpressionCheck,
  normalizeFlowDefinition,
  normalizeFlowValidation,
  type ElementTypeInfo,
  type ExpressionCheck,
  type FlowDefinition,
  type FlowPayload,
  type FlowValidationResult,
} from "./model";

export { loadForm, loadStepRules, saveStepRules } from "../forms";

export interface LoadOptions {
  /** For screens that only display: a 403 stays on the page. */
  silentForbidden?: boolean;
  signal?: AbortSignal;
}

function versionPath(versionId: string, rest: string): string {
  return `/app-versions/${encodeURIComponent(versionId)}/${rest}`;
}

function requestOptions(options: LoadOptions): { silentForbidden?: boolean; signal?: AbortSignal } {
  return {
    ...(options.silentForbidden === true ? { silentForbidden: true } : {}),
    ...(options.signal === undefined ? {} : { signal: options.signal }),
  };
}

export async function loadFlow(versionId: string, options: LoadOptions = {}): Promise<FlowDefinition> {
  return normalizeFlowDefinition(await apiRequest(versionPath(versionId, "flow"), requestOptions(options)));
}

/** Sends the revision the flow was loaded with; a 409 `revision_conflict` means someone else saved first. */
export async function saveFlow(versionId: string, payload: FlowPayload): Promise<FlowDefinition> {
  const answer = await apiRequest(versionPath(versionId, "flow"), {
    method: "PUT",
    body: { revision: payload.revision, elements: payload.elements, connections: payload.connections },
  });
  return normalizeFlowDefinition(answer);
}

/** The server's catalogue as it stands; `effectiveCatalogue` supplies the built-in one when it is empty. */
export async function loadElementTypes(options: LoadOptions = {}): Promise<ElementTypeInfo[]> {
  return normalizeElementTypes(await apiRequest("/flow/element-types", requestOptions(options)));
}

/** The validation panel shows a 403 itself, so this call never leaves the page. */
export async function loadFlowValidation(
  versionId: string,
  signal?: AbortSignal,
): Promise<FlowValidationResult> {
  const answer = await apiRequest(versionPath(versionId, "validation"), {
    silentForbidden: true,
    ...(signal === undefined ? {} : { signal }),
  });
  return normalizeFlowValidation(answer);
}

export async function validateExpression(
  versionId: string,
  expression: unknown,
  signal?: AbortSignal,
): Promise<ExpressionCheck> {
  const answer = await apiRequest("/expressions/validate", {
    method: "POST",
    body: { versionId, expression },
    ...(signal === undefined ? {} : { signal }),
  });
  return normalizeExpressionCheck(answer);
}

export const REVISION_CONFLICT = "revision_conflict";
