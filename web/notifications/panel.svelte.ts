// The recent-notifications panel under the bell: page 1 without filters, loaded each time it opens.

import { type SessionStore, organizationIdOf, session } from "../core";
import { errorMessage } from "../kit/logic";
import { type NotificationCalls, notificationCalls } from "./api";
import type { AppNotification } from "./model";

export const PANEL_LOAD_FAILED = "Não foi possível carregar as notificações.";

export type PanelView = "error" | "loading" | "empty" | "list";

/** What the panel shows, in order of precedence. */
export function panelView(state: {
  readonly error: string | null;
  readonly loading: boolean;
  readonly items: readonly unknown[];
}): PanelView {
  if (state.error !== null) return "error";
  if (state.loading) return "loading";
  return state.items.length === 0 ? "empty" : "list";
}

export interface PanelDeps {
  readonly session: Pick<SessionStore, "isAuthenticated" | "organization">;
  readonly calls: Pick<NotificationCalls, "recent">;
}

export class RecentNotifications {
  isOpen = $state(false);
  items = $state.raw<AppNotification[]>([]);
  loading = $state(false);
  error = $state<string | null>(null);
  readonly view: PanelView = $derived(panelView(this));

  readonly #deps: PanelDeps;
  #controller: AbortController | null = null;

  constructor(deps: Partial<PanelDeps> = {}) {
    this.#deps = { session, calls: notificationCalls(), ...deps };
  }

  #chosen(): string | null {
    const { session } = this.#deps;
    return session.isAuthenticated ? organizationIdOf(session.organization) : null;
  }

  open(): Promise<void> {
    this.isOpen = true;
    return this.load();
  }

  close(): void {
    this.isOpen = false;
    this.#controller?.abort();
    this.#controller = null;
  }

  toggle(): void {
    if (this.isOpen) {
      this.close();
    } else {
      void this.open();
    }
  }

  /** (Re)loads page 1; an answer for an organisation no longer chosen is dropped. */
  async load(): Promise<void> {
    this.#controller?.abort();
    this.#controller = null;
    const organizationId = this.#chosen();
    this.error = null;
    if (organizationId === null) {
      this.items = [];
      this.loading = false;
      return;
    }
    const controller = new AbortController();
    this.#controller = controller;
    this.loading = true;
    try {
      const items = await this.#deps.calls.recent(organizationId, controller.signal);
      if (controller.signal.aborted || this.#chosen() !== organizationId) {
        return;
      }
      this.items = items;
    } catch (error) {
      if (controller.signal.aborted) {
        return;
      }
      this.error = errorMessage(error, PANEL_LOAD_FAILED);
    } finally {
      if (this.#controller === controller) {
        this.#controller = null;
        this.loading = false;
      }
    }
  }

  /** A notification became read while the panel lists it. */
  replace(notification: AppNotification): void {
    this.items = this.items.map((item) => (item.id === notification.id ? notification : item));
  }
}
