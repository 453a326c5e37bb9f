// The API credentials' calls: the paged list (through the screen's PagedList), creation and revocation.

import { apiRequest } from "../../core";
import type { RequestFunction } from "../../kit/logic";
import {
  type ApiCredential,
  type CreatedCredential,
  type CredentialBody,
  normalizeApiCredential,
  normalizeCreatedCredential,
} from "./model";

export const API_CREDENTIALS_RESOURCE = "api-credentials";

/**
 * Sent without an idempotency key: the server never keeps this answer for a replay, because it carries the
 * only copy of the secret. A retry after a failure makes a new credential.
 */
export async function createApiCredential(
  body: CredentialBody,
  request: RequestFunction = apiRequest,
): Promise<CreatedCredential> {
  return normalizeCreatedCredential(await request(`/${API_CREDENTIALS_RESOURCE}`, { method: "POST", body }));
}

export async function revokeApiCredential(
  id: string,
  request: RequestFunction = apiRequest,
): Promise<ApiCredential> {
  return normalizeApiCredential(
    await request(`/${API_CREDENTIALS_RESOURCE}/${encodeURIComponent(id)}/revoke`, {
      method: "POST",
      body: {},
    }),
  );
}
