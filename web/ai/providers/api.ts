// The AI providers' calls: the list (through the screen's PagedList), the unfiltered count, saves and the
// connection test.

import { type ApiRequestOptions, apiRequest } from "../../core";
import {
  IDEMPOTENCY_HEADER,
  type IdempotencyKeeper,
  type RequestFunction,
  canonicalText,
  normalizePaginator,
} from "../../kit/logic";
import {
  type AiProvider,
  type ProviderBody,
  type ProviderTestResult,
  normalizeAiProvider,
  normalizeProviderTestResult,
} from "./model";

export const PROVIDERS_RESOURCE = "ai/providers";

function withKey(options: ApiRequestOptions, body: unknown, keeper?: IdempotencyKeeper): ApiRequestOptions {
  if (keeper === undefined) return options;
  return { ...options, headers: { [IDEMPOTENCY_HEADER]: keeper.begin(canonicalText(body)).key } };
}

export async function saveProvider(
  id: string | null,
  body: ProviderBody,
  keeper?: IdempotencyKeeper,
  request: RequestFunction = apiRequest,
): Promise<AiProvider> {
  const path = id === null ? `/${PROVIDERS_RESOURCE}` : `/${PROVIDERS_RESOURCE}/${encodeURIComponent(id)}`;
  const answer = await request(path, withKey({ method: id === null ? "POST" : "PUT", body }, body, keeper));
  keeper?.finish();
  return normalizeAiProvider(answer);
}

export async function testProvider(
  id: string,
  body: { model?: string },
  request: RequestFunction = apiRequest,
): Promise<ProviderTestResult> {
  return normalizeProviderTestResult(
    await request(`/${PROVIDERS_RESOURCE}/${encodeURIComponent(id)}/test`, { method: "POST", body }),
  );
}

/** The organisation's provider count, from an unfiltered paginator answer. */
export async function countProviders(request: RequestFunction = apiRequest): Promise<number> {
  const record = normalizePaginator(
    await request(`/${PROVIDERS_RESOURCE}/paginator`, { query: {}, silentForbidden: true }),
  );
  return record.total;
}

/** The first page of providers, which the agents screen offers in its selects and filter. */
export async function listProviderChoices(
  signal?: AbortSignal,
  request: RequestFunction = apiRequest,
): Promise<AiProvider[]> {
  const answer = await request(`/${PROVIDERS_RESOURCE}`, {
    query: { page: 1 },
    silentForbidden: true,
    ...(signal === undefined ? {} : { signal }),
  });
  return (Array.isArray(answer) ? answer : []).map(normalizeAiProvider);
}
