// The connector calls. The lists go through the screen's PagedList (resource names below); the writes here.

import { type ApiRequestOptions, ApiError, apiRequest, listOf, recordOf, textOf } from "../../core";
import {
  IDEMPOTENCY_HEADER,
  type IdempotencyKeeper,
  type RequestFunction,
  canonicalText,
  newIdempotencyKey,
} from "../../kit/logic";
import {
  type Connector,
  type ConnectorBody,
  type ConnectorExecution,
  type ConnectorOperation,
  type EnvironmentId,
  type OperationBody,
  normalizeConnector,
  normalizeExecution,
  normalizeOperation,
  normalizeSecretAnswer,
} from "./model";

export const CONNECTORS_RESOURCE = "connectors";

export function operationsResource(connectorId: string): string {
  return `${CONNECTORS_RESOURCE}/${encodeURIComponent(connectorId)}/operations`;
}

function connectorPath(id: string): string {
  return `/${CONNECTORS_RESOURCE}/${encodeURIComponent(id)}`;
}

function operationPath(connectorId: string, operationId: string): string {
  return `/${operationsResource(connectorId)}/${encodeURIComponent(operationId)}`;
}

/** A write that may be retried carries its keeper's key for this body; the keeper forgets it on success. */
async function keptWrite(
  path: string,
  method: string,
  body: unknown,
  keeper: IdempotencyKeeper | undefined,
  request: RequestFunction,
): Promise<unknown> {
  const options: ApiRequestOptions = body === undefined ? { method } : { method, body };
  if (keeper !== undefined) {
    options.headers = { [IDEMPOTENCY_HEADER]: keeper.begin(canonicalText([method, path, body ?? null])).key };
  }
  const answer = await request(path, options);
  keeper?.finish();
  return answer;
}

export async function createConnector(
  body: ConnectorBody,
  keeper?: IdempotencyKeeper,
  request: RequestFunction = apiRequest,
): Promise<Connector> {
  return normalizeConnector(await keptWrite(`/${CONNECTORS_RESOURCE}`, "POST", body, keeper, request));
}

export async function updateConnector(
  id: string,
  body: ConnectorBody,
  keeper?: IdempotencyKeeper,
  request: RequestFunction = apiRequest,
): Promise<Connector> {
  return normalizeConnector(await keptWrite(connectorPath(id), "PUT", body, keeper, request));
}

export async function deactivateConnector(
  id: string,
  keeper?: IdempotencyKeeper,
  request: RequestFunction = apiRequest,
): Promise<void> {
  await keptWrite(connectorPath(id), "DELETE", undefined, keeper, request);
}

/**
 * Each credential write gets a key of its own: a keeper would hold the credential's text as its fingerprint
 * for as long as the page lives, and the write replaces the stored value whole anyway.
 */
export async function putCredential(
  connectorId: string,
  environment: EnvironmentId,
  secret: Record<string, string>,
  request: RequestFunction = apiRequest,
): Promise<{ hasSecret: boolean; mask: string }> {
  const answer = await request(`${connectorPath(connectorId)}/secrets/${environment}`, {
    method: "PUT",
    body: { secret },
    headers: { [IDEMPOTENCY_HEADER]: newIdempotencyKey() },
  });
  return normalizeSecretAnswer(answer);
}

export async function deleteCredential(
  connectorId: string,
  environment: EnvironmentId,
  keeper?: IdempotencyKeeper,
  request: RequestFunction = apiRequest,
): Promise<void> {
  await keptWrite(
    `${connectorPath(connectorId)}/secrets/${environment}`,
    "DELETE",
    undefined,
    keeper,
    request,
  );
}

/** The first page of a connector's operations, for its card. */
export async function listOperations(
  connectorId: string,
  signal?: AbortSignal,
  request: RequestFunction = apiRequest,
): Promise<ConnectorOperation[]> {
  const answer = await request(`/${operationsResource(connectorId)}`, {
    query: { page: 1 },
    silentForbidden: true,
    ...(signal === undefined ? {} : { signal }),
  });
  return listOf(answer).map(normalizeOperation);
}

/** One operation, or null when the server no longer has it. */
export async function getOperation(
  connectorId: string,
  operationId: string,
  options: { signal?: AbortSignal; silentForbidden?: boolean } = {},
  request: RequestFunction = apiRequest,
): Promise<ConnectorOperation | null> {
  try {
    return normalizeOperation(await request(operationPath(connectorId, operationId), { ...options }));
  } catch (error) {
    if (error instanceof ApiError && error.status === 404) return null;
    throw error;
  }
}

export async function createOperation(
  connectorId: string,
  body: OperationBody,
  keeper?: IdempotencyKeeper,
  request: RequestFunction = apiRequest,
): Promise<ConnectorOperation> {
  return normalizeOperation(
    await keptWrite(`/${operationsResource(connectorId)}`, "POST", body, keeper, request),
  );
}

export async function updateOperation(
  connectorId: string,
  operationId: string,
  body: OperationBody,
  keeper?: IdempotencyKeeper,
  request: RequestFunction = apiRequest,
): Promise<ConnectorOperation> {
  return normalizeOperation(
    await keptWrite(operationPath(connectorId, operationId), "PUT", body, keeper, request),
  );
}

export async function deleteOperation(
  connectorId: string,
  operationId: string,
  keeper?: IdempotencyKeeper,
  request: RequestFunction = apiRequest,
): Promise<void> {
  await keptWrite(operationPath(connectorId, operationId), "DELETE", undefined, keeper, request);
}

/** Every run is a new outside call on purpose, so the test carries no idempotency key. */
export async function testOperation(
  operationId: string,
  environment: EnvironmentId,
  inputs: Record<string, unknown>,
  request: RequestFunction = apiRequest,
): Promise<ConnectorExecution> {
  const answer = await request(`/connector-operations/${encodeURIComponent(operationId)}/test`, {
    method: "POST",
    body: { environment, inputs },
  });
  return normalizeExecution(answer);
}

/** The first page of the execution history, newest first. */
export async function listExecutions(
  signal?: AbortSignal,
  request: RequestFunction = apiRequest,
): Promise<ConnectorExecution[]> {
  const answer = await request("/connector-executions", {
    query: { page: 1 },
    silentForbidden: true,
    ...(signal === undefined ? {} : { signal }),
  });
  return listOf(answer).map(normalizeExecution);
}

export interface ConnectorOption {
  id: string;
  name: string;
}

/** The active connectors as options, for pickers. */
export async function listConnectorOptions(
  text: string,
  signal?: AbortSignal,
  request: RequestFunction = apiRequest,
): Promise<ConnectorOption[]> {
  const answer = await request(`/${CONNECTORS_RESOURCE}/options`, {
    query: { q: text.trim() },
    silentForbidden: true,
    ...(signal === undefined ? {} : { signal }),
  });
  return listOf(answer).map((item) => {
    const option = recordOf(item);
    return { id: textOf(option["id"]), name: textOf(option["name"]) };
  });
}
