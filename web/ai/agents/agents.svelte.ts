// The AI agents screen: the list with its filters and the latest run of each card, the providers offered in
// the filter and the editor, and the editor with its four tabs.

import { apiRequest } from "../../core";
import {
  type FilterValues,
  IdempotencyKeeper,
  PagedList,
  type RequestFunction,
  errorMessage,
  toasts,
} from "../../kit/logic";
import { listProviderChoices } from "../providers/api";
import type { AiProvider } from "../providers/model";
import { AGENTS_RESOURCE, fetchAgent, latestAgentRun, saveAgent } from "./api";
import { LimitsDialog, RunHistory } from "./runs.svelte";
import {
  type Agent,
  type AgentDraft,
  type AgentExecution,
  type EditorTab,
  FIELDS_MESSAGE,
  PROVIDERS_FAILED,
  addOutputRow,
  agentBody,
  agentDraft,
  agentDraftErrors,
  agentQuery,
  agentSaveFailure,
  chooseProvider,
  emptyInputDraft,
  normalizeAgent,
} from "./model";

/** A saved agent put first never makes the list longer than a page. */
const PAGE_SIZE = 12;

export class AgentsScreen {
  readonly list: PagedList<Agent, FilterValues>;

  /** The newest run of each listed agent that has one, by agent id. */
  latestRuns = $state.raw<Readonly<Record<string, AgentExecution>>>({});

  providers = $state.raw<AiProvider[]>([]);
  providersError = $state<string | null>(null);

  dialogOpen = $state(false);
  editing = $state.raw<Agent | null>(null);
  draft = $state<AgentDraft>(agentDraft(null));
  /** The open tab; null when the person closed it. */
  tab = $state<EditorTab | null>("instructions");
  errors = $state.raw<Record<string, string>>({});
  message = $state<string | null>(null);
  saving = $state(false);
  /** The last save lost against someone else's: the editor offers to reload the agent. */
  conflict = $state(false);
  reloading = $state(false);

  /** The dialogs a card opens. */
  readonly limits: LimitsDialog;
  readonly history: RunHistory;

  readonly #keeper = new IdempotencyKeeper();
  readonly #request: RequestFunction;
  #runs: AbortController | null = null;
  #listSequence = 0;

  constructor(request: RequestFunction = apiRequest) {
    this.#request = request;
    this.list = new PagedList<Agent, FilterValues>({
      resource: AGENTS_RESOURCE,
      normalize: normalizeAgent,
      failureText: "Não foi possível carregar os agentes. Tente novamente.",
      query: agentQuery,
      silentForbidden: true,
      request: (path, options) => this.#observe(path, options),
    });
    this.limits = new LimitsDialog((saved) => {
      this.list.replace(saved);
      void this.list.reloadQuietly();
    }, request);
    this.history = new RunHistory(request);
  }

  /** Each list answer is followed by the latest run of its agents; an older list's runs are dropped. */
  async #observe(path: string, options: Parameters<RequestFunction>[1]): Promise<unknown> {
    if (path !== `/${AGENTS_RESOURCE}`) return this.#request(path, options);
    const sequence = ++this.#listSequence;
    this.#runs?.abort();
    this.#runs = null;
    const answer = await this.#request(path, options);
    if (sequence === this.#listSequence && options.signal?.aborted !== true) {
      const ids = (Array.isArray(answer) ? answer : []).map((item) => normalizeAgent(item).id);
      void this.#loadLatestRuns(ids, sequence);
    }
    return answer;
  }

  async #loadLatestRuns(ids: readonly string[], sequence: number): Promise<void> {
    const controller = new AbortController();
    this.#runs = controller;
    const found: Record<string, AgentExecution> = {};
    await Promise.all(
      ids
        .filter((id) => id !== "")
        .map(async (id) => {
          try {
            const run = await latestAgentRun(id, controller.signal, this.#request);
            if (run !== undefined) found[id] = run;
          } catch {
            // That card goes without its latest run.
          }
        }),
    );
    if (sequence === this.#listSequence && !controller.signal.aborted) {
      this.latestRuns = found;
    }
  }

  /** Opening the screen: the list and the providers its filter and editor offer. */
  open(): void {
    void this.list.showPage(1);
    void this.loadProviders();
  }

  async loadProviders(): Promise<void> {
    this.providersError = null;
    try {
      this.providers = await listProviderChoices(undefined, this.#request);
    } catch (error) {
      this.providersError = errorMessage(error, PROVIDERS_FAILED) || PROVIDERS_FAILED;
    }
  }

  close(): void {
    this.list.close();
    this.history.close();
    this.#listSequence += 1;
    this.#runs?.abort();
  }

  openEditor(agent: Agent | null): void {
    this.editing = agent;
    this.draft = agentDraft(agent);
    this.tab = "instructions";
    this.errors = {};
    this.message = null;
    this.conflict = false;
    this.dialogOpen = true;
    if (this.providersError !== null) void this.loadProviders();
  }

  closeEditor(): void {
    if (!this.saving) this.dialogOpen = false;
  }

  /** Pressing the open tab closes it. */
  toggleTab(tab: EditorTab): void {
    this.tab = this.tab === tab ? null : tab;
  }

  selectProvider(providerId: string): void {
    chooseProvider(this.draft, this.providers, providerId);
  }

  addInput(): void {
    this.draft.inputs.push(emptyInputDraft());
  }

  removeInput(index: number): void {
    this.draft.inputs.splice(index, 1);
  }

  addOutput(): void {
    addOutputRow(this.draft);
  }

  removeOutput(index: number): void {
    this.draft.outputs.splice(index, 1);
  }

  async submit(): Promise<void> {
    if (this.saving) return;
    const errors = agentDraftErrors(this.draft);
    this.errors = errors;
    if (Object.keys(errors).length > 0) {
      this.message = FIELDS_MESSAGE;
      return;
    }
    const editing = this.editing;
    this.message = null;
    this.conflict = false;
    this.saving = true;
    try {
      const saved = await saveAgent(
        editing?.id ?? null,
        agentBody(this.draft, editing?.revision),
        this.#keeper,
        this.#request,
      );
      this.dialogOpen = false;
      toasts.show(editing === null ? "Agente de IA cadastrado" : "Agente de IA atualizado");
      this.list.items = [saved, ...this.list.items.filter((item) => item.id !== saved.id)].slice(
        0,
        PAGE_SIZE,
      );
      void this.list.reloadQuietly();
    } catch (error) {
      const failure = agentSaveFailure(error);
      this.errors = failure.fields;
      this.message = failure.message;
      this.conflict = failure.conflict;
    } finally {
      this.saving = false;
    }
  }

  /** After a lost save: the agent as stored now, in place of the edits. */
  async reloadEditing(): Promise<void> {
    const editing = this.editing;
    if (editing === null || this.reloading) return;
    this.reloading = true;
    try {
      const fresh = await fetchAgent(editing.id, this.#request);
      this.list.replace(fresh);
      this.openEditor(fresh);
    } catch (error) {
      this.message = errorMessage(error, "Não foi possível recarregar o agente.");
    } finally {
      this.reloading = false;
    }
  }
}
