// The calls of the versions screen: versions, their audiences and public access.

import { type IdempotencyKeeper } from "../../kit/logic";
import { apiRequest } from "../../core";
import { type WrittenAudience } from "./audiences";
import { type NamedRef } from "../applications/model";
import {
  type AudienceType,
  type FlowVersion,
  type PublicAccessConfig,
  type PublishedVersionRef,
  normalizeFlowVersion,
  normalizePublicAccess,
  normalizePublishedVersions,
  publicAccessBody,
} from "./model";
import { fetchAccessGroupOptions, fetchIdOptions, keyedWrite } from "../applications/api";

const enc = encodeURIComponent;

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
