// The connectors screen: the list with its server and local filters, the cards' operations and last tests,
// the editor with its save sequence and operation management, deactivation and the test dialog.

import {
  type FilterValues,
  IdempotencyKeeper,
  PagedList,
  type RequestFunction,
  canonicalText,
  copyText,
  errorMessage,
  toasts,
} from "../../kit/logic";
import {
  CONNECTORS_RESOURCE,
  createConnector,
  createOperation,
  deactivateConnector,
  deleteCredential,
  deleteOperation,
  listExecutions,
  listOperations,
  operationsResource,
  putCredential,
  testOperation,
  updateConnector,
  updateOperation,
} from "./api";
import {
  CARD_OPERATIONS_MAX,
  type Connector,
  type ConnectorDraft,
  type ConnectorExecution,
  type ConnectorOperation,
  type CredentialDrafts,
  type EditorTab,
  type EnvironmentId,
  type FieldLine,
  type OperationDraft,
  connectorBody,
  connectorChecks,
  connectorDraft,
  connectorQuery,
  convertTestInputs,
  credentialChecks,
  credentialCopyText,
  credentialObject,
  credentialsToSend,
  emptyCredentials,
  filterLoaded,
  lastTestOf,
  localExecution,
  normalizeConnector,
  normalizeOperation,
  operationBody,
  operationChecks,
  operationDraft,
  saveFailure,
  savePlan,
  testFailure,
  verificationCandidates,
  withMethod,
} from "./model";

export const LOCAL_FILTER_NOTICE =
  "Busca e situação são aplicadas pelo servidor e iguais na lista e no paginador. Método e ambiente autenticado filtram somente os conectores carregados nesta página.";

export interface ScreenDeps {
  request?: RequestFunction;
  copy?: (text: string) => Promise<boolean>;
  /** Milliseconds for measuring a test run. */
  clock?: () => number;
  /** The current time in milliseconds, for local ids. */
  now?: () => number;
}

type OperationFilters = { readonly q?: string };

/** The connector editor: the drafts, operation management and the save. */
export class ConnectorEditor {
  open = $state(false);
  stored = $state.raw<Connector | null>(null);
  draft = $state<ConnectorDraft>(connectorDraft(null));
  credentials = $state<CredentialDrafts>(emptyCredentials());
  tab = $state<EditorTab>("request");
  operation = $state<OperationDraft>(operationDraft(null));
  operations = $state.raw<PagedList<ConnectorOperation, OperationFilters> | null>(null);
  search = $state("");
  selectedId = $state("");
  saving = $state(false);
  message = $state<string | null>(null);
  fieldLines = $state.raw<FieldLine[]>([]);
  copied = $state<Record<EnvironmentId, boolean>>({ homolog: false, production: false });
  copyNotice = $state<Record<EnvironmentId, string | null>>({ homolog: null, production: null });
  confirmingDelete = $state(false);
  deleting = $state(false);
  deleteError = $state<string | null>(null);

  /** Set by "Nova operação" or by opening for an operation; a changed field counts as well. */
  #chosen = $state(false);
  #baseline = $state(canonicalText(operationDraft(null)));
  #openedFor: string | null = null;

  readonly #screen: ConnectorsScreen;
  readonly #deps: ScreenDeps;
  readonly #connectorKeeper = new IdempotencyKeeper();
  readonly #operationKeeper = new IdempotencyKeeper();
  readonly #deleteKeeper = new IdempotencyKeeper();

  constructor(screen: ConnectorsScreen, deps: ScreenDeps) {
    this.#screen = screen;
    this.#deps = deps;
  }

  get editingOperation(): boolean {
    return this.#chosen || canonicalText(this.operation) !== this.#baseline;
  }

  get title(): string {
    return this.stored === null ? "Novo conector" : "Editar conector";
  }

  get verificationOptions(): ConnectorOperation[] {
    return verificationCandidates(this.operations?.items ?? [], this.operation.id);
  }

  /** The stored verification choice when it is not among the loaded operations. */
  get unlistedVerification(): string | null {
    const id = this.operation.verifyOperationId;
    if (id === "" || this.verificationOptions.some((operation) => operation.id === id)) return null;
    return id;
  }

  show(connector: Connector | null, operation: ConnectorOperation | null = null): void {
    this.operations?.close();
    this.stored = connector;
    this.draft = connectorDraft(connector);
    this.credentials = emptyCredentials();
    this.tab = "request";
    this.message = null;
    this.fieldLines = [];
    this.copied = { homolog: false, production: false };
    this.copyNotice = { homolog: null, production: null };
    this.search = "";
    this.selectedId = "";
    this.confirmingDelete = false;
    this.deleteError = null;
    this.#setOperation(operation === null ? null : operationDraft(operation), operation !== null);
    this.#openedFor = operation?.id ?? null;
    this.open = true;
    if (connector === null) {
      this.operations = null;
      return;
    }
    const request = this.#deps.request;
    this.operations = new PagedList<ConnectorOperation, OperationFilters>({
      resource: operationsResource(connector.id),
      normalize: normalizeOperation,
      failureText: "Não foi possível carregar as operações.",
      query: (filters) => {
        const q = filters.q?.trim() ?? "";
        return q === "" ? {} : { q };
      },
      silentForbidden: true,
      ...(request === undefined ? {} : { request }),
    });
    void this.#loadOperations(1);
  }

