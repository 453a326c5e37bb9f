// The API credentials screen: the list with its filters, the creation dialog that turns into the one-time
// secret view, the read-only details and the revocation after a confirmation.

import { type FilterValues, PagedList, type RequestFunction, copyText, toasts } from "../../kit/logic";
import { API_CREDENTIALS_RESOURCE, createApiCredential, revokeApiCredential } from "./api";
import {
  type ApiCredential,
  type ApiScope,
  type CredentialDraft,
  afterCreation,
  creationBody,
  creationFailure,
  credentialQuery,
  draftErrors,
  emptyDraft,
  filtersAfterRevocation,
  normalizeApiCredential,
  revocationFailure,
} from "./model";

export type CreationStep = "closed" | "form" | "secret";

export const COPY_FAILED = "Não foi possível copiar automaticamente. Selecione e copie o segredo.";

export class ApiCredentialsScreen {
  readonly list: PagedList<ApiCredential, FilterValues>;

  step = $state<CreationStep>("closed");
  draft = $state<CredentialDraft>(emptyDraft());
  errors = $state.raw<Record<string, string>>({});
  message = $state<string | null>(null);
  saving = $state(false);
  /** The one copy of the new secret on the page; dropped when the dialog closes. */
  secret = $state<string | null>(null);
  copied = $state(false);
  copyFailed = $state(false);

  details = $state.raw<ApiCredential | null>(null);
  revoking = $state.raw<ApiCredential | null>(null);
  revokeBusy = $state(false);
  revokeError = $state<string | null>(null);

  readonly #request: RequestFunction | undefined;
  readonly #copy: (text: string) => Promise<boolean>;
  readonly #now: () => Date;

  constructor(
    request?: RequestFunction,
    copy: (text: string) => Promise<boolean> = (text) => copyText(text),
    // eslint-disable-next-line svelte/prefer-svelte-reactivity -- the time of a check, not state a view reads
    now: () => Date = () => new Date(),
  ) {
    this.#request = request;
    this.#copy = copy;
    this.#now = now;
    this.list = new PagedList<ApiCredential, FilterValues>({
      resource: API_CREDENTIALS_RESOURCE,
      normalize: normalizeApiCredential,
      failureText: "Não foi possível carregar as credenciais. Tente novamente.",
      query: credentialQuery,
      silentForbidden: true,
      ...(request === undefined ? {} : { request }),
    });
  }

  openCreation(): void {
    this.draft = emptyDraft();
    this.errors = {};
    this.message = null;
    this.#forgetSecret();
    this.step = "form";
  }

  /** Cancelling the form; refused while the call runs or the secret is shown. */
  dismissCreation(): void {
    if (this.step === "form" && !this.saving) {
      this.step = "closed";
    }
  }

  /** "Já guardei o segredo": the dialog closes and the secret is gone from the page. */
  acknowledgeSecret(): void {
    this.#forgetSecret();
    this.step = "closed";
    this.draft = emptyDraft();
  }

  toggleScope(scope: ApiScope, on: boolean): void {
    const others = this.draft.scopes.filter((item) => item !== scope);
    this.draft.scopes = on ? [...others, scope] : others;
  }

  async submit(): Promise<void> {
    if (this.saving || this.step !== "form") {
      return;
    }
    const errors = draftErrors(this.draft, this.#now());
    this.errors = errors;
    if (Object.keys(errors).length > 0) {
      this.message = null;
      return;
    }
    this.message = null;
    this.saving = true;
    try {
      const created = await createApiCredential(creationBody(this.draft), this.#request);
      this.secret = created.secret;
      this.copied = false;
      this.copyFailed = false;
      this.step = "secret";
      toasts.show("Credencial criada");
      await this.#showCreated(created.credential);
    } catch (error) {
      const failure = creationFailure(error);
      this.errors = failure.fields;
      this.message = failure.message;
    } finally {
      this.saving = false;
    }
  }

  async copySecret(): Promise<void> {
    const secret = this.secret;
    if (secret === null) return;
    const done = await this.#copy(secret);
    if (this.secret !== secret) return;
    this.copied = done;
    this.copyFailed = !done;
    if (done) toasts.show("Segredo copiado.");
  }

  showDetails(credential: ApiCredential): void {
    this.details = credential;
  }

  closeDetails(): void {
    this.details = null;
  }

  askRevocation(credential: ApiCredential): void {
    if (credential.status === "revoked") return;
    this.revoking = credential;
    this.revokeError = null;
  }

  cancelRevocation(): void {
    if (!this.revokeBusy) {
      this.revoking = null;
      this.revokeError = null;
    }
  }

  async confirmRevocation(): Promise<void> {
    const credential = this.revoking;
    if (credential === null || this.revokeBusy) return;
    this.revokeBusy = true;
    this.revokeError = null;
    try {
      const revoked = await revokeApiCredential(credential.id, this.#request);
      this.revoking = null;
      this.list.replace(revoked);
      if (this.details?.id === revoked.id) this.details = revoked;
      toasts.show("Credencial revogada");
      const current = this.list.filters;
      const filters = filtersAfterRevocation(current);
      if (filters === current) {
        void this.list.reloadQuietly();
      } else {
        this.list.filters = filters;
        void this.list.showPage(1, true);
      }
    } catch (error) {
      this.revokeError = revocationFailure(error);
    } finally {
      this.revokeBusy = false;
    }
  }

  async #showCreated(credential: ApiCredential): Promise<void> {
    const next = afterCreation(this.list.items, this.list.filters, credential);
    this.list.items = next.items;
    this.list.error = null;
    this.list.filters = next.filters;
    await this.list.showPage(1, next.reloadQuietly);
  }

  #forgetSecret(): void {
    this.secret = null;
    this.copied = false;
    this.copyFailed = false;
  }
}
