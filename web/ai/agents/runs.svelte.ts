// The dialogs an agent card opens: its caps with the period usage, its run history and one run's detail.

import { apiRequest } from "../../core";
import { PagedList, type RequestFunction, errorMessage, toasts } from "../../kit/logic";
import { fetchAgentExecution, fetchAgentUsage, saveAgentLimits } from "./api";
import { type Agent, type AgentExecution, normalizeAgentExecution } from "./model";
import { type AgentUsage, type LimitsDraft, limitsDraft, limitsOf, limitsSaveFailure } from "./runs";

export class LimitsDialog {
  agent = $state.raw<Agent | null>(null);
  draft = $state<LimitsDraft>(
    limitsDraft({ maxTokensPerRun: 0, periodTokens: 0, periodCost: 0, onExceed: "fail" }),
  );
  usage = $state.raw<AgentUsage | null>(null);
  usageLoading = $state(false);
  usageError = $state<string | null>(null);
  saving = $state(false);
  message = $state<string | null>(null);
  fieldError = $state<string | null>(null);

  readonly #request: RequestFunction;
  readonly #onsaved: (agent: Agent) => void;
  #controller: AbortController | null = null;

  constructor(onsaved: (agent: Agent) => void, request: RequestFunction = apiRequest) {
    this.#onsaved = onsaved;
    this.#request = request;
  }

  async open(agent: Agent): Promise<void> {
    this.agent = agent;
    this.draft = limitsDraft(agent.limits);
    this.message = null;
    this.fieldError = null;
    this.usage = null;
    this.usageError = null;
    this.usageLoading = true;
    this.#controller?.abort();
    const controller = new AbortController();
    this.#controller = controller;
    try {
      const usage = await fetchAgentUsage(agent.id, controller.signal, this.#request);
      if (!controller.signal.aborted) this.usage = usage;
    } catch (error) {
      if (!controller.signal.aborted) {
        this.usageError = errorMessage(error, "Não foi possível carregar o consumo do agente.");
      }
    } finally {
      if (!controller.signal.aborted) this.usageLoading = false;
    }
  }

  close(): void {
    if (this.saving) return;
    this.#controller?.abort();
    this.agent = null;
  }

  async save(): Promise<void> {
    const agent = this.agent;
    if (this.saving || agent === null) return;
    this.saving = true;
    this.message = null;
    this.fieldError = null;
    try {
      const saved = await saveAgentLimits(agent, limitsOf(this.draft), this.#request);
      this.saving = false;
      this.close();
      toasts.show("Limites de consumo salvos");
      this.#onsaved(saved);
    } catch (error) {
      const failure = limitsSaveFailure(error);
      this.message = failure.message;
      this.fieldError = failure.field;
    } finally {
      this.saving = false;
    }
  }
}

export class RunHistory {
  agent = $state.raw<Agent | null>(null);
  readonly list: PagedList<AgentExecution, { agentId?: string }>;

  /** The run whose detail is open. */
  detail = $state.raw<AgentExecution | null>(null);
  detailLoading = $state(false);
  detailError = $state<string | null>(null);

  readonly #request: RequestFunction;
  #controller: AbortController | null = null;

  constructor(request: RequestFunction = apiRequest) {
    this.#request = request;
    this.list = new PagedList<AgentExecution, { agentId?: string }>({
      resource: "agent-executions",
      normalize: normalizeAgentExecution,
      failureText: "Não foi possível carregar as execuções do agente.",
      silentForbidden: true,
      request,
    });
  }

  open(agent: Agent): void {
    this.agent = agent;
    void this.list.filter({ agentId: agent.id });
  }

  close(): void {
    this.list.close();
    this.closeDetail();
    this.agent = null;
  }

  /** Shows the listed copy at once and the stored one when it arrives. */
  async showDetail(run: AgentExecution): Promise<void> {
    this.#controller?.abort();
    const controller = new AbortController();
    this.#controller = controller;
    this.detail = run;
    this.detailError = null;
    this.detailLoading = true;
    try {
      const fresh = await fetchAgentExecution(run.id, controller.signal, this.#request);
      if (!controller.signal.aborted) this.detail = fresh;
    } catch (error) {
      if (!controller.signal.aborted) {
        const text = errorMessage(error, "") || "Não foi possível carregar a execução.";
        this.detailError = `Não foi possível atualizar o detalhe da execução: ${text}`;
      }
    } finally {
      if (!controller.signal.aborted) this.detailLoading = false;
    }
  }

  closeDetail(): void {
    this.#controller?.abort();
    this.detail = null;
    this.detailLoading = false;
  }
}
