// The task screen's state: the task and its form, the checklist, the action and signature windows, the
// review of extracted values, the opinions and the forward and opinion window. The page only draws this
// state and forwards clicks.

import { ApiError, router, session } from "../core";
import { type FieldError, type FormValues, validateForm } from "../forms";
import {
  IdempotencyKeeper,
  type Option,
  PagedList,
  type RequestFunction,
  browserTimers,
  canonicalText,
  errorMessage,
  toasts,
} from "../kit/logic";
import { sendableData } from "../requests";
import * as tasksApi from "./api";
import type { TaskActionBody } from "./api";
import {
  type ChecklistItem,
  type Extraction,
  type TaskAction,
  type TaskConflict,
  type TaskDetail,
  type TaskOpinion,
  classifyTaskError,
  extractedValueProblemText,
  isActionBlocked,
  isReadOnlyStatus,
  normalizeTaskOpinion,
  parseExtractedValue,
  resultText,
  suggestedCount,
  validateActionRules,
} from "./model";
import { DeadlineWindow, type DeadlineWindowKind } from "./deadline.svelte";
import { type KeyStorage, type SignatureEnv, SignatureWindow } from "./signature.svelte";

export const INBOX_PATH = "/tarefas";

export const LOAD_FAILED = "Não foi possível carregar a tarefa.";
export const CHECKLIST_FAILED = "Não foi possível atualizar o checklist.";
export const JUSTIFICATION_MISSING = "Informe a justificativa para esta ação.";
export const REVIEW_PENDING = "Conclua a conferência dos valores extraídos antes de executar a ação.";
export const ACTION_WITHOUT_ID = "A ação não possui um identificador válido.";
export const CHECK_FIELDS = "Confira os campos destacados antes de executar a ação.";
export const SIGNATURE_CANCELLED = "A confirmação de identidade foi cancelada. A tarefa continua pendente.";
export const EXTRACTIONS_FAILED = "Não foi possível carregar os dados extraídos.";
export const CONFIRM_VALUES_FAILED = "Não foi possível confirmar os valores extraídos.";
export const ANSWER_MISSING = "Escreva a resposta antes de enviar.";
export const ANSWER_FAILED = "Não foi possível enviar a resposta.";
export const PEOPLE_FAILED = "Não foi possível carregar pessoas autorizadas.";
export const PERSON_MISSING = "Selecione uma pessoa ativa autorizada.";
export const MESSAGE_MISSING = "Informe uma mensagem.";
export const FORWARD_FAILED = "Não foi possível encaminhar a tarefa.";
export const OPINION_FAILED = "Não foi possível solicitar opinião.";

export type TasksApi = Pick<
  typeof tasksApi,
  | "loadTask"
  | "executeAction"
  | "tickChecklistItem"
  | "forwardTask"
  | "askOpinion"
  | "answerOpinion"
  | "loadPeople"
  | "loadExtractions"
  | "confirmExtraction"
  | "requestSignatureChallenge"
  | "confirmSignature"
  | "changeDeadline"
  | "recalculateDeadline"
>;

export interface TaskScreenEnv extends Omit<SignatureEnv, "api"> {
  readonly api: TasksApi;
  navigate(path: string): void;
  toast(text: string, tone: "success" | "danger"): void;
  newKey?: () => string;
  /** The list of opinions asked of the person; replaced in tests. */
  opinionsRequest?: RequestFunction;
}

function pageStorage(): KeyStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

const browserEnv: TaskScreenEnv = {
  api: tasksApi,
  navigate: (path) => {
    router.navigate(path);
  },
  toast: (text, tone) => {
    toasts.show(text, tone);
  },
  storage: pageStorage,
  openWindow: (url, name, features) => window.open(url, name, features),
  timers: browserTimers,
  now: () => Date.now(),
  organizationCode: () => {
    const code = session.organization?.code;
    return typeof code === "string" ? code : "";
  },
};

export interface ActionWindowState {
  readonly action: TaskAction;
  readonly justification: string;
  readonly error: string | null;
  /** Shown when the person came back from the signature window. */
  readonly notice: string | null;
}

export type PeopleWindowKind = "forward" | "opinion";

export interface OpinionFilters {
  readonly status?: string;
}

