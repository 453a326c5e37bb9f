// The "Configuração do serviço" section of a service step: picking the connector and its operation from the
// server, binding the operation's inputs and outputs to form fields, and the step's own time limit. Every edit
// is one `updateElementConfig` call, so one undo step; a binding that fails its check writes nothing.

import { SvelteMap, SvelteSet } from "svelte/reactivity";
import { ApiError, apiRequest } from "../../core";
import { normalizeOperation } from "../../integrations";
import type { FormField } from "../../forms";
import {
  Debouncer,
  ListWithPaginatorLoader,
  browserTimers,
  type Option,
  type PaginatorRecord,
  type RequestFunction,
  type Timers,
} from "../../kit/logic";
import {
  connectorPatch,
  operationPatch,
  readServiceTask,
  serviceInputPatch,
  serviceOutputPatch,
  serviceResultFieldPatch,
  serviceTimeoutPatch,
  type ConfigPatch,
  type ElementConfig,
  type ServiceTaskConfig,
} from "../model";
import type { ResponsibleStore } from "./responsible.svelte";
import {
  CONNECTORS_FAILED,
  JSONLOGIC_EMPTY,
  JSONLOGIC_INVALID,
  NOT_SAVED,
  OPERATIONS_FAILED,
  connectorLabel,
  duplicateDestinationProblem,
  fieldOptionLabel,
  IDENTIFIER_OPTION,
  JSONLOGIC_OPTION,
  NO_SOURCE,
  inputSourceProblem,
  integrationFailure,
  normalizeConnectorOptions,
  operationLabel,
  outputDestinationProblem,
  parseRuleSource,
  resultFieldProblem,
  withStored,
  type ConnectorOption,
  type ConnectorOperation,
  type OperationInput,
  type OperationOutput,
} from "./service";

export const CONNECTOR_SEARCH_DELAY_MS = 200;

export type LoadStatus = "idle" | "loading" | "ready" | "error" | "forbidden";

/** How an input's source is chosen: nothing, a listed field, a typed field id, or a rule. */
export type SourceMode = "none" | "field" | "identifier" | "rule";

/** Picker ids; form fields are prefixed so that no field id can pass for a mode. */
export const SOURCE_IDENTIFIER = "mode:identifier";
export const SOURCE_RULE = "mode:rule";
const FIELD_PREFIX = "field:";

export function fieldChoiceId(fieldId: string): string {
  return `${FIELD_PREFIX}${fieldId}`;
}

export interface ServiceDeps {
  readonly request?: RequestFunction;
  readonly timers?: Timers;
  /** The version's form fields; null while they load or when they could not be loaded. */
  readonly fields: () => readonly FormField[] | null;
}

/** Typed text for one input, valid while the stored binding is the one it was typed against. */
interface InputDraft {
  readonly mode: SourceMode;
  readonly text: string;
  readonly message: string;
  readonly basis: string;
}

/** A refused choice: shown with its message until the stored value changes. */
interface Refusal {
  readonly choice: string;
  readonly message: string;
  readonly basis: string;
}

function bindingBasis(source: unknown): string {
  return JSON.stringify(source ?? null);
}

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

export class ServiceSection {
  readonly elementId: string;
  readonly #store: ResponsibleStore;
  readonly #request: RequestFunction;
  readonly #fields: () => readonly FormField[] | null;
  readonly #connectorDebounce: Debouncer;
  readonly #operationDebounce: Debouncer;
  #operations: ListWithPaginatorLoader<ConnectorOperation> | null = null;

  // -- Connectors --
  connectorQuery = $state.raw("");
  connectors = $state.raw<readonly ConnectorOption[]>([]);
  connectorStatus = $state.raw<LoadStatus>("idle");
  connectorError = $state.raw("");
  #connectorController: AbortController | null = null;

  // -- Operations of the chosen connector --
  operationQuery = $state.raw("");
  operationPage = $state.raw(1);
  operationList = $state.raw<readonly ConnectorOperation[]>([]);
  paginator = $state.raw<PaginatorRecord | null>(null);
  operationStatus = $state.raw<LoadStatus>("idle");
  operationError = $state.raw("");
  paginatorFailed = $state.raw(false);
  /** The connector the loaded page belongs to. */
  #operationsOf = $state.raw("");

  /** Operations seen on a page or fetched by id, keyed by connector and operation; null: not found. */
  readonly #known = new SvelteMap<string, ConnectorOperation | null>();
  readonly #fetching = new SvelteSet<string>();
  readonly #fetchFailed = new SvelteSet<string>();

