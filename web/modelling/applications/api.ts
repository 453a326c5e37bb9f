// The calls of the applications, categories, templates, catalogue and versions screens. Every answer passes
// through its normaliser; creations that may be retried carry an idempotency key kept by the caller.

import { IDEMPOTENCY_HEADER, type IdempotencyKeeper, canonicalText } from "../../kit/logic";
import { type ApiRequestOptions, apiRequest } from "../../core";
import { type AudienceType } from "./model";
import {
  type Application,
  type ApplicationBody,
  type Category,
  type FlowVersion,
  type FromTemplateDraft,
  type NamedRef,
  type PublicAccessConfig,
  type PublishedVersionRef,
  type Template,
  type TemplateBody,
  normalizeApplication,
  normalizeCategory,
  normalizeFlowVersion,
  normalizeIdOptions,
  normalizePublicAccess,
  normalizePublishedVersions,
  normalizeTemplate,
  publicAccessBody,
} from "./model";
import type { WrittenAudience } from "../versions/audiences";

const enc = encodeURIComponent;

/** A write that the server replays for a repeated key with the same body. */
async function keyedWrite(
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

/** The option lists of the audience picker by type; a list that failed is absent. */
export async function fetchAudienceOptions(): Promise<Partial<Record<AudienceType, NamedRef[]>>> {
  const calls: [AudienceType, Promise<NamedRef[]>][] = [
    ["user", fetchIdOptions("users")],
    ["team", fetchIdOptions("teams")],
    ["role", fetchIdOptions("roles")],
    ["group", fetchAccessGroupOptions()],
  ];
  const settled = await Promise.allSettled(calls.map(([, call]) => call));
  const loaded: Partial<Record<AudienceType, NamedRef[]>> = {};
  settled.forEach((result, index) => {
    const type = calls[index]?.[0];
    if (type !== undefined && result.status === "fulfilled") {
      loaded[type] = result.value;
    }
  });
  return loaded;
}

// Categories.

export const CATEGORIES_RESOURCE = "categories";

export async function createCategory(name: string, keeper?: IdempotencyKeeper): Promise<Category> {
  return normalizeCategory(await keyedWrite("/categories", "POST", { name: name.trim() }, keeper));
}

export async function updateCategory(id: string, body: { name: string; active: boolean }): Promise<Category> {
  const answer = await apiRequest(`/categories/${enc(id)}`, {
    method: "PUT",
    body: { name: body.name.trim(), active: body.active },
  });
  return normalizeCategory(answer);
}

export async function inactivateCategory(id: string): Promise<Category> {
  return normalizeCategory(await apiRequest(`/categories/${enc(id)}`, { method: "DELETE" }));
}

// Templates.

export const TEMPLATES_RESOURCE = "templates";

export async function createTemplate(body: TemplateBody, keeper?: IdempotencyKeeper): Promise<Template> {
  return normalizeTemplate(await keyedWrite("/templates", "POST", body, keeper));
}

export async function updateTemplate(id: string, body: TemplateBody): Promise<Template> {
  return normalizeTemplate(await apiRequest(`/templates/${enc(id)}`, { method: "PUT", body }));
}

export async function inactivateTemplate(id: string): Promise<Template> {
  return normalizeTemplate(await apiRequest(`/templates/${enc(id)}`, { method: "DELETE" }));
}

// Catalogue.

export const CATALOG_RESOURCE = "catalog";

// Versions.

export function versionsResource(appId: string): string {
  return `applications/${enc(appId)}/versions`;
}

export async function loadFlowVersion(versionId: string): Promise<FlowVersion> {
  return normalizeFlowVersion(await apiRequest(`/app-versions/${enc(versionId)}`));
}

export async function listPublishedVersions(appId: string): Promise<PublishedVersionRef[]> {
  const answer = await apiRequest(`/applications/${enc(appId)}/versions`, {
    query: { status: "published" },
    silentForbidden: true,
  });
  return normalizePublishedVersions(answer);
}

export async function updateVersionDescription(
  versionId: string,
  changeDescription: string,
): Promise<FlowVersion> {
  const answer = await apiRequest(`/app-versions/${enc(versionId)}`, {
    method: "PUT",
    body: { changeDescription: changeDescription.trim() },
  });
  return normalizeFlowVersion(answer);
}

export async function publishVersion(
  versionId: string,
  body: { audiences: WrittenAudience[]; isDefault: boolean },
  keeper?: IdempotencyKeeper,
): Promise<FlowVersion> {
  return normalizeFlowVersion(
    await keyedWrite(`/app-versions/${enc(versionId)}/publish`, "POST", body, keeper),
  );
}

export async function unpublishVersion(versionId: string): Promise<FlowVersion> {
  return normalizeFlowVersion(
    await apiRequest(`/app-versions/${enc(versionId)}/unpublish`, { method: "POST" }),
  );
}

export async function saveVersionAudiences(
  versionId: string,
  audiences: WrittenAudience[],
): Promise<FlowVersion> {
  const answer = await apiRequest(`/app-versions/${enc(versionId)}/audiences`, {
    method: "PUT",
    body: { audiences },
  });
  return normalizeFlowVersion(answer);
}

export async function loadPublicAccess(versionId: string): Promise<PublicAccessConfig> {
  return normalizePublicAccess(await apiRequest(`/app-versions/${enc(versionId)}/public-access`));
}

export async function savePublicAccess(
  versionId: string,
  config: PublicAccessConfig,
): Promise<PublicAccessConfig> {
  const answer = await apiRequest(`/app-versions/${enc(versionId)}/public-access`, {
    method: "PUT",
    body: publicAccessBody(config),
  });
  return normalizePublicAccess(answer);
}