  close(): void {
    if (this.saving || this.deleting) return;
    this.open = false;
    this.credentials = emptyCredentials();
    this.operations?.close();
  }

  setSearch(text: string): void {
    this.search = text;
    const list = this.operations;
    if (list === null) return;
    list.filters = { q: text };
    void this.#loadOperations(1);
  }

  showOperationsPage(page: number): void {
    void this.#loadOperations(page);
  }

  /** "" is "Somente editar o conector". */
  selectOperation(id: string): void {
    const operation = this.operations?.items.find((item) => item.id === id);
    if (id === "" || operation === undefined) {
      this.selectedId = "";
      this.#setOperation(null, false);
      return;
    }
    this.selectedId = id;
    this.#setOperation(operationDraft(operation), true);
  }

  newOperation(): void {
    if (!this.draft.active || this.saving) return;
    this.selectedId = "";
    this.#setOperation(null, true);
    this.tab = "request";
  }

  chooseMethod(method: string): void {
    this.operation = withMethod(this.operation, method);
  }

  async copyCredential(environment: EnvironmentId): Promise<void> {
    const text = credentialCopyText(
      this.draft.environments[environment].authType,
      this.credentials[environment].values,
    );
    const done = text !== null && (await (this.#deps.copy ?? copyText)(text));
    this.copied[environment] = done;
    this.copyNotice[environment] = done
      ? "Credencial copiada."
      : "Não foi possível copiar. Selecione e copie o valor.";
  }

  askDeleteOperation(): void {
    if (this.selectedId === "") return;
    this.confirmingDelete = true;
    this.deleteError = null;
  }

  cancelDeleteOperation(): void {
    if (!this.deleting) this.confirmingDelete = false;
  }

  async confirmDeleteOperation(): Promise<void> {
    const connector = this.stored;
    const id = this.selectedId;
    if (connector === null || id === "" || this.deleting) return;
    this.deleting = true;
    this.deleteError = null;
    try {
      await deleteOperation(connector.id, id, this.#deleteKeeper, this.#deps.request);
      const list = this.operations;
      if (list !== null) list.items = list.items.filter((item) => item.id !== id);
      this.#screen.forgetOperation(connector.id, id);
      this.confirmingDelete = false;
      this.selectedId = "";
      this.#setOperation(null, false);
      void this.#loadOperations(1);
    } catch (error) {
      this.deleteError = errorMessage(error, "Não foi possível remover a operação.");
    } finally {
      this.deleting = false;
    }
  }

  async save(): Promise<void> {
    if (this.saving) return;
    const editing = this.editingOperation;
    const refusal =
      connectorChecks(this.draft) ??
      credentialChecks(this.stored, this.draft, this.credentials) ??
      (editing ? operationChecks(this.operation, this.draft.active) : null);
    if (refusal !== null) {
      this.message = refusal.message;
      this.fieldLines = [];
      this.tab = refusal.tab;
      return;
    }
    this.message = null;
    this.fieldLines = [];
    this.saving = true;
    const request = this.#deps.request;
    const draft = this.draft;
    const plan = savePlan(this.stored, draft, editing ? this.operation : null);
    const body = connectorBody(draft);
    let wrote = false;
    try {
      let saved: Connector;
      const stored = this.stored;
      if (plan.clearFirst && stored !== null) {
        for (const environment of plan.clear) {
          await deleteCredential(stored.id, environment, undefined, request);
          wrote = true;
        }
        saved = await updateConnector(stored.id, body, this.#connectorKeeper, request);
      } else {
        saved =
          stored === null
            ? await createConnector(body, this.#connectorKeeper, request)
            : await updateConnector(stored.id, body, this.#connectorKeeper, request);
        // A retry after a later failure writes this connector again instead of creating another.
        this.stored = saved;
        wrote = true;
        for (const environment of plan.clear) {
          await deleteCredential(saved.id, environment, undefined, request);
        }
      }
      for (const environment of plan.clear) {
        saved = withAuth(saved, environment, { hasSecret: false, mask: "" });
      }
      this.stored = saved;
      wrote = true;
      for (const environment of credentialsToSend(saved, draft, this.credentials)) {
        const type = draft.environments[environment].authType;
        const answer = await putCredential(
          saved.id,
          environment,
          credentialObject(type, this.credentials[environment].values),
          request,
        );
        saved = withAuth(saved, environment, answer);
        this.stored = saved;
        this.credentials[environment] = { replace: false, values: {} };
      }
      let savedOperation: ConnectorOperation | null = null;
      if (plan.operation !== null) {
        const late = operationChecks(this.operation, saved.active);
        if (late !== null) {
          this.message = late.message;
          this.tab = late.tab;
          return;
        }
        const operationBodyValue = operationBody(this.operation);
        const operationId = this.operation.id;
        savedOperation =
          operationId === null
            ? await createOperation(saved.id, operationBodyValue, this.#operationKeeper, request)
            : await updateOperation(
                saved.id,
                operationId,
                operationBodyValue,
                this.#operationKeeper,
                request,
              );
      }
      this.credentials = emptyCredentials();
      this.open = false;
      this.operations?.close();
      toasts.show(savedOperation === null ? "Conector salvo" : "Conector e operação salvos");
      this.#screen.afterSave(saved, savedOperation);
    } catch (error) {
      const failure = saveFailure(error);
      this.message = failure.message;
      this.fieldLines = failure.fields;
      if (wrote) void this.#screen.list.reloadQuietly();
    } finally {
      this.saving = false;
    }
  }

  #setOperation(draft: OperationDraft | null, chosen: boolean): void {
    const next = draft ?? operationDraft(null);
    this.operation = next;
    this.#baseline = canonicalText(next);
    this.#chosen = chosen;
  }

  async #loadOperations(page: number): Promise<void> {
    const list = this.operations;
    if (list === null) return;
    await list.showPage(page);
    const wanted = this.#openedFor;
    if (wanted !== null && list.page === 1 && list.items.some((item) => item.id === wanted)) {
      this.selectedId = wanted;
    }
    this.#openedFor = null;
  }
}

function withAuth(
  connector: Connector,
  environment: EnvironmentId,
  answer: { hasSecret: boolean; mask: string },
): Connector {
  const current = connector.environments[environment];
  return {
    ...connector,
    environments: {
      ...connector.environments,
      [environment]: { ...current, auth: { ...current.auth, ...answer } },
    },
  };
}

/** The test dialog of one operation. */
export class OperationTester {
  open = $state(false);
  connector = $state.raw<Connector | null>(null);
  operation = $state.raw<ConnectorOperation | null>(null);
  environment = $state<EnvironmentId>("homolog");
  texts = $state<Record<string, string>>({});
  running = $state(false);
  result = $state.raw<ConnectorExecution | null>(null);
  elapsedMs = $state<number | null>(null);
  failure = $state.raw<{ code: string | null; message: string } | null>(null);

  readonly #screen: ConnectorsScreen;
  readonly #deps: ScreenDeps;

  constructor(screen: ConnectorsScreen, deps: ScreenDeps) {
    this.#screen = screen;
    this.#deps = deps;
  }

  show(connector: Connector, operation: ConnectorOperation): void {
    if (this.running) return;
    this.connector = connector;
    this.operation = operation;
    this.environment = "homolog";
    this.texts = {};
    this.result = null;
    this.elapsedMs = null;
    this.failure = null;
    this.open = true;
  }

  close(): void {
    if (!this.running) this.open = false;
  }

  async run(): Promise<void> {
    const connector = this.connector;
    const operation = this.operation;
    if (this.running || connector === null || operation === null) return;
    const clock = this.#deps.clock ?? (() => performance.now());
    const started = clock();
    this.result = null;
    this.failure = null;
    this.elapsedMs = null;
    const converted = convertTestInputs(operation.inputs, this.texts);
    if (!converted.ok) {
      this.failure = { code: null, message: converted.message };
      return;
    }
    this.running = true;
    try {
      const result = await testOperation(
        operation.id,
        this.environment,
        converted.inputs,
        this.#deps.request,
      );
      this.elapsedMs = Math.round(clock() - started);
      this.result = result;
      const now = (this.#deps.now ?? Date.now)();
      this.#screen.recordTest(connector.id, localExecution(result, connector.id, operation.id, now));
    } catch (error) {
      this.elapsedMs = Math.round(clock() - started);
      this.failure = testFailure(error);
    } finally {
      this.running = false;
    }
  }
}

export class ConnectorsScreen {
  readonly list: PagedList<Connector, FilterValues>;
  readonly editor: ConnectorEditor;
  readonly tester: OperationTester;

  operationsByConnector = $state.raw<Readonly<Record<string, ConnectorOperation[]>>>({});
  history = $state.raw<ConnectorExecution[]>([]);
  localTests = $state.raw<Readonly<Record<string, ConnectorExecution>>>({});

  deactivating = $state.raw<Connector | null>(null);
  deactivateBusy = $state(false);

  readonly #deps: ScreenDeps;
  #enrichment: AbortController | null = null;
  readonly #deactivateKeeper = new IdempotencyKeeper();

  constructor(deps: ScreenDeps = {}) {
    this.#deps = deps;
    const request = deps.request;
    this.list = new PagedList<Connector, FilterValues>({
      resource: CONNECTORS_RESOURCE,
      normalize: normalizeConnector,
      failureText: "Não foi possível carregar os conectores.",
      query: connectorQuery,
      silentForbidden: true,
      ...(request === undefined ? {} : { request }),
    });
    this.editor = new ConnectorEditor(this, deps);
    this.tester = new OperationTester(this, deps);
  }

  /** The loaded page after the method and environment filters. */
  get visible(): Connector[] {
    const filters = this.list.filters;
    return filterLoaded(
      this.list.items,
      (id) => this.operationsOf(id),
      filters["method"] ?? "",
      filters["environment"] ?? "",
    );
  }

  operationsOf(connectorId: string): ConnectorOperation[] {
    return this.operationsByConnector[connectorId] ?? [];
  }

  lastTest(connectorId: string): ConnectorExecution | undefined {
    return lastTestOf(this.operationsOf(connectorId), this.history, this.localTests[connectorId]);
  }

  /**
   * Each card's first page of operations and the first page of the history, all at once. A newer call
   * aborts an older one, whose answers are then dropped; a failure leaves that part empty.
   */
  async enrich(connectors: readonly Connector[]): Promise<void> {
    this.#enrichment?.abort();
    if (connectors.length === 0) {
      this.#enrichment = null;
      return;
    }
    const controller = new AbortController();
    this.#enrichment = controller;
    const signal = controller.signal;
    const request = this.#deps.request;
    const current = (): boolean => this.#enrichment === controller;
    const operations = connectors.map(async (connector) => {
      let found: ConnectorOperation[] = [];
      try {
        found = await listOperations(connector.id, signal, request);
      } catch {
        // The card shows no operations.
      }
      if (current()) {
        this.operationsByConnector = { ...this.operationsByConnector, [connector.id]: found };
      }
    });
    const history = (async () => {
      let found: ConnectorExecution[] = [];
      try {
        found = await listExecutions(signal, request);
      } catch {
        // No last test from the history.
      }
      if (current()) this.history = found;
    })();
    await Promise.all([...operations, history]);
    if (current()) this.#enrichment = null;
  }

  openEditor(connector: Connector | null, operation: ConnectorOperation | null = null): void {
    this.editor.show(connector, operation);
  }

  openTest(connector: Connector, operation: ConnectorOperation): void {
    this.tester.show(connector, operation);
  }

  recordTest(connectorId: string, execution: ConnectorExecution): void {
    this.localTests = { ...this.localTests, [connectorId]: execution };
  }

  /** A saved operation goes first on its card, its older copy removed. */
  afterSave(connector: Connector, operation: ConnectorOperation | null): void {
    if (operation !== null) {
      const others = this.operationsOf(connector.id).filter((item) => item.id !== operation.id);
      this.operationsByConnector = {
        ...this.operationsByConnector,
        [connector.id]: [operation, ...others].slice(0, CARD_OPERATIONS_MAX),
      };
    }
    void this.list.reload();
  }

  forgetOperation(connectorId: string, operationId: string): void {
    const left = this.operationsOf(connectorId).filter((item) => item.id !== operationId);
    this.operationsByConnector = { ...this.operationsByConnector, [connectorId]: left };
    const local = this.localTests[connectorId];
    if (local?.operationId === operationId && left.length === 0) {
      const rest = { ...this.localTests };
      // eslint-disable-next-line @typescript-eslint/no-dynamic-delete -- the map is keyed by connector id
      delete rest[connectorId];
      this.localTests = rest;
    }
  }

  askDeactivation(connector: Connector): void {
    if (connector.active) this.deactivating = connector;
  }

  cancelDeactivation(): void {
    if (!this.deactivateBusy) this.deactivating = null;
  }

  async confirmDeactivation(): Promise<void> {
    const connector = this.deactivating;
    if (connector === null || this.deactivateBusy) return;
    this.deactivateBusy = true;
    try {
      await deactivateConnector(connector.id, this.#deactivateKeeper, this.#deps.request);
      this.deactivating = null;
      toasts.show("Conector desativado");
      void this.list.reload();
    } catch (error) {
      this.deactivating = null;
      toasts.show(errorMessage(error, "Não foi possível desativar o conector."), "danger");
    } finally {
      this.deactivateBusy = false;
    }
  }

  close(): void {
    this.list.close();
    this.#enrichment?.abort();
    this.#enrichment = null;
    this.editor.operations?.close();
  }
}
