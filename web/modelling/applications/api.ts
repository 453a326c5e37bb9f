// The calls of the applications screens and the option lists of pickers. Every answer passes through its
// normaliser; creations that may be retried carry an idempotency key kept by the caller.

import { IDEMPOTENCY_HEADER, type IdempotencyKeeper, canonicalText } from "../../kit/logic";
import { type ApiRequestOptions, apiRequest } from "../../core";
import {
  type Application,
  type ApplicationBody,
  type FromTemplateDraft,
  type NamedRef,
  normalizeApplication,
  normalizeIdOptions,
} from "./model";
import { type Template, normalizeTemplate } from "../catalog/model";

const enc = encodeURIComponent;

/** A write that the server replays for a repeated key with the same body. */
export async function keyedWrite(
  path: string,
  method: "POST" | "PUT",
  body: unknown,
  keeper: IdempotencyKeeper | undefined,
): Promise<unknown> {
  const options: ApiRequestOptions = { method, body };
  if (keeper !== undefined) {
    options.headers = { [IDEMPOTENCY_HEADER]: keeper.begin(canonicalText(body)).key };
  }
  const answer = await apiRequest(path, options);
  keeper?.finish();
  return answer;
}

// Applications.

export const APPLICATIONS_RESOURCE = "applications";

export async function loadApplication(
  appId: string,
  options: { silentForbidden?: boolean } = {},
): Promise<Application> {
  return normalizeApplication(await apiRequest(`/applications/${enc(appId)}`, options));
}

export async function createApplication(
  body: ApplicationBody,
  keeper?: IdempotencyKeeper,
): Promise<Application> {
  return normalizeApplication(await keyedWrite("/applications", "POST", body, keeper));
}

export async function createApplicationFromTemplate(
  body: FromTemplateDraft,
  keeper?: IdempotencyKeeper,
): Promise<Application> {
  return normalizeApplication(await keyedWrite("/applications/from-template", "POST", body, keeper));
}

export async function updateApplication(appId: string, body: ApplicationBody): Promise<Application> {
  return normalizeApplication(await apiRequest(`/applications/${enc(appId)}`, { method: "PUT", body }));
}

export async function setApplicationPublished(appId: string, published: boolean): Promise<Application> {
  const action = published ? "publish" : "unpublish";
  return normalizeApplication(await apiRequest(`/applications/${enc(appId)}/${action}`, { method: "PUT" }));
}

export async function saveApplicationAsTemplate(
  input: { applicationId: string; name: string; description: string },
  keeper?: IdempotencyKeeper,
): Promise<Template> {
  const body = {
    name: input.name.trim(),
    description: input.description.trim(),
    kind: "application",
    applicationId: input.applicationId,
  };
  return normalizeTemplate(await keyedWrite("/templates", "POST", body, keeper));
}

// Option lists: each fails on its own, silently for a refusal.

export async function fetchIdOptions(resource: string, q = "", signal?: AbortSignal): Promise<NamedRef[]> {
  const answer = await apiRequest(`/${resource}/options`, {
    query: { q: q.trim() },
    silentForbidden: true,
    ...(signal === undefined ? {} : { signal }),
  });
  return normalizeIdOptions(answer);
}

/** An option list that falls back to empty on any failure (decorations and filters). */
export async function optionsOrEmpty(resource: string): Promise<NamedRef[]> {
  try {
    return await fetchIdOptions(resource);
  } catch {
    return [];
  }
}

export async function fetchAccessGroupOptions(): Promise<NamedRef[]> {
  const answer = await apiRequest("/access-groups", { query: { active: "true" }, silentForbidden: true });
  return normalizeIdOptions(answer);
}