export class TaskScreen {
  taskId = $state("");
  detail = $state.raw<TaskDetail | null>(null);
  loading = $state(false);
  /** The first load failed: the error state with a retry. */
  loadError = $state<string | null>(null);
  /** The page banner. */
  banner = $state<string | null>(null);
  /** Replaced as a whole on every change. */
  data = $state.raw<FormValues>({});
  fieldErrors = $state.raw<readonly FieldError[]>([]);
  checklistErrors = $state.raw<Readonly<Record<string, string>>>({});
  checklistSaving = $state.raw<readonly string[]>([]);
  conflict = $state.raw<TaskConflict | null>(null);
  /** Shown after the first load of an open task with actions, for the life of the screen. */
  actionPanel = $state(false);
  executing = $state(false);
  actionWindow = $state.raw<ActionWindowState | null>(null);
  signature = $state.raw<SignatureWindow | null>(null);

  extractions = $state.raw<readonly Extraction[]>([]);
  extractionsLoaded = $state(false);
  extractionsLoading = $state(false);
  extractionsError = $state<string | null>(null);
  /** Extraction id → field id → the text the person typed. */
  edits = $state.raw<Readonly<Record<string, Readonly<Record<string, string>>>>>({});
  reviewMessage = $state<string | null>(null);
  confirmingReview = $state(false);

  readonly askedOfMe: PagedList<TaskOpinion, OpinionFilters>;
  answerDrafts = $state.raw<Readonly<Record<string, string>>>({});
  answerErrors = $state.raw<Readonly<Record<string, string>>>({});
  answering = $state<string | null>(null);

  peopleKind = $state<PeopleWindowKind | null>(null);
  people = $state.raw<readonly Option[]>([]);
  peopleLoading = $state(false);
  peopleError = $state<string | null>(null);
  personId = $state("");
  peopleMessage = $state("");
  peopleSubmitError = $state<string | null>(null);
  peopleSending = $state(false);

  /** "Alterar prazo" or "Recalcular prazo", while open. */
  deadlineWindow = $state.raw<DeadlineWindow | null>(null);

  readonly keeper: IdempotencyKeeper;
  readonly #env: TaskScreenEnv;
  /** Raised by every opening; answers for an older task are dropped. */
  #openSequence = 0;
  #loadSequence = 0;
  #extractionSequence = 0;
  #extractionCall: AbortController | null = null;
  #peopleSequence = 0;

  constructor(env: TaskScreenEnv = browserEnv) {
    this.#env = env;
    this.keeper = new IdempotencyKeeper(env.newKey);
    this.askedOfMe = new PagedList<TaskOpinion, OpinionFilters>({
      resource: "task-opinions",
      normalize: normalizeTaskOpinion,
      failureText: "Não foi possível carregar os pareceres.",
      silentForbidden: true,
      ...(env.opinionsRequest === undefined ? {} : { request: env.opinionsRequest }),
    });
  }

  get readOnly(): boolean {
    return this.detail === null || isReadOnlyStatus(this.detail.task.status);
  }

  get canAct(): boolean {
    return this.detail !== null && !this.readOnly;
  }

  /** While loading, after a failed load and while any value waits for review; pending until the first answer. */
  get reviewPending(): boolean {
    return (
      !this.extractionsLoaded ||
      this.extractionsLoading ||
      this.extractionsError !== null ||
      suggestedCount(this.extractions) > 0
    );
  }

  get suggestedCount(): number {
    return suggestedCount(this.extractions);
  }

  isBlocked(action: TaskAction): boolean {
    return isActionBlocked(action, this.detail?.checklist ?? []);
  }

  actionDisabled(action: TaskAction): boolean {
    return !this.canAct || this.reviewPending || this.executing || this.isBlocked(action);
  }

  get checkedCount(): number {
    return (this.detail?.checklist ?? []).filter((item) => item.checked).length;
  }

  /** Whom the completion card names and what it says; null when there is nothing to tell. */
  get completion(): { author: string; result: string; justification: string; at: string } | null {
    const conflict = this.conflict;
    const decision = this.detail?.decision ?? null;
    if (conflict === null && decision === null) return null;
    const result = conflict?.result || resultText(decision?.result);
    return {
      author: conflict?.completedByName || decision?.user.name || "—",
      result: result || "—",
      justification: decision?.justification ?? "",
      at: conflict?.completedAt || decision?.at || "",
    };
  }

