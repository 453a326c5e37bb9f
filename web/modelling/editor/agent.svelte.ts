// The "Agente de IA" section of an agent step: the agent from the server's options, its detail, where each
// declared input comes from, which field receives each output, and the error path. Every edit is one
// `updateElementConfig` call, so one undo step.

import { listAgentOptions } from "../../ai";
import { apiRequest } from "../../core";
import type { FormField } from "../../forms";
import { Debouncer, browserTimers, type Option, type RequestFunction, type Timers } from "../../kit/logic";
import {
  agentErrorConnectionPatch,
  agentInputPatch,
  agentOutputPatch,
  agentPatch,
  readAgentTask,
  type AgentTaskConfig,
  type ElementConfig,
  type FlowConnection,
} from "../model";
import {
  AGENTS_FAILED,
  AGENT_FAILED,
  agentChoices,
  errorPathChoices,
  agentDetail,
  type AgentDetail,
} from "./agent";
import type { ResponsibleStore } from "./responsible.svelte";
import { fieldOptionLabel } from "./service";

export const AGENT_SEARCH_DELAY_MS = 180;

export interface AgentStore extends ResponsibleStore {
  outgoing(elementId: string): readonly FlowConnection[];
}

export interface AgentDeps {
  readonly request?: RequestFunction;
  readonly timers?: Timers;
  readonly fields: () => readonly FormField[] | null;
}

export type AgentListStatus = "idle" | "loading" | "ready" | "error";
export type AgentDetailStatus = "none" | "loading" | "ready" | "error";

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

export class AgentSection {
  readonly elementId: string;
  readonly #store: AgentStore;
  readonly #request: RequestFunction;
  readonly #fields: () => readonly FormField[] | null;
  readonly #debounce: Debouncer;

  query = $state.raw("");
  agents = $state.raw<readonly Option[]>([]);
  listStatus = $state.raw<AgentListStatus>("idle");
  #listController: AbortController | null = null;

  #detail = $state.raw<AgentDetail | null>(null);
  #detailStatus = $state.raw<AgentDetailStatus>("none");
  /** The agent the detail (or its failure) belongs to. */
  #detailOf = $state.raw("");
  #detailController: AbortController | null = null;

  constructor(store: AgentStore, elementId: string, deps: AgentDeps) {
    this.#store = store;
    this.elementId = elementId;
    this.#request = deps.request ?? apiRequest;
    this.#fields = deps.fields;
    this.#debounce = new Debouncer(AGENT_SEARCH_DELAY_MS, deps.timers ?? browserTimers);
  }

  get #config(): ElementConfig | undefined {
    return this.#store.elementById(this.elementId)?.config;
  }

  readonly agent: AgentTaskConfig = $derived(readAgentTask(this.#config));

  get fields(): readonly FormField[] | null {
    return this.#fields();
  }

  stop(): void {
    this.#debounce.cancel();
    this.#listController?.abort();
    this.#detailController?.abort();
  }

  // ---- The agent ----

  search(text: string): void {
    this.query = text;
    this.#debounce.schedule(() => {
      void this.loadAgents();
    });
  }

  async loadAgents(): Promise<void> {
    this.#listController?.abort();
    const controller = new AbortController();
    this.#listController = controller;
    this.listStatus = "loading";
    try {
      const answer = await listAgentOptions(this.query, controller.signal, this.#request);
      if (this.#listController !== controller) return;
      this.agents = Object.freeze(answer.filter((option) => option.id !== ""));
      this.listStatus = "ready";
    } catch (error) {
      if (this.#listController !== controller || isAbort(error)) return;
      this.agents = [];
      this.listStatus = "error";
    } finally {
      if (this.#listController === controller) this.#listController = null;
    }
  }

  get listError(): string {
    return this.listStatus === "error" ? AGENTS_FAILED : "";
  }

  get choices(): Option[] {
    const stored = this.agent.agentId;
    const name = this.#detailOf === stored ? (this.#detail?.name ?? "") : "";
    return agentChoices(this.agents, stored, name);
  }

  /** Another agent clears both mappings in the same write. */
  choose(id: string): boolean {
    const changed = this.#store.updateElementConfig(
      this.elementId,
      agentPatch(this.#config, id === "" ? undefined : id),
    );
    if (changed) void this.syncDetail();
    return changed;
  }

  // ---- Its detail ----

  get detail(): AgentDetail | null {
    return this.#detailOf === this.agent.agentId ? this.#detail : null;
  }

  get detailStatus(): AgentDetailStatus {
    const stored = this.agent.agentId;
    if (stored === undefined) return "none";
    return this.#detailOf === stored ? this.#detailStatus : "loading";
  }

  get detailError(): string {
    return this.detailStatus === "error" ? AGENT_FAILED : "";
  }

  /** Fetches the stored agent's detail unless it is the one held; an answer for another agent is dropped. */
  async syncDetail(agentId: string | undefined = this.agent.agentId, force = false): Promise<void> {
    if (agentId === undefined) {
      this.#detailController?.abort();
      this.#detailOf = "";
      this.#detail = null;
      this.#detailStatus = "none";
      return;
    }
    if (!force && this.#detailOf === agentId) return;
    this.#detailController?.abort();
    const controller = new AbortController();
    this.#detailController = controller;
    this.#detailOf = agentId;
    this.#detail = null;
    this.#detailStatus = "loading";
    try {
      const answer = await this.#request(`/agents/${encodeURIComponent(agentId)}`, {
        signal: controller.signal,
        silentForbidden: true,
      });
      if (this.#detailController !== controller) return;
      this.#detail = agentDetail(answer);
      this.#detailStatus = "ready";
    } catch (error) {
      if (this.#detailController !== controller || isAbort(error)) return;
      this.#detailStatus = "error";
    } finally {
      if (this.#detailController === controller) this.#detailController = null;
    }
  }

  // ---- Mappings ----

  inputText(input: string): string {
    const mapping = this.agent.inputMapping;
    return Object.hasOwn(mapping, input) ? (mapping[input] ?? "") : "";
  }

  typeInput(input: string, text: string): boolean {
    return this.#store.updateElementConfig(this.elementId, agentInputPatch(this.#config, input, text));
  }

  destinationOf(output: string): string {
    return Object.entries(this.agent.outputMapping).find(([, name]) => name === output)?.[0] ?? "";
  }

  destinationChoices(output: string): Option[] {
    const listed = (this.fields ?? []).map((field) => ({ id: field.id, name: fieldOptionLabel(field) }));
    const stored = this.destinationOf(output);
    return stored === "" || listed.some((option) => option.id === stored)
      ? listed
      : [...listed, { id: stored, name: stored }];
  }

  chooseDestination(output: string, field: string): boolean {
    return this.#store.updateElementConfig(
      this.elementId,
      agentOutputPatch(this.#config, output, field === "" ? undefined : field),
    );
  }

  // ---- Error path ----

  get errorPathChoices(): Option[] {
    return errorPathChoices(
      this.#store.outgoing(this.elementId),
      (id) => this.#store.elementById(id),
      this.agent.errorConnectionId,
    );
  }

  chooseErrorPath(connectionId: string): boolean {
    return this.#store.updateElementConfig(
      this.elementId,
      agentErrorConnectionPatch(connectionId === "" ? undefined : connectionId),
    );
  }
}
