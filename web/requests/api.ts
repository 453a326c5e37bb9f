// The calls of the request start. Every answer passes through its normaliser before the screen sees it.

import { apiRequest, idOf, recordOf } from "../core";
import type { FormValues } from "../forms";
import { IDEMPOTENCY_HEADER } from "../kit/logic";
import { loadApplication } from "../modelling";
import {
  type RequestSummary,
  type StartForm,
  type VersionChoice,
  normalizeRequestSummary,
  normalizeStartForm,
  normalizeVersionChoice,
} from "./model";

const enc = encodeURIComponent;

export interface OpenRequestBody {
  readonly appId: string;
  /** Absent: the server takes the default version. */
  readonly versionId?: string;
  readonly data: FormValues;
  /** The draft whose files the new request takes over. */
  readonly draftId?: string;
}

/** The application's name for the header; a 403 only means no name. */
export async function loadApplicationName(appId: string): Promise<string> {
  return (await loadApplication(appId, { silentForbidden: true })).name;
}

export async function loadVersionChoice(appId: string): Promise<VersionChoice> {
  return normalizeVersionChoice(await apiRequest(`/catalog/${enc(appId)}/versions`));
}

/** A 403 is raised to the screen, which decides where to go. */
export async function loadStartForm(appId: string, versionId: string): Promise<StartForm> {
  const answer = await apiRequest("/requests/form", {
    query: { appId, versionId },
    silentForbidden: true,
  });
  return normalizeStartForm(answer, versionId);
}

export async function openRequest(body: OpenRequestBody, idempotencyKey: string): Promise<RequestSummary> {
  const answer = await apiRequest("/requests", {
    method: "POST",
    body,
    headers: { [IDEMPOTENCY_HEADER]: idempotencyKey },
  });
  return normalizeRequestSummary(answer);
}

/** An owner for the files attached to the version's start form before the request exists. */
export async function createFileDraft(versionId: string): Promise<string> {
  const answer: unknown = await apiRequest("/files/drafts", { method: "POST", body: { versionId } });
  return idOf(recordOf(answer)["id"]);
}