  /** The data an action sends: without the fields the step hides or locks. */
  get sendData(): FormValues {
    return sendableData(this.data, this.detail?.form.rules ?? {});
  }

  /** Opening a task id: everything of the previous one is forgotten. */
  async open(taskId: string): Promise<void> {
    this.#openSequence += 1;
    this.#reset(taskId);
    if (taskId.trim() === "") return;
    await Promise.all([this.load(), this.loadExtractions(), this.askedOfMe.showPage(1)]);
  }

  /** The first load copies the task's data; later ones keep what the person typed. */
  async load(): Promise<void> {
    const sequence = ++this.#loadSequence;
    const opening = this.#openSequence;
    const first = this.detail === null;
    this.loading = true;
    if (first) this.loadError = null;
    let detail: TaskDetail;
    try {
      detail = await this.#env.api.loadTask(this.taskId);
    } catch (error) {
      if (sequence !== this.#loadSequence || opening !== this.#openSequence) return;
      this.loading = false;
      if (this.detail === null) {
        this.loadError = errorMessage(error, LOAD_FAILED);
      } else {
        this.banner = errorMessage(error, LOAD_FAILED);
      }
      return;
    }
    if (sequence !== this.#loadSequence || opening !== this.#openSequence) return;
    this.loading = false;
    this.loadError = null;
    if (this.detail === null) {
      this.data = { ...detail.form.data };
    }
    this.detail = detail;
    if (first && !isReadOnlyStatus(detail.task.status) && detail.actions.length > 0) {
      this.actionPanel = true;
    }
  }

  async toggleChecklistItem(item: ChecklistItem): Promise<void> {
    if (!this.canAct || this.checklistSaving.includes(item.id)) return;
    const opening = this.#openSequence;
    this.checklistSaving = [...this.checklistSaving, item.id];
    this.checklistErrors = withoutKey(this.checklistErrors, item.id);
    let failure: string | null = null;
    try {
      await this.#env.api.tickChecklistItem(this.taskId, item.id, !item.checked);
    } catch (error) {
      failure = errorMessage(error, CHECKLIST_FAILED);
    }
    if (opening !== this.#openSequence) return;
    this.checklistSaving = this.checklistSaving.filter((id) => id !== item.id);
    if (failure !== null) {
      this.checklistErrors = { ...this.checklistErrors, [item.id]: failure };
      return;
    }
    await this.load();
  }

  openActionWindow(action: TaskAction): void {
    if (this.actionDisabled(action)) return;
    this.keeper.finish();
    this.fieldErrors = [];
    this.banner = null;
    this.checklistErrors = {};
    this.conflict = null;
    this.actionWindow = { action, justification: "", error: null, notice: null };
  }

  setJustification(text: string): void {
    if (this.actionWindow !== null) this.actionWindow = { ...this.actionWindow, justification: text };
  }

  closeActionWindow(): void {
    if (!this.executing) this.actionWindow = null;
  }

  /** "Confirmar ação". */
  async confirmActionWindow(): Promise<void> {
    const window = this.actionWindow;
    if (window === null || this.executing) return;
    const { action, justification } = window;
    if (action.requireJustification && justification.trim() === "") {
      this.actionWindow = { ...window, error: JUSTIFICATION_MISSING };
      return;
    }
    if (action.requireSignature) {
      this.actionWindow = null;
      this.#openSignature(action, justification);
      return;
    }
    this.actionWindow = { ...window, error: null, notice: null };
    const done = await this.executeTaskAction(action, justification);
    const still = this.#windowNow();
    if (!done && still !== null) {
      // Someone else finished: the completion card on the page tells the rest.
      this.actionWindow = this.conflict !== null || this.readOnly ? null : { ...still, error: this.banner };
    }
  }

  /** Read through a call, so that the window's state after an await is not taken for the one before. */
  #windowNow(): ActionWindowState | null {
    return this.actionWindow;
  }

  /** Runs an action; true when the server took it (the person is then on the inbox). */
  async executeTaskAction(
    action: TaskAction,
    justification: string,
    signatureToken?: string,
  ): Promise<boolean> {
    const detail = this.detail;
    if (detail === null || !this.canAct || this.executing) return false;
    if (this.reviewPending) {
      this.banner = REVIEW_PENDING;
      return false;
    }
    if (action.id.trim() === "") {
      this.banner = ACTION_WITHOUT_ID;
      return false;
    }
    const data = this.sendData;
    const errors = [
      ...validateForm(detail.form.definition, this.data, detail.form.rules).errors,
      ...validateActionRules(action, data),
    ];
    if (errors.length > 0) {
      this.fieldErrors = errors;
      this.banner = CHECK_FIELDS;
      return false;
    }
    const unsigned: TaskActionBody = {
      actionId: action.id,
      data,
      justification,
      version: detail.task.version,
    };
    const attempt = this.keeper.begin(canonicalText(unsigned));
    const body: TaskActionBody = signatureToken === undefined ? unsigned : { ...unsigned, signatureToken };
    const opening = this.#openSequence;
    this.executing = true;
    this.fieldErrors = [];
    this.banner = null;
    this.checklistErrors = {};
    try {
      await this.#env.api.executeAction(this.taskId, body, attempt.key);
    } catch (error) {
      if (opening !== this.#openSequence) return false;
      this.executing = false;
      await this.#showActionFailure(error);
      return false;
    }
    if (opening !== this.#openSequence) return true;
    this.executing = false;
    this.keeper.finish();
    this.#env.toast("Tarefa executada", "success");
    this.#env.navigate(INBOX_PATH);
    return true;
  }

  async #showActionFailure(error: unknown): Promise<void> {
    const outcome = classifyTaskError(error);
    if (outcome.kind === "completed") {
      this.keeper.finish();
      this.conflict = outcome.conflict;
      this.banner = outcome.message;
      await this.load();
      return;
    }
    this.keeper.retry();
    this.checklistErrors = outcome.checklistErrors;
    this.fieldErrors = outcome.fieldErrors;
    this.banner =
      outcome.message === "" && outcome.fieldErrors.length > 0 ? CHECK_FIELDS : outcome.message || null;
  }

  #openSignature(action: TaskAction, justification: string): void {
    const detail = this.detail;
    if (detail === null) return;
    const flow = new SignatureWindow(
      action,
      justification,
      {
        taskId: this.taskId,
        definition: detail.form.definition,
        loadedData: detail.form.data,
        sendData: this.sendData,
        execute: (signed, text, token) => this.executeTaskAction(signed, text, token),
      },
      { ...this.#env, api: this.#env.api },
    );
    this.signature?.dispose();
    this.signature = flow;
    void flow.requestChallenge();
  }

  /** "Cancelar" or closing the signature window: back to the action window as it was. */
  cancelSignature(): void {
    const flow = this.signature;
    if (flow === null || !flow.closable) return;
    flow.dispose();
    this.signature = null;
    // A task someone else finished meanwhile has no action to go back to.
    if (!this.canAct) return;
    this.actionWindow = {
      action: flow.action,
      justification: flow.justification,
      error: null,
      notice: SIGNATURE_CANCELLED,
    };
  }

  async loadExtractions(): Promise<void> {
    const sequence = ++this.#extractionSequence;
    const opening = this.#openSequence;
    this.#extractionCall?.abort();
    const call = new AbortController();
    this.#extractionCall = call;
    this.extractionsLoading = true;
    this.extractionsError = null;
    let list: Extraction[];
    try {
      list = await this.#env.api.loadExtractions(this.taskId, call.signal);
    } catch (error) {
      if (sequence !== this.#extractionSequence || opening !== this.#openSequence) return;
      this.extractionsLoading = false;
      this.extractionsLoaded = true;
      // A task without a review, or one this person may not review, has nothing to wait for.
      if (error instanceof ApiError && (error.status === 403 || error.status === 404)) {
        this.extractions = [];
      } else {
        this.extractionsError = errorMessage(error, EXTRACTIONS_FAILED);
      }
      return;
    }
    if (sequence !== this.#extractionSequence || opening !== this.#openSequence) return;
    this.extractions = list;
    this.extractionsLoading = false;
    this.extractionsLoaded = true;
  }

  setEdit(extractionId: string, fieldId: string, text: string): void {
    this.edits = { ...this.edits, [extractionId]: { ...(this.edits[extractionId] ?? {}), [fieldId]: text } };
  }

  editOf(extractionId: string, fieldId: string): string | undefined {
    const edits = this.edits[extractionId];
    return edits !== undefined && Object.hasOwn(edits, fieldId) ? edits[fieldId] : undefined;
  }

  /** The form field type of an extracted value. */
  fieldTypeOf(fieldId: string): string {
    return this.detail?.form.definition.fields.find((field) => field.id === fieldId)?.type ?? "";
  }

  /** "Confirmar ou corrigir valores": extraction by extraction; a bad value or a refusal stops the rest. */
  async confirmReview(): Promise<void> {
    if (this.confirmingReview || this.readOnly) return;
    const opening = this.#openSequence;
    this.confirmingReview = true;
    this.reviewMessage = null;
    const confirmed: Record<string, unknown> = {};
    for (const extraction of this.extractions) {
      const values: { fieldId: string; value: unknown }[] = [];
      let problem: string | null = null;
      for (const value of extraction.values) {
        if (value.status !== "suggested") continue;
        const parsed = parseExtractedValue(
          value.value,
          this.editOf(extraction.id, value.fieldId),
          this.fieldTypeOf(value.fieldId),
        );
        if (!parsed.ok) {
          problem = extractedValueProblemText(parsed.problem, value.label || value.fieldId);
          break;
        }
        values.push({ fieldId: value.fieldId, value: parsed.value });
      }
      if (problem === null && values.length > 0) {
        try {
          await this.#env.api.confirmExtraction(extraction.id, values);
        } catch (error) {
          problem = errorMessage(error, CONFIRM_VALUES_FAILED);
        }
        if (opening !== this.#openSequence) return;
      }
      if (problem !== null) {
        this.reviewMessage = problem;
        break;
      }
      for (const { fieldId, value } of values) confirmed[fieldId] = value;
    }
    if (Object.keys(confirmed).length > 0) {
      this.data = { ...this.data, ...confirmed };
      this.edits = {};
    }
    this.confirmingReview = false;
    await Promise.all([this.load(), this.loadExtractions()]);
  }

  async answer(opinion: TaskOpinion): Promise<void> {
    if (this.answering !== null) return;
    const text = (this.answerDrafts[opinion.id] ?? "").trim();
    if (text === "") {
      this.answerErrors = { ...this.answerErrors, [opinion.id]: ANSWER_MISSING };
      return;
    }
    const opening = this.#openSequence;
    this.answering = opinion.id;
    this.answerErrors = withoutKey(this.answerErrors, opinion.id);
    try {
      await this.#env.api.answerOpinion(opinion.id, text);
    } catch (error) {
      if (opening !== this.#openSequence) return;
      this.answering = null;
      this.answerErrors = { ...this.answerErrors, [opinion.id]: errorMessage(error, ANSWER_FAILED) };
      return;
    }
    if (opening !== this.#openSequence) return;
    this.answering = null;
    this.answerDrafts = withoutKey(this.answerDrafts, opinion.id);
    await Promise.all([this.askedOfMe.reload(), this.load()]);
  }

  setAnswerDraft(opinionId: string, text: string): void {
    this.answerDrafts = { ...this.answerDrafts, [opinionId]: text };
  }

  async openPeopleWindow(kind: PeopleWindowKind): Promise<void> {
    if (!this.canAct) return;
    const sequence = ++this.#peopleSequence;
    this.peopleKind = kind;
    this.people = [];
    this.personId = "";
    this.peopleMessage = "";
    this.peopleSubmitError = null;
    this.peopleError = null;
    this.peopleLoading = true;
    let people: Option[];
    try {
      people = (await this.#env.api.loadPeople("")).filter((person) => person.id !== "");
    } catch {
      if (sequence !== this.#peopleSequence) return;
      this.peopleLoading = false;
      this.peopleError = PEOPLE_FAILED;
      return;
    }
    if (sequence !== this.#peopleSequence) return;
    this.peopleLoading = false;
    this.people = people;
    this.personId = people[0]?.id ?? "";
  }

  closePeopleWindow(): void {
    if (this.peopleSending) return;
    this.#peopleSequence += 1;
    this.peopleKind = null;
  }

  async submitPeopleWindow(): Promise<void> {
    const kind = this.peopleKind;
    if (kind === null || this.peopleSending) return;
    const personId = this.personId.trim();
    const message = this.peopleMessage.trim();
    if (personId === "") {
      this.peopleSubmitError = PERSON_MISSING;
      return;
    }
    if (message === "") {
      this.peopleSubmitError = MESSAGE_MISSING;
      return;
    }
    const opening = this.#openSequence;
    this.peopleSending = true;
    this.peopleSubmitError = null;
    try {
      if (kind === "forward") {
        await this.#env.api.forwardTask(this.taskId, personId, message);
      } else {
        await this.#env.api.askOpinion(this.taskId, personId, message);
      }
    } catch (error) {
      if (opening !== this.#openSequence) return;
      this.peopleSending = false;
      this.peopleSubmitError = errorMessage(error, kind === "forward" ? FORWARD_FAILED : OPINION_FAILED);
      return;
    }
    if (opening !== this.#openSequence) return;
    this.peopleSending = false;
    this.peopleKind = null;
    if (kind === "forward") {
      this.#env.toast("Tarefa encaminhada", "success");
      this.#env.navigate(INBOX_PATH);
      return;
    }
    this.#env.toast("Pedido de opinião enviado", "success");
    await this.load();
  }

  /** Opens a deadline dialog; the new due date is typed on the wall clock of the zone. */
  openDeadlineWindow(kind: DeadlineWindowKind, zone: string): void {
    const detail = this.detail;
    if (detail === null || this.deadlineWindow !== null) return;
    const opening = this.#openSequence;
    const env = this.#env;
    this.deadlineWindow = new DeadlineWindow(kind, { id: this.taskId, dueAt: detail.task.dueAt }, zone, {
      changeDeadline: (taskId, body, key) => env.api.changeDeadline(taskId, body, key),
      recalculateDeadline: (taskId, justification, key) =>
        env.api.recalculateDeadline(taskId, justification, key),
      version: () => this.detail?.task.version ?? 0,
      // A reload for a task the screen has left would show that task's answer on this one.
      reload: () => (opening === this.#openSequence ? this.load() : Promise.resolve()),
      toast: (text) => {
        env.toast(text, "success");
      },
      now: () => env.now(),
      ...(env.newKey === undefined ? {} : { newKey: env.newKey }),
    });
  }

  closeDeadlineWindow(): void {
    if (this.deadlineWindow?.sending !== true) this.deadlineWindow = null;
  }

  /** Sends the open deadline dialog; once the server took the change it closes and the task reloads. */
  async submitDeadlineWindow(): Promise<void> {
    const window = this.deadlineWindow;
    if (window === null) return;
    const opening = this.#openSequence;
    const done = await window.submit();
    if (!done || opening !== this.#openSequence) return;
    if (this.deadlineWindow === window) this.deadlineWindow = null;
    await this.load();
  }

  /** Leaving the screen: answers still on their way are dropped. */
  close(): void {
    this.#openSequence += 1;
    this.#extractionCall?.abort();
    this.#extractionCall = null;
    this.signature?.dispose();
    this.askedOfMe.close();
    this.keeper.finish();
  }

  #reset(taskId: string): void {
    this.#extractionCall?.abort();
    this.#extractionCall = null;
    this.signature?.dispose();
    this.keeper.finish();
    this.taskId = taskId;
    this.detail = null;
    this.loading = false;
    this.loadError = null;
    this.banner = null;
    this.data = {};
    this.fieldErrors = [];
    this.checklistErrors = {};
    this.checklistSaving = [];
    this.conflict = null;
    this.actionPanel = false;
    this.executing = false;
    this.actionWindow = null;
    this.signature = null;
    this.extractions = [];
    this.extractionsLoaded = false;
    this.extractionsLoading = false;
    this.extractionsError = null;
    this.edits = {};
    this.reviewMessage = null;
    this.confirmingReview = false;
    this.answerDrafts = {};
    this.answerErrors = {};
    this.answering = null;
    this.#peopleSequence += 1;
    this.peopleKind = null;
    this.peopleSending = false;
    this.deadlineWindow = null;
  }
}

function withoutKey<T>(record: Readonly<Record<string, T>>, key: string): Record<string, T> {
  return Object.fromEntries(Object.entries(record).filter(([name]) => name !== key));
}
