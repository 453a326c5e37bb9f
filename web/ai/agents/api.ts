// The AI agents' calls: the list (through the screen's PagedList), one agent, the picker's options, saves and
// the latest run of an agent.

import { apiRequest } from "../../core";
import {
  IDEMPOTENCY_HEADER,
  type IdempotencyKeeper,
  type RequestFunction,
  canonicalText,
} from "../../kit/logic";
import { type AgentUsage, limitsBody, normalizeAgentUsage } from "./runs";
import {
  type Agent,
  type AgentBody,
  type AgentLimits,
  type AgentExecution,
  type AgentOption,
  normalizeAgent,
  normalizeAgentExecution,
  normalizeAgentOption,
} from "./model";

export const AGENTS_RESOURCE = "agents";

const agentPath = (id: string): string => `/${AGENTS_RESOURCE}/${encodeURIComponent(id)}`;

export async function saveAgent(
  id: string | null,
  body: AgentBody,
  keeper?: IdempotencyKeeper,
  request: RequestFunction = apiRequest,
): Promise<Agent> {
  const headers =
    keeper === undefined ? undefined : { [IDEMPOTENCY_HEADER]: keeper.begin(canonicalText(body)).key };
  const answer = await request(id === null ? `/${AGENTS_RESOURCE}` : agentPath(id), {
    method: id === null ? "POST" : "PUT",
    body,
    ...(headers === undefined ? {} : { headers }),
  });
  keeper?.finish();
  return normalizeAgent(answer);
}

export async function fetchAgent(id: string, request: RequestFunction = apiRequest): Promise<Agent> {
  return normalizeAgent(await request(agentPath(id), {}));
}

/** Agents for a picker; a refusal does not leave the screen. */
export async function listAgentOptions(
  text: string,
  signal?: AbortSignal,
  request: RequestFunction = apiRequest,
): Promise<AgentOption[]> {
  const answer = await request(`/${AGENTS_RESOURCE}/options`, {
    query: { q: text.trim() },
    silentForbidden: true,
    ...(signal === undefined ? {} : { signal }),
  });
  return (Array.isArray(answer) ? answer : []).map(normalizeAgentOption);
}

/** The newest run of an agent, or undefined when it never ran. */
export async function latestAgentRun(
  agentId: string,
  signal?: AbortSignal,
  request: RequestFunction = apiRequest,
): Promise<AgentExecution | undefined> {
  const answer = await request("/agent-executions", {
    query: { page: 1, agentId },
    silentForbidden: true,
    ...(signal === undefined ? {} : { signal }),
  });
  const first: unknown = Array.isArray(answer) ? answer[0] : undefined;
  return first === undefined ? undefined : normalizeAgentExecution(first);
}

export async function fetchAgentExecution(
  id: string,
  signal?: AbortSignal,
  request: RequestFunction = apiRequest,
): Promise<AgentExecution> {
  return normalizeAgentExecution(
    await request(`/agent-executions/${encodeURIComponent(id)}`, signal === undefined ? {} : { signal }),
  );
}

/** The period usage of one agent, with its caps. */
export async function fetchAgentUsage(
  agentId: string,
  signal?: AbortSignal,
  request: RequestFunction = apiRequest,
): Promise<AgentUsage> {
  return normalizeAgentUsage(
    await request("/ai/usage", {
      query: { agentId, groupBy: "agent" },
      ...(signal === undefined ? {} : { signal }),
    }),
  );
}

/** The whole agent again with new limits, at the revision it was read. */
export async function saveAgentLimits(
  agent: Agent,
  limits: AgentLimits,
  request: RequestFunction = apiRequest,
): Promise<Agent> {
  return normalizeAgent(
    await request(agentPath(agent.id), { method: "PUT", body: limitsBody(agent, limits) }),
  );
}
