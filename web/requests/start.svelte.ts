// The request start screen's state: which version, its start form, the data being filled, the send and the
// request it created. The page only draws this state and forwards clicks.

import { ACCESS_DENIED_PATH, ApiError, router } from "../core";
import { type FieldError, type FormValues, errorsFromServer } from "../forms";
import { IdempotencyKeeper, canonicalText, copyText, errorMessage, toasts } from "../kit/logic";
import * as requestsApi from "./api";
import type { OpenRequestBody } from "./api";
import {
  type RequestSummary,
  type StartForm,
  type VersionChoice,
  choiceNeeded,
  defaultVersion,
  hasFileInput,
  hasFilledValue,
  sendableData,
} from "./model";

export const CATALOG_PATH = "/catalogo";

export function requestPath(id: string): string {
  return `/solicitacoes/${encodeURIComponent(id)}`;
}

export const APP_LOAD_FAILED = "Não foi possível carregar o aplicativo.";
export const FORM_LOAD_FAILED = "Não foi possível carregar o formulário.";
export const SEND_FAILED = "Não foi possível enviar a solicitação. Verifique a conexão e tente de novo.";
export const DRAFT_FAILED = "Não foi possível preparar o envio de anexos.";

export type RequestStartApi = Pick<
  typeof requestsApi,
  "loadApplicationName" | "loadVersionChoice" | "loadStartForm" | "openRequest" | "createFileDraft"
>;

export interface RequestStartEnv {
  readonly api: RequestStartApi;
  navigate(path: string): void;
  copy(text: string): Promise<boolean>;
  toast(text: string, tone: "success" | "danger"): void;
  newKey?: () => string;
}

const browserEnv: RequestStartEnv = {
  api: requestsApi,
  navigate: (path) => {
    router.navigate(path);
  },
  copy: (text) => copyText(text),
  toast: (text, tone) => {
    toasts.show(text, tone);
  },
};

/** What the screen shows, first that applies. */
export type StartView =
  "loading" | "app-error" | "created" | "form-loading" | "form-error" | "form" | "choose" | "nothing";

const NO_CHOICE: VersionChoice = { selection: "default", versions: [] };

export class RequestStartScreen {
  appId = $state("");
  /** The name from the catalogue link, shown until (or unless) the application's own arrives. */
  nameHint = $state("");
  loadedName = $state("");
  choice = $state.raw<VersionChoice>(NO_CHOICE);
  versionId = $state("");
  startForm = $state.raw<StartForm | null>(null);
  /** Replaced as a whole on every change, never changed in place. */
  data = $state.raw<FormValues>({});
  fieldErrors = $state.raw<readonly FieldError[]>([]);
  appError = $state<string | null>(null);
  formError = $state<string | null>(null);
  sendError = $state<string | null>(null);
  created = $state.raw<RequestSummary | null>(null);
  /** The owner of files attached before the request exists; "" while there is none. */
  draftId = $state("");
  draftFailed = $state(false);

  loading = $state(false);
  formLoading = $state(false);
  sending = $state(false);
  chooserOpen = $state(false);
  chooserSelection = $state("");
  leaveDialogOpen = $state(false);
  leaving = $state(false);

  readonly keeper: IdempotencyKeeper;
  readonly #env: RequestStartEnv;
  /** Raised by every opening and form load, so an answer for an older one is dropped. */
  #openSequence = 0;
  #formSequence = 0;
  #draftVersion = "";
  #draftCall: Promise<void> | null = null;

  constructor(env: RequestStartEnv = browserEnv) {
    this.#env = env;
    this.keeper = new IdempotencyKeeper(env.newKey);
  }

  get name(): string {
    return this.loadedName || this.nameHint;
  }

  get needsChoice(): boolean {
    return choiceNeeded(this.choice);
  }

  /** The number of the version being filled, when known. */
  get versionNumber(): number | null {
    return this.choice.versions.find((version) => version.id === this.versionId)?.number ?? null;
  }

  get view(): StartView {
    if (this.loading) return "loading";
    if (this.appError !== null) return "app-error";
    if (this.created !== null) return "created";
    if (this.formLoading) return "form-loading";
    if (this.formError !== null) return "form-error";
    if (this.startForm !== null) return "form";
    return this.needsChoice ? "choose" : "nothing";
  }