  #drafts = $state.raw<Readonly<Record<string, InputDraft>>>({});
  #outputRefusals = $state.raw<Readonly<Record<string, Refusal>>>({});
  #resultRefusal = $state.raw<Refusal | null>(null);

  constructor(store: ResponsibleStore, elementId: string, deps: ServiceDeps) {
    this.#store = store;
    this.elementId = elementId;
    this.#request = deps.request ?? apiRequest;
    this.#fields = deps.fields;
    const timers = deps.timers ?? browserTimers;
    this.#connectorDebounce = new Debouncer(CONNECTOR_SEARCH_DELAY_MS, timers);
    this.#operationDebounce = new Debouncer(CONNECTOR_SEARCH_DELAY_MS, timers);
  }

  get #config(): ElementConfig | undefined {
    return this.#store.elementById(this.elementId)?.config;
  }

  readonly service: ServiceTaskConfig = $derived(readServiceTask(this.#config));

  get fields(): readonly FormField[] | null {
    return this.#fields();
  }

  #write(patch: ConfigPatch): boolean {
    return this.#store.updateElementConfig(this.elementId, patch);
  }

  /** First loads: the connector list and, with a stored connector, its operations. */
  start(): void {
    void this.loadConnectors();
    if (this.service.connectorId !== undefined) {
      void this.loadOperations();
    }
  }

  /** Leaving: nothing in flight may deliver any more. */
  stop(): void {
    this.#connectorDebounce.cancel();
    this.#operationDebounce.cancel();
    this.#connectorController?.abort();
    this.#connectorController = null;
    this.#operations?.cancel();
  }

  // ---- Connectors ----

  get connectorChoices(): Option[] {
    const listed = this.connectors.map((option) => ({ id: option.id, name: connectorLabel(option) }));
    return withStored(listed, this.service.connectorId, "Selecionado");
  }

  /** The typed search; the list follows once typing has paused. */
  searchConnectors(text: string): void {
    this.connectorQuery = text;
    this.#connectorDebounce.schedule(() => {
      void this.loadConnectors();
    });
  }

  /** Fetches the connectors for the current search; a newer call cancels and outlives an older one. */
  async loadConnectors(): Promise<void> {
    this.#connectorController?.abort();
    const controller = new AbortController();
    this.#connectorController = controller;
    this.connectorStatus = "loading";
    this.connectorError = "";
    try {
      const answer = await this.#request("/connectors/options", {
        query: { q: this.connectorQuery.trim() },
        signal: controller.signal,
        silentForbidden: true,
      });
      if (this.#connectorController !== controller) return;
      this.connectors = Object.freeze(normalizeConnectorOptions(answer));
      this.connectorStatus = "ready";
    } catch (error) {
      if (this.#connectorController !== controller || isAbort(error)) return;
      const failure = integrationFailure(error, CONNECTORS_FAILED);
      this.connectors = [];
      this.connectorStatus = failure.forbidden ? "forbidden" : "error";
      this.connectorError = failure.message;
    } finally {
      if (this.#connectorController === controller) this.#connectorController = null;
    }
  }

  /** Another connector empties the operation and every binding in the same write. */
  chooseConnector(id: string): boolean {
    const changed = this.#write(connectorPatch(this.#config, id === "" ? undefined : id));
    if (changed) {
      this.#forgetDrafts();
      this.#operationDebounce.cancel();
      this.operationQuery = "";
      this.operationPage = 1;
      this.operationList = [];
      this.paginator = null;
      if (id === "") {
        this.#operations?.cancel();
        this.#operations = null;
        this.operationStatus = "idle";
      } else {
        void this.loadOperations();
      }
    }
    return changed;
  }

  // ---- Operations ----

  get operationChoices(): Option[] {
    const page = this.#operationsOf === this.service.connectorId ? this.operationList : [];
    const listed = page.map((operation) => ({ id: operation.id, name: operationLabel(operation) }));
    return withStored(listed, this.service.operationId, "Selecionada");
  }

  /** After an undo or redo: the page follows the stored connector and the contract the stored operation. */
  syncOperations(): void {
    const connectorId = this.service.connectorId;
    if (connectorId !== undefined && (this.#operations === null || this.#operationsOf !== connectorId)) {
      this.operationPage = 1;
      this.operationList = [];
      this.paginator = null;
      void this.loadOperations();
      return;
    }
    void this.ensureOperation();
  }

  searchOperations(text: string): void {
    this.operationQuery = text;
    this.#operationDebounce.schedule(() => {
      this.operationPage = 1;
      void this.loadOperations();
    });
  }

  goToPage(page: number): void {
    this.operationPage = page;
    void this.loadOperations();
  }

  /** The page of operations of the stored connector for the current search; an older page never lands. */
  async loadOperations(): Promise<void> {
    const connectorId = this.service.connectorId;
    if (connectorId === undefined) return;
    this.operationStatus = "loading";
    this.operationError = "";
    this.paginatorFailed = false;
    await this.#loaderFor(connectorId).load(this.operationPage, { q: this.operationQuery.trim() });
  }

  /** One loader per connector, since the connector is part of the path; the previous one is cancelled. */
  #loaderFor(connectorId: string): ListWithPaginatorLoader<ConnectorOperation> {
    if (this.#operations !== null && this.#operationsOf === connectorId) {
      return this.#operations;
    }
    this.#operations?.cancel();
    this.#operationsOf = connectorId;
    const loader = new ListWithPaginatorLoader<ConnectorOperation>({
      resource: `connectors/${encodeURIComponent(connectorId)}/operations`,
      normalize: normalizeOperation,
      silentForbidden: true,
      request: this.#request,
      onList: (items) => {
        this.#takePage(connectorId, items);
      },
      onPaginator: (record) => {
        this.paginator = record;
        this.paginatorFailed = false;
      },
      onListError: (error) => {
        const failure = integrationFailure(error, OPERATIONS_FAILED);
        this.operationList = [];
        this.operationStatus = failure.forbidden ? "forbidden" : "error";
        this.operationError = failure.message;
        void this.ensureOperation();
      },
      onPaginatorError: () => {
        this.paginatorFailed = true;
      },
    });
    this.#operations = loader;
    return loader;
  }

  #takePage(connectorId: string, items: readonly ConnectorOperation[]): void {
    this.operationList = Object.freeze([...items]);
    this.operationStatus = "ready";
    for (const item of items) {
      this.#known.set(operationKey(connectorId, item.id), item);
    }
    void this.ensureOperation();
  }

  /** The stored operation's contract, from a loaded page or fetched on its own; null when unknown. */
  get operation(): ConnectorOperation | null {
    const key = this.#storedKey;
    return key === null ? null : (this.#known.get(key) ?? null);
  }

  /** The stored operation is being fetched by id. */
  get contractLoading(): boolean {
    const key = this.#storedKey;
    return key !== null && this.#fetching.has(key);
  }

  /** The server has no such operation, or it could not be fetched. */
  get contractMissing(): boolean {
    const key = this.#storedKey;
    return (
      key !== null && ((this.#known.has(key) && this.#known.get(key) === null) || this.#fetchFailed.has(key))
    );
  }

  get #storedKey(): string | null {
    const { connectorId, operationId } = this.service;
    return connectorId === undefined || operationId === undefined
      ? null
      : operationKey(connectorId, operationId);
  }

  /** Fetches the stored operation by id when no loaded page has shown it. */
  async ensureOperation(): Promise<void> {
    const { connectorId, operationId } = this.service;
    const key = this.#storedKey;
    if (connectorId === undefined || operationId === undefined || key === null) return;
    if (this.#known.has(key) || this.#fetching.has(key) || this.#fetchFailed.has(key)) return;
    // The page is looked at first; only an operation it lacks is fetched on its own.
    if (this.operationStatus === "loading" && this.#operationsOf === connectorId) return;
    this.#fetching.add(key);
    try {
      const answer = await this.#request(
        `/connectors/${encodeURIComponent(connectorId)}/operations/${encodeURIComponent(operationId)}`,
        { silentForbidden: true },
      );
      this.#known.set(key, normalizeOperation(answer));
    } catch (error) {
      if (error instanceof ApiError && error.status === 404) {
        this.#known.set(key, null);
      } else {
        this.#fetchFailed.add(key);
      }
    } finally {
      this.#fetching.delete(key);
    }
  }

  /** Another operation empties every binding. */
  chooseOperation(id: string): boolean {
    const changed = this.#write(operationPatch(this.#config, id === "" ? undefined : id));
    if (changed) {
      this.#forgetDrafts();
      void this.ensureOperation();
    }
    return changed;
  }

  #forgetDrafts(): void {
    this.#drafts = {};
    this.#outputRefusals = {};
    this.#resultRefusal = null;
  }

  // ---- Inputs ----

  get sourceChoices(): Option[] {
    return [
      { id: "", name: NO_SOURCE },
      ...(this.fields ?? []).map((field) => ({ id: fieldChoiceId(field.id), name: fieldOptionLabel(field) })),
      { id: SOURCE_IDENTIFIER, name: IDENTIFIER_OPTION },
      { id: SOURCE_RULE, name: JSONLOGIC_OPTION },
    ];
  }

  #stored(input: string): string | Record<string, unknown> | undefined {
    const mapping = this.service.inputMapping;
    return Object.hasOwn(mapping, input) ? mapping[input] : undefined;
  }

  #draft(input: string): InputDraft | null {
    const draft = Object.hasOwn(this.#drafts, input) ? this.#drafts[input] : undefined;
    return draft !== undefined && draft.basis === bindingBasis(this.#stored(input)) ? draft : null;
  }

  #setDraft(input: string, draft: Omit<InputDraft, "basis">): void {
    const drafts = { ...this.#drafts };
    Object.defineProperty(drafts, input, {
      value: { ...draft, basis: bindingBasis(this.#stored(input)) },
      enumerable: true,
      writable: true,
      configurable: true,
    });
    this.#drafts = drafts;
  }

  /** The mode the stored binding reads as, unless the user picked another one since. */
  sourceMode(input: string): SourceMode {
    const draft = this.#draft(input);
    if (draft !== null) return draft.mode;
    const stored = this.#stored(input);
    if (stored === undefined) return "none";
    if (typeof stored !== "string") return "rule";
    return (this.fields ?? []).some((field) => field.id === stored) ? "field" : "identifier";
  }

  sourceChoice(input: string): string {
    switch (this.sourceMode(input)) {
      case "none":
        return "";
      case "identifier":
        return SOURCE_IDENTIFIER;
      case "rule":
        return SOURCE_RULE;
      case "field": {
        const draft = this.#draft(input);
        if (draft !== null) return fieldChoiceId(draft.text);
        const stored = this.#stored(input);
        return typeof stored === "string" ? fieldChoiceId(stored) : "";
      }
    }
  }

  /** The text of the identifier or rule editor. */
  sourceText(input: string): string {
    const draft = this.#draft(input);
    if (draft !== null) return draft.text;
    const stored = this.#stored(input);
    if (stored === undefined) return "";
    return typeof stored === "string" ? stored : JSON.stringify(stored, null, 2);
  }

  /** What the last edit of this input was refused for, or the rule editor's complaint. */
  sourceMessage(input: string): string {
    return this.#draft(input)?.message ?? "";
  }

  /** The check of the binding as stored (a field removed from the form, for instance). */
  storedProblem(input: OperationInput): string {
    const stored = this.#stored(input.name);
    return stored === undefined ? "" : inputSourceProblem(input, stored, this.fields);
  }

  /** Checks a binding and writes it only when it passes. */
  #bind(
    input: OperationInput,
    source: string | Record<string, unknown> | undefined,
    mode: SourceMode,
    text: string,
  ): boolean {
    const problem = inputSourceProblem(input, source, this.fields);
    if (problem !== "") {
      this.#setDraft(input.name, { mode, text, message: `${problem}${NOT_SAVED}` });
      return false;
    }
    const changed = this.#write(serviceInputPatch(this.#config, input.name, source));
    this.#setDraft(input.name, { mode, text, message: "" });
    return changed;
  }

  chooseSource(input: OperationInput, choice: string): boolean {
    if (choice === "") {
      return this.#bind(input, undefined, "none", "");
    }
    if (choice.startsWith(FIELD_PREFIX)) {
      const id = choice.slice(FIELD_PREFIX.length);
      return this.#bind(input, id, "field", id);
    }
    const stored = this.#stored(input.name);
    if (choice === SOURCE_IDENTIFIER) {
      this.#setDraft(input.name, {
        mode: "identifier",
        text: typeof stored === "string" ? stored : "",
        message: "",
      });
      return false;
    }
    if (choice === SOURCE_RULE) {
      const text = stored !== undefined && typeof stored !== "string" ? JSON.stringify(stored, null, 2) : "";
      this.#setDraft(input.name, { mode: "rule", text, message: text === "" ? JSONLOGIC_EMPTY : "" });
    }
    return false;
  }

  typeIdentifier(input: OperationInput, text: string): boolean {
    const trimmed = text.trim();
    return this.#bind(input, trimmed === "" ? undefined : trimmed, "identifier", text);
  }

  typeRule(input: OperationInput, text: string): boolean {
    const rule = parseRuleSource(text);
    if (rule === null) {
      this.#setDraft(input.name, { mode: "rule", text, message: JSONLOGIC_INVALID });
      return false;
    }
    return this.#bind(input, rule, "rule", text);
  }

  get missingRequiredInputs(): string[] {
    const operation = this.operation;
    if (operation === null) return [];
    return operation.inputs
      .filter((input) => input.required && this.#stored(input.name) === undefined)
      .map((input) => input.name);
  }

  // ---- Outputs ----

  get destinationChoices(): Option[] {
    return (this.fields ?? []).map((field) => ({ id: field.id, name: fieldOptionLabel(field) }));
  }

  /** The field that receives this output, or "". */
  destinationOf(output: string): string {
    return Object.entries(this.service.outputMapping).find(([, name]) => name === output)?.[0] ?? "";
  }

  /** The destination choices for this output, keeping a stored field the form lacks. */
  destinationChoicesFor(output: string): Option[] {
    const stored = this.destinationOf(output);
    const listed = this.destinationChoices;
    return stored === "" || listed.some((option) => option.id === stored)
      ? listed
      : [...listed, { id: stored, name: stored }];
  }

  #mappingBasis(): string {
    return JSON.stringify(this.service.outputMapping);
  }

  outputMessage(output: OperationOutput): string {
    const refusal = this.#outputRefusal(output.name);
    if (refusal !== null) return refusal.message;
    return outputDestinationProblem(output, this.destinationOf(output.name), this.fields);
  }

  #outputRefusal(output: string): Refusal | null {
    const refusal = Object.hasOwn(this.#outputRefusals, output) ? this.#outputRefusals[output] : undefined;
    return refusal !== undefined && refusal.basis === this.#mappingBasis() ? refusal : null;
  }

  /** The picker's value: a refused choice while its message shows, else the stored destination. */
  destinationChoice(output: string): string {
    return this.#outputRefusal(output)?.choice ?? this.destinationOf(output);
  }

  #refuseOutput(output: string, choice: string, message: string): void {
    const refusals = { ...this.#outputRefusals };
    Object.defineProperty(refusals, output, {
      value: { choice, message, basis: this.#mappingBasis() },
      enumerable: true,
      writable: true,
      configurable: true,
    });
    this.#outputRefusals = refusals;
  }

  chooseDestination(output: OperationOutput, field: string): boolean {
    const duplicate = duplicateDestinationProblem(this.service.outputMapping, output.name, field);
    const problem = duplicate !== "" ? duplicate : outputDestinationProblem(output, field, this.fields);
    if (problem !== "") {
      this.#refuseOutput(output.name, field, duplicate !== "" ? duplicate : `${problem}${NOT_SAVED}`);
      return false;
    }
    this.#outputRefusals = Object.fromEntries(
      Object.entries(this.#outputRefusals).filter(([name]) => name !== output.name),
    );
    return this.#write(serviceOutputPatch(this.#config, output.name, field === "" ? undefined : field));
  }

  get missingRequiredOutputs(): string[] {
    const operation = this.operation;
    if (operation === null) return [];
    return operation.outputs
      .filter((output) => output.required && this.destinationOf(output.name) === "")
      .map((output) => output.name);
  }

  // ---- Result field and time limit ----

  get resultChoices(): Option[] {
    const stored = this.service.resultField;
    const listed = this.destinationChoices;
    return stored === undefined || listed.some((option) => option.id === stored)
      ? listed
      : [...listed, { id: stored, name: stored }];
  }

  get #currentResultRefusal(): Refusal | null {
    const refusal = this.#resultRefusal;
    return refusal !== null && refusal.basis === bindingBasis(this.service.resultField) ? refusal : null;
  }

  get resultChoice(): string {
    return this.#currentResultRefusal?.choice ?? this.service.resultField ?? "";
  }

  get resultMessage(): string {
    const refusal = this.#currentResultRefusal;
    if (refusal !== null) return refusal.message;
    return resultFieldProblem(this.service.resultField ?? "", this.operation, this.fields);
  }

  chooseResultField(field: string): boolean {
    const problem = resultFieldProblem(field, this.operation, this.fields);
    if (problem !== "") {
      this.#resultRefusal = {
        choice: field,
        message: `${problem}${NOT_SAVED}`,
        basis: bindingBasis(this.service.resultField),
      };
      return false;
    }
    this.#resultRefusal = null;
    return this.#write(serviceResultFieldPatch(field === "" ? undefined : field));
  }

  /** A positive whole number of milliseconds; anything else removes the limit. */
  setTimeoutMs(value: number | null): boolean {
    return this.#write(serviceTimeoutPatch(value ?? undefined));
  }
}

function operationKey(connectorId: string, operationId: string): string {
  return JSON.stringify([connectorId, operationId]);
}
