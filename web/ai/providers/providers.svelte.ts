// The AI providers screen: the list with its filters and the two-provider notice, the editor with its
// credential and models, and the connection test of a saved provider.

import { apiRequest } from "../../core";
import {
  type FilterValues,
  IdempotencyKeeper,
  PagedList,
  type RequestFunction,
  errorMessage,
  normalizePaginator,
  toasts,
} from "../../kit/logic";
import { PROVIDERS_RESOURCE, countProviders, saveProvider, testProvider } from "./api";
import {
  type AiProvider,
  FIELDS_MESSAGE,
  ProviderCount,
  type ProviderDraft,
  type ProviderTestResult,
  TEST_FAILED,
  emptyModelDraft,
  normalizeAiProvider,
  providerBody,
  providerDraft,
  providerDraftErrors,
  providerQuery,
  providerSaveFailure,
  providerTestBody,
} from "./model";

/** A saved provider put first never makes the list longer than a page. */
const PAGE_SIZE = 12;

export class ProvidersScreen {
  readonly list: PagedList<AiProvider, FilterValues>;

  /** The organisation already has the providers it may have. */
  noticeShown = $state(false);

  dialogOpen = $state(false);
  editing = $state.raw<AiProvider | null>(null);
  draft = $state<ProviderDraft>(providerDraft(null));
  errors = $state.raw<Record<string, string>>({});
  message = $state<string | null>(null);
  saving = $state(false);

  testing = $state(false);
  testResult = $state.raw<ProviderTestResult | null>(null);
  testError = $state<string | null>(null);

  readonly #count = new ProviderCount();
  readonly #keeper = new IdempotencyKeeper();
  readonly #request: RequestFunction;
  #testSequence = 0;

  constructor(request: RequestFunction = apiRequest) {
    this.#request = request;
    this.list = new PagedList<AiProvider, FilterValues>({
      resource: PROVIDERS_RESOURCE,
      normalize: normalizeAiProvider,
      failureText: "Não foi possível carregar os provedores de IA. Tente novamente.",
      query: providerQuery,
      silentForbidden: true,
      request: (path, options) => this.#observe(path, options),
    });
  }

  /** Every list answer also tells how many providers there are. */
  async #observe(path: string, options: Parameters<RequestFunction>[1]): Promise<unknown> {
    const query = options.query ?? {};
    const listPath = `/${PROVIDERS_RESOURCE}`;
    if (path === listPath && this.#count.startLookup(query)) {
      void this.#lookUpCount();
    }
    const answer = await this.#request(path, options);
    if (path === listPath) {
      this.#count.pageSeen(query, Array.isArray(answer) ? answer.length : 0);
    } else if (path === `${listPath}/paginator`) {
      this.#count.paginatorSeen(query, normalizePaginator(answer).total);
    }
    this.noticeShown = this.#count.noticeShown;
    return answer;
  }

  async #lookUpCount(): Promise<void> {
    try {
      this.#count.paginatorSeen({}, await countProviders(this.#request));
    } catch {
      this.#count.lookupFailed();
    }
    this.noticeShown = this.#count.noticeShown;
  }

  openEditor(provider: AiProvider | null): void {
    this.editing = provider;
    this.draft = providerDraft(provider);
    this.errors = {};
    this.message = null;
    this.testResult = null;
    this.testError = null;
    this.testing = false;
    this.#testSequence += 1;
    this.dialogOpen = true;
  }

  closeEditor(): void {
    if (!this.saving) {
      this.dialogOpen = false;
      this.#testSequence += 1;
    }
  }

  /** Replacing the stored key starts, or stops, with nothing typed. */
  toggleSecretReplacement(): void {
    this.draft.replacingSecret = !this.draft.replacingSecret;
    this.draft.secret = "";
    this.errors = Object.fromEntries(Object.entries(this.errors).filter(([key]) => key !== "secret"));
  }

  addModel(): void {
    this.draft.models.push(emptyModelDraft());
  }

  removeModel(index: number): void {
    this.draft.models.splice(index, 1);
  }

  async submit(): Promise<void> {
    if (this.saving) return;
    const editing = this.editing;
    const errors = providerDraftErrors(this.draft, editing === null);
    this.errors = errors;
    if (Object.keys(errors).length > 0) {
      this.message = FIELDS_MESSAGE;
      return;
    }
    this.message = null;
    this.saving = true;
    try {
      const saved = await saveProvider(
        editing?.id ?? null,
        providerBody(this.draft),
        this.#keeper,
        this.#request,
      );
      this.dialogOpen = false;
      toasts.show(editing === null ? "Provedor de IA configurado" : "Provedor de IA atualizado");
      this.list.items = [saved, ...this.list.items.filter((item) => item.id !== saved.id)].slice(
        0,
        PAGE_SIZE,
      );
      void this.list.reloadQuietly();
    } catch (error) {
      const failure = providerSaveFailure(error);
      this.errors = failure.fields;
      this.message = failure.message;
    } finally {
      this.saving = false;
    }
  }

  /** Tests the stored credential with the first enabled model of the edited list. */
  async runTest(): Promise<void> {
    const editing = this.editing;
    if (this.testing || editing === null) return;
    const sequence = ++this.#testSequence;
    this.testing = true;
    this.testResult = null;
    this.testError = null;
    try {
      const result = await testProvider(editing.id, providerTestBody(this.draft.models), this.#request);
      if (sequence === this.#testSequence) this.testResult = result;
    } catch (error) {
      if (sequence === this.#testSequence) this.testError = errorMessage(error, TEST_FAILED) || TEST_FAILED;
    } finally {
      if (sequence === this.#testSequence) this.testing = false;
    }
  }
}