  /** Unsent data that leaving would lose. */
  get filled(): boolean {
    return this.created === null && !this.leaving && hasFilledValue(this.data);
  }

  /** Opens the screen for an application: everything of a previous one is forgotten. */
  async open(appId: string, nameHint = ""): Promise<void> {
    const sequence = ++this.#openSequence;
    this.#formSequence += 1;
    this.#reset(appId, nameHint);
    if (appId.trim() === "") {
      return;
    }
    this.loading = true;
    let name = "";
    try {
      name = await this.#env.api.loadApplicationName(appId);
    } catch {
      // The header falls back to the catalogue's name.
    }
    if (sequence !== this.#openSequence) return;
    this.loadedName = name.trim();
    let choice: VersionChoice;
    try {
      choice = await this.#env.api.loadVersionChoice(appId);
    } catch (error) {
      if (sequence === this.#openSequence) {
        this.appError = errorMessage(error, APP_LOAD_FAILED);
        this.loading = false;
      }
      return;
    }
    if (sequence !== this.#openSequence) return;
    this.choice = choice;
    this.loading = false;
    if (choiceNeeded(choice)) {
      this.openChooser();
      return;
    }
    this.versionId = defaultVersion(choice)?.id ?? "";
    await this.loadForm();
  }

  /** The retry of a failed opening: the same address once more. */
  reopen(): Promise<void> {
    return this.open(this.appId, this.nameHint);
  }

  /** Loads the start form of the chosen version; the data filled so far belongs to the old one. */
  async loadForm(): Promise<void> {
    const sequence = ++this.#formSequence;
    this.data = {};
    this.fieldErrors = [];
    this.formError = null;
    this.sendError = null;
    this.startForm = null;
    const versionId = this.versionId;
    if (versionId === "") {
      return;
    }
    this.formLoading = true;
    let form: StartForm;
    try {
      form = await this.#env.api.loadStartForm(this.appId, versionId);
    } catch (error) {
      if (sequence !== this.#formSequence) return;
      this.formLoading = false;
      if (error instanceof ApiError && error.status === 403) {
        this.#env.navigate(ACCESS_DENIED_PATH);
        return;
      }
      this.formError = errorMessage(error, FORM_LOAD_FAILED);
      return;
    }
    if (sequence !== this.#formSequence) return;
    this.startForm = form;
    this.formLoading = false;
    if (hasFileInput(form.definition)) {
      await this.prepareDraft();
    }
  }

  /** One draft owner per form: its file fields set what the draft's files may be. */
  prepareDraft(): Promise<void> {
    const versionId = this.startForm?.versionId ?? "";
    if (this.draftId !== "" && this.#draftVersion === versionId) {
      return Promise.resolve();
    }
    if (this.#draftCall === null) {
      const call = this.#createDraft().finally(() => {
        if (this.#draftCall === call) this.#draftCall = null;
      });
      this.#draftCall = call;
    }
    return this.#draftCall;
  }

  async #createDraft(): Promise<void> {
    const sequence = this.#openSequence;
    const versionId = this.startForm?.versionId ?? "";
    this.draftFailed = false;
    this.draftId = "";
    let id: string;
    try {
      id = await this.#env.api.createFileDraft(versionId);
    } catch {
      id = "";
    }
    if (sequence !== this.#openSequence || this.created !== null) return;
    if ((this.startForm?.versionId ?? "") !== versionId) return;
    this.draftId = id;
    this.#draftVersion = id === "" ? "" : versionId;
    this.draftFailed = id === "";
  }

  openChooser(): void {
    const first = this.choice.versions[0];
    this.chooserSelection = first?.id ?? "";
    this.chooserOpen = true;
  }

  closeChooser(): void {
    if (!this.sending) {
      this.chooserOpen = false;
    }
  }

  /** Takes the picked version; the same one whose form is already open keeps what was filled. */
  async confirmChooser(): Promise<void> {
    const picked = this.chooserSelection;
    if (picked === "" || this.sending) {
      return;
    }
    this.chooserOpen = false;
    const sameForm = this.startForm !== null && this.startForm.versionId === picked;
    this.versionId = picked;
    if (!sameForm) {
      await this.loadForm();
    }
  }

  /** The body of the next send, without any field the start step hides or locks. */
  requestBody(): OpenRequestBody {
    const appId = this.appId.trim();
    const versionId = (this.startForm?.versionId ?? this.versionId).trim();
    const data = sendableData(this.data, this.startForm?.rules ?? {});
    return {
      appId,
      ...(versionId === "" ? {} : { versionId }),
      data,
      ...(this.draftId === "" ? {} : { draftId: this.draftId }),
    };
  }

  async send(): Promise<void> {
    if (this.sending) {
      return;
    }
    if (this.needsChoice && this.versionId === "") {
      this.openChooser();
      return;
    }
    const body = this.requestBody();
    const attempt = this.keeper.begin(canonicalText(body));
    this.sending = true;
    this.sendError = null;
    this.fieldErrors = [];
    const sequence = this.#openSequence;
    try {
      const created = await this.#env.api.openRequest(body, attempt.key);
      if (sequence !== this.#openSequence) return;
      this.keeper.finish();
      this.created = created;
      this.data = {};
      this.fieldErrors = [];
      this.draftId = "";
    } catch (error) {
      if (sequence !== this.#openSequence) return;
      this.keeper.retry();
      this.#showSendFailure(error);
    } finally {
      if (sequence === this.#openSequence) {
        this.sending = false;
      }
    }
  }

  async copyNumber(): Promise<void> {
    const number = this.created?.number ?? "";
    if (await this.#env.copy(number)) {
      this.#env.toast("Número copiado.", "success");
    } else {
      this.#env.toast("Não foi possível copiar o número.", "danger");
    }
  }

  viewRequest(): void {
    if (this.created !== null) {
      this.#env.navigate(requestPath(this.created.id));
    }
  }

  openAnother(): void {
    this.#env.navigate(CATALOG_PATH);
  }

  /** "Voltar ao catálogo": at once unless something would be lost. */
  backToCatalog(): void {
    if (this.filled) {
      this.leaveDialogOpen = true;
      return;
    }
    this.#env.navigate(CATALOG_PATH);
  }

  confirmLeave(): void {
    this.leaving = true;
    this.leaveDialogOpen = false;
    this.#env.navigate(CATALOG_PATH);
  }

  keepFilling(): void {
    this.leaveDialogOpen = false;
  }

  /** The window's `beforeunload`: the browser asks before unsent data is thrown away. */
  beforeUnload(event: Pick<BeforeUnloadEvent, "preventDefault" | "returnValue">): void {
    if (this.filled) {
      event.preventDefault();
      // eslint-disable-next-line @typescript-eslint/no-deprecated -- WebKit still asks only when a return value is set
      event.returnValue = true;
    }
  }

  /** Leaving the screen: answers still on their way are dropped. */
  close(): void {
    this.#openSequence += 1;
    this.#formSequence += 1;
    this.keeper.finish();
  }

  #showSendFailure(error: unknown): void {
    if (!(error instanceof ApiError)) {
      this.sendError = SEND_FAILED;
      return;
    }
    const fields = errorsFromServer(error);
    if (fields.length > 0) {
      this.fieldErrors = fields;
    } else {
      this.sendError = error.message;
    }
    if (error.code === "version_selection_required") {
      this.openChooser();
    }
  }

  #reset(appId: string, nameHint: string): void {
    this.keeper.finish();
    this.#draftCall = null;
    this.appId = appId;
    this.nameHint = nameHint.trim();
    this.loadedName = "";
    this.choice = NO_CHOICE;
    this.versionId = "";
    this.startForm = null;
    this.data = {};
    this.fieldErrors = [];
    this.appError = null;
    this.formError = null;
    this.sendError = null;
    this.created = null;
    this.draftId = "";
    this.draftFailed = false;
    this.loading = false;
    this.formLoading = false;
    this.sending = false;
    this.chooserOpen = false;
    this.chooserSelection = "";
    this.leaveDialogOpen = false;
    this.leaving = false;
  }
}
