// The notification centre: the filtered, paged list and marking its notifications read.

import { ApiError, type SessionStore, notificationCounter, organizationIdOf, session } from "../core";
import { type FilterValues, PagedList, type RequestFunction, errorMessage } from "../kit/logic";
import { NOTIFICATIONS_RESOURCE, type NotificationCalls, notificationCalls } from "./api";
import { NotificationActions } from "./actions.svelte";
import {
  type AppNotification,
  type NotificationFilters,
  hasNotificationFilters,
  markedRead,
  normalizeNotification,
  notificationQuery,
  periodInverted,
} from "./model";

export const CENTRE_LOAD_FAILED = "Não foi possível carregar as notificações.";
export const MARK_ALL_FAILED = "Não foi possível marcar todas como lidas.";
export const PERIOD_ALERT = "A data inicial deve ser anterior à data final.";

export interface CentreDeps {
  readonly session: Pick<SessionStore, "isAuthenticated" | "organization" | "memberships">;
  readonly calls: NotificationCalls;
  readonly refreshCount: () => unknown;
  readonly unreadCount: () => number;
  /** The present time as an ISO text. */
  readonly now: () => string;
  /** The list calls (list and paginator); the page's request function without it. */
  readonly request?: RequestFunction;
  /** Passed to the actions; tests replace navigation and the organisation switch. */
  readonly actions?: ConstructorParameters<typeof NotificationActions>[1];
}

/** Empty-state texts of the centre: with filters set, an inverted period is named as such. */
export function centreEmptyState(filters: NotificationFilters): {
  title: string;
  text: string;
  filtered: boolean;
} {
  if (!hasNotificationFilters(filters)) {
    return { title: "Você está em dia", text: "Não há notificações para mostrar agora.", filtered: false };
  }
  return {
    title: periodInverted(filters) ? "Período inválido" : "Nenhuma notificação encontrada",
    text: "Não há notificações que correspondam aos filtros selecionados.",
    filtered: true,
  };
}

export class NotificationCentre {
  readonly list: PagedList<AppNotification, FilterValues>;
  readonly actions: NotificationActions;
  markingAll = $state(false);
  /** The organisation the list is for; null while nobody is signed in with one. */
  organizationId = $state<string | null>(null);

  readonly periodInverted = $derived.by(() => periodInverted(this.list.filters));
  readonly showMarkAll = $derived.by(
    () => this.#deps.unreadCount() > 0 || this.list.items.some((item) => item.unread),
  );

  readonly #deps: CentreDeps;

  constructor(deps: Partial<CentreDeps> = {}) {
    this.#deps = {
      session,
      calls: notificationCalls(),
      refreshCount: () => notificationCounter.refreshUnreadCount(),
      unreadCount: () => notificationCounter.unreadCount,
      // eslint-disable-next-line svelte/prefer-svelte-reactivity -- read once for its text, never state
      now: () => new Date().toISOString(),
      ...deps,
    };
    const { request } = this.#deps;
    this.list = new PagedList<AppNotification, FilterValues>({
      resource: NOTIFICATIONS_RESOURCE,
      normalize: (item) => normalizeNotification(item, this.#chosen()),
      // A 401 has already left for sign-in: nothing more to say.
      failureText: (error) =>
        error instanceof ApiError && error.status === 401 ? null : errorMessage(error, CENTRE_LOAD_FAILED),
      query: notificationQuery,
      ...(request === undefined ? {} : { request }),
    });
    this.actions = new NotificationActions(
      {
        onRead: (notification) => {
          this.list.replace(notification);
        },
        afterMarked: () => (this.list.filters["reading"] === "unread" ? this.list.reload() : undefined),
      },
      {
        session: this.#deps.session,
        calls: this.#deps.calls,
        refreshCount: this.#deps.refreshCount,
        ...deps.actions,
      },
    );
  }

  #chosen(): string | null {
    const { session } = this.#deps;
    return session.isAuthenticated ? organizationIdOf(session.organization) : null;
  }

  /**
   * The signed-in state or the organisation changed (and on opening): page 1 again for the organisation the
   * session works in now, or nothing at all without one.
   */
  sessionChanged(organizationId: string | null = this.#chosen()): Promise<void> {
    this.organizationId = organizationId;
    if (organizationId === null) {
      this.list.close();
      this.list.items = [];
      this.list.loading = false;
      return Promise.resolve();
    }
    return this.list.showPage(1);
  }

  filter(values: FilterValues): Promise<void> {
    if (this.organizationId === null) {
      this.list.filters = { ...values };
      return Promise.resolve();
    }
    return this.list.filter(values);
  }

  clearFilters(): Promise<void> {
    return this.filter({});
  }

  async markAllRead(): Promise<void> {
    if (this.markingAll || this.organizationId === null) {
      return;
    }
    this.markingAll = true;
    this.actions.message = null;
    try {
      await this.#deps.calls.markAllRead();
      const readAt = this.#deps.now();
      this.list.items = this.list.items.map((item) => (item.unread ? markedRead(item, readAt) : item));
      void this.#deps.refreshCount();
      await this.list.reload();
    } catch (error) {
      if (!(error instanceof ApiError && error.status === 401)) {
        this.actions.message = errorMessage(error, MARK_ALL_FAILED);
      }
    } finally {
      this.markingAll = false;
    }
  }

  close(): void {
    this.list.close();
  }
}
