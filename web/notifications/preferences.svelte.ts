// The notification preferences screen: one card per event and the dialog that changes its channels.

import { ApiError, type SessionStore, organizationIdOf, session } from "../core";
import { errorMessage } from "../kit/logic";
import { type NotificationCalls, notificationCalls } from "./api";
import type { NotificationPreference } from "./model";

export const PREFERENCES_LOAD_FAILED = "Não foi possível carregar as preferências.";
export const PREFERENCES_SAVE_FAILED = "Não foi possível salvar as preferências.";
export const MANDATORY_CODE = "mandatory_notification";

export type PreferencesView = "error" | "loading" | "empty" | "list";

export function preferencesView(state: {
  readonly error: string | null;
  readonly loading: boolean;
  readonly items: readonly unknown[];
}): PreferencesView {
  if (state.error !== null) return "error";
  if (state.items.length === 0) return state.loading ? "loading" : "empty";
  return "list";
}

export interface PreferencesDeps {
  readonly session: Pick<SessionStore, "isAuthenticated" | "organization">;
  readonly calls: Pick<NotificationCalls, "preferences" | "savePreference">;
}

export class NotificationPreferencesScreen {
  items = $state.raw<NotificationPreference[]>([]);
  loading = $state(true);
  error = $state<string | null>(null);
  /** Per event, the message of its last refused save. */
  cardErrors = $state.raw<Readonly<Record<string, string>>>({});
  readonly view: PreferencesView = $derived(preferencesView(this));

  editing = $state.raw<NotificationPreference | null>(null);
  email = $state(false);
  inApp = $state(false);
  saving = $state(false);
  dialogMessage = $state<string | null>(null);
  /** The organisation the screen last loaded for. */
  organizationId = $state<string | null>(null);

  readonly #deps: PreferencesDeps;
  #sequence = 0;
  #controller: AbortController | null = null;

  constructor(deps: Partial<PreferencesDeps> = {}) {
    this.#deps = { session, calls: notificationCalls(), ...deps };
  }

  #chosen(): string | null {
    const { session } = this.#deps;
    return session.isAuthenticated ? organizationIdOf(session.organization) : null;
  }

  /** Loads the list for the session as it is now; older answers and aborted loads are dropped. */
  async load(): Promise<void> {
    const sequence = ++this.#sequence;
    this.#controller?.abort();
    this.#controller = null;
    const organizationId = this.#chosen();
    this.error = null;
    this.cardErrors = {};
    if (organizationId === null) {
      this.items = [];
      this.loading = false;
      return;
    }
    const controller = new AbortController();
    this.#controller = controller;
    this.loading = true;
    const current = (): boolean =>
      sequence === this.#sequence && !controller.signal.aborted && this.#chosen() === organizationId;
    try {
      const items = await this.#deps.calls.preferences(controller.signal);
      if (current()) {
        this.items = items;
        this.loading = false;
      }
    } catch (error) {
      if (current()) {
        this.error = errorMessage(error, PREFERENCES_LOAD_FAILED);
        this.loading = false;
      }
    }
  }

  /** The signed-in state or the organisation changed (and on opening). */
  sessionChanged(organizationId: string | null): Promise<void> {
    this.organizationId = organizationId;
    return this.load();
  }

  close(): void {
    this.#sequence += 1;
    this.#controller?.abort();
    this.#controller = null;
  }

  edit(preference: NotificationPreference): void {
    if (this.saving) {
      return;
    }
    this.editing = preference;
    this.email = preference.email;
    this.inApp = preference.inApp;
    this.dialogMessage = null;
  }

  closeEditor(): void {
    if (!this.saving) {
      this.editing = null;
    }
  }

  async save(): Promise<void> {
    const editing = this.editing;
    if (this.saving || editing === null || editing.mandatory) {
      return;
    }
    this.saving = true;
    this.dialogMessage = null;
    const organizationId = this.#chosen();
    const { event } = editing;
    try {
      const items = await this.#deps.calls.savePreference({ event, email: this.email, inApp: this.inApp });
      if (this.#chosen() === organizationId) {
        this.items = items;
      }
      this.#setCardError(event, null);
      this.editing = null;
    } catch (error) {
      if (error instanceof ApiError && error.code === MANDATORY_CODE) {
        this.#setCardError(event, error.message);
        this.editing = null;
      } else {
        this.dialogMessage = errorMessage(error, PREFERENCES_SAVE_FAILED);
      }
    } finally {
      this.saving = false;
    }
  }

  #setCardError(event: string, message: string | null): void {
    const next = Object.entries(this.cardErrors).filter(([key]) => key !== event);
    if (message !== null) {
      next.push([event, message]);
    }
    this.cardErrors = Object.fromEntries(next);
  }
}
