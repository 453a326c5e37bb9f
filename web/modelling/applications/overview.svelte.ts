// The application overview: the application, the first page of its versions, and the actions of the page.

import { saveErrorFeedback, IdempotencyKeeper, toasts, validateName } from "../../kit/logic";
import { ApiError } from "../../core";
import { type AppVersion, listVersions } from "../../forms";
import { loadApplication, saveApplicationAsTemplate } from "./api";
import { togglePublication } from "./applicationsPage.svelte";
import { type Application, characterCount, DESCRIPTION_MAX } from "./model";
import { TEMPLATE_NAME_MAX } from "../catalog/model";
import { type ShortcutState, shortcutState } from "./overview";

export type OverviewStatus =
  | { readonly kind: "loading" }
  | { readonly kind: "denied" }
  | { readonly kind: "error"; readonly message: string }
  | { readonly kind: "ready" };

export const OVERVIEW_LOAD_FAILED = "Não foi possível carregar o aplicativo.";

export class SaveAsTemplateState {
  open = $state(false);
  name = $state("");
  description = $state("");
  errors = $state.raw<Partial<Record<string, string>>>({});
  message = $state<string | null>(null);
  saving = $state(false);
  readonly #keeper = new IdempotencyKeeper();

  show(application: Application): void {
    this.name = application.name;
    this.description = "";
    this.errors = {};
    this.message = null;
    this.open = true;
  }

  close(): void {
    if (!this.saving) {
      this.open = false;
    }
  }

  async submit(applicationId: string): Promise<boolean> {
    if (this.saving) {
      return false;
    }
    const errors: Partial<Record<string, string>> = {};
    const nameError = validateName(this.name, TEMPLATE_NAME_MAX);
    if (nameError !== null) {
      errors["name"] = nameError;
    }
    if (characterCount(this.description.trim()) > DESCRIPTION_MAX) {
      errors["description"] = "A descrição deve ter no máximo 500 caracteres.";
    }
    this.errors = errors;
    if (Object.keys(errors).length > 0) {
      this.message = "Confira os campos destacados.";
      return false;
    }
    this.saving = true;
    this.message = null;
    try {
      await saveApplicationAsTemplate(
        { applicationId, name: this.name, description: this.description },
        this.#keeper,
      );
      this.open = false;
      toasts.show("Template salvo");
      return true;
    } catch (error) {
      const feedback = saveErrorFeedback(error);
      this.errors = feedback.fields;
      this.message = feedback.message;
      return false;
    } finally {
      this.saving = false;
    }
  }
}

export class OverviewScreen {
  status = $state.raw<OverviewStatus>({ kind: "loading" });
  application = $state.raw<Application | null>(null);
  versions = $state.raw<AppVersion[]>([]);
  switching = $state(false);

  readonly shortcuts: ShortcutState = $derived(shortcutState(this.versions));
  readonly saveAsTemplate = new SaveAsTemplateState();

  #call = 0;

  async load(appId: string): Promise<void> {
    this.#call += 1;
    const call = this.#call;
    this.status = { kind: "loading" };
    try {
      const [application, versions] = await Promise.all([
        loadApplication(appId),
        // The shortcuts work without versions: a failing list counts as empty.
        listVersions(appId, 1, { silentForbidden: true }).catch((): AppVersion[] => []),
      ]);
      if (call !== this.#call) {
        return;
      }
      this.application = application;
      this.versions = versions;
      this.status = { kind: "ready" };
    } catch (error) {
      if (call !== this.#call) {
        return;
      }
      if (error instanceof ApiError && error.status === 403) {
        this.status = { kind: "denied" };
        return;
      }
      const notFound = error instanceof ApiError && error.status === 404;
      this.status = {
        kind: "error",
        message: notFound ? "Aplicativo não encontrado." : OVERVIEW_LOAD_FAILED,
      };
    }
  }

  edited(application: Application): void {
    toasts.show("Aplicativo atualizado");
    this.application = application;
  }

  async switchPublication(): Promise<void> {
    const application = this.application;
    if (application === null || this.switching) {
      return;
    }
    this.switching = true;
    const saved = await togglePublication(application);
    this.switching = false;
    if (saved !== null) {
      this.application = saved;
    }
  }

  draftCreated(version: AppVersion): void {
    toasts.show(`Versão ${String(version.number)} criada em rascunho`);
    this.versions = [version, ...this.versions];
  }

  close(): void {
    this.#call += 1;
  }
}
