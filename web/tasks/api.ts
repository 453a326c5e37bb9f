// The task screen's calls. Every answer passes through its normaliser before the screen sees it.

import { type ApiRequestOptions, apiRequest, finiteNumber, listOf, recordOf, textOf } from "../core";
import type { FormValues } from "../forms";
import { IDEMPOTENCY_HEADER, type Option, normalizeOptions } from "../kit/logic";
import {
  type Extraction,
  type SignatureChallenge,
  type SignatureMethod,
  type SignatureProof,
  type TaskDetail,
  normalizeExtraction,
  normalizeSignatureChallenge,
  normalizeSignatureProof,
  normalizeTaskDetail,
} from "./model";

const enc = encodeURIComponent;

/** A refused identity is the signature's failure, not an expired session. */
const IDENTITY_CODES = ["identity_not_confirmed"] as const;

export const MISSING_KEY_MESSAGE = "A chave Idempotency-Key é obrigatória.";

export interface TaskActionBody {
  readonly actionId: string;
  readonly data: FormValues;
  readonly justification: string;
  readonly version: number;
  readonly signatureToken?: string;
}

export async function loadTask(taskId: string, signal?: AbortSignal): Promise<TaskDetail> {
  const options: ApiRequestOptions = signal === undefined ? {} : { signal };
  return normalizeTaskDetail(await apiRequest(`/tasks/${enc(taskId)}`, options));
}

export async function executeAction(
  taskId: string,
  body: TaskActionBody,
  idempotencyKey: string,
): Promise<void> {
  if (idempotencyKey.trim() === "") {
    throw new Error(MISSING_KEY_MESSAGE);
  }
  await apiRequest(`/tasks/${enc(taskId)}/actions`, {
    method: "POST",
    body,
    headers: { [IDEMPOTENCY_HEADER]: idempotencyKey },
    silentUnauthorizedCodes: IDENTITY_CODES,
  });
}

export async function tickChecklistItem(taskId: string, itemId: string, checked: boolean): Promise<void> {
  await apiRequest(`/tasks/${enc(taskId)}/checklist/${enc(itemId)}`, { method: "PUT", body: { checked } });
}

export async function forwardTask(taskId: string, toUserId: string, message: string): Promise<void> {
  await apiRequest(`/tasks/${enc(taskId)}/forward`, {
    method: "POST",
    body: { toUserId: toUserId.trim(), message: message.trim() },
  });
}

export async function askOpinion(taskId: string, toUserId: string, message: string): Promise<void> {
  await apiRequest(`/tasks/${enc(taskId)}/opinions`, {
    method: "POST",
    body: { toUserId: toUserId.trim(), message: message.trim() },
  });
}

export async function answerOpinion(opinionId: string, message: string): Promise<void> {
  await apiRequest(`/task-opinions/${enc(opinionId)}/answer`, {
    method: "POST",
    body: { message: message.trim() },
  });
}

export async function loadPeople(query: string, signal?: AbortSignal): Promise<Option[]> {
  const answer = await apiRequest("/users/options", {
    query: { q: query.trim() },
    silentForbidden: true,
    ...(signal === undefined ? {} : { signal }),
  });
  return normalizeOptions(answer);
}

export async function loadExtractions(taskId: string, signal?: AbortSignal): Promise<Extraction[]> {
  const answer = await apiRequest(`/tasks/${enc(taskId)}/extractions`, {
    silentForbidden: true,
    ...(signal === undefined ? {} : { signal }),
  });
  return listOf(answer).map(normalizeExtraction);
}

export async function confirmExtraction(
  extractionId: string,
  values: readonly { readonly fieldId: string; readonly value: unknown }[],
): Promise<Extraction> {
  const answer = await apiRequest(`/extractions/${enc(extractionId)}/confirm`, {
    method: "POST",
    body: { values },
    silentForbidden: true,
  });
  return normalizeExtraction(answer);
}

export async function requestSignatureChallenge(
  taskId: string,
  actionId: string,
  data: FormValues,
  method?: SignatureMethod,
): Promise<SignatureChallenge> {
  const answer = await apiRequest(`/tasks/${enc(taskId)}/signature-challenges`, {
    method: "POST",
    body: { actionId, data, ...(method === undefined ? {} : { method }) },
    silentUnauthorizedCodes: IDENTITY_CODES,
  });
  return normalizeSignatureChallenge(answer);
}

export type IdentityConfirmation = { password: string } | { code: string } | { ssoToken: string };

export async function confirmSignature(
  challengeId: string,
  confirmation: IdentityConfirmation,
): Promise<SignatureProof> {
  const answer = await apiRequest(`/signature-challenges/${enc(challengeId)}/confirm`, {
    method: "POST",
    body: confirmation,
    silentUnauthorizedCodes: IDENTITY_CODES,
  });
  return normalizeSignatureProof(answer);
}

export interface DeadlineChangeBody {
  readonly dueAt: string;
  readonly justification: string;
  readonly version: number;
}

/** The task's due date and revision after a change. */
export interface DeadlineChangeResult {
  readonly dueAt: string | null;
  readonly version: number;
}

export function normalizeDeadlineChangeResult(value: unknown): DeadlineChangeResult {
  const source = recordOf(value);
  const dueAt = textOf(source["dueAt"]);
  const version = finiteNumber(source["version"]);
  return {
    dueAt: dueAt === "" ? null : dueAt,
    version: version === undefined || version <= 0 ? 0 : Math.trunc(version),
  };
}

function keyed(idempotencyKey: string): Record<string, string> {
  if (idempotencyKey.trim() === "") {
    throw new Error(MISSING_KEY_MESSAGE);
  }
  return { [IDEMPOTENCY_HEADER]: idempotencyKey };
}

// A refusal here is told inside the dialog, where the typed justification is still on screen.

export async function changeDeadline(
  taskId: string,
  body: DeadlineChangeBody,
  idempotencyKey: string,
): Promise<DeadlineChangeResult> {
  const answer = await apiRequest(`/tasks/${enc(taskId)}/deadline`, {
    method: "PUT",
    body: { dueAt: body.dueAt, justification: body.justification.trim(), version: body.version },
    headers: keyed(idempotencyKey),
    silentForbidden: true,
  });
  return normalizeDeadlineChangeResult(answer);
}

export async function recalculateDeadline(
  taskId: string,
  justification: string,
  idempotencyKey: string,
): Promise<DeadlineChangeResult> {
  const answer = await apiRequest(`/tasks/${enc(taskId)}/deadline/recalculate`, {
    method: "POST",
    body: { justification: justification.trim() },
    headers: keyed(idempotencyKey),
    silentForbidden: true,
  });
  return normalizeDeadlineChangeResult(answer);
}
