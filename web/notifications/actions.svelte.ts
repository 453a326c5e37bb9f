// Opening and marking a notification, the same from the panel and from the centre: where the link leads,
// the organisation switch it may need first, and the messages when it cannot be followed.

import { ApiError, type Membership, notificationCounter, organizationIdOf, router, session } from "../core";
import { switchOrganization } from "../identity";
import { errorMessage } from "../kit/logic";
import { type NotificationCalls, notificationCalls } from "./api";
import { type AppNotification, markedRead, resolveNotificationLink } from "./model";

export const SWITCH_MISMATCH_MESSAGE = "Não foi possível ativar a organização desta notificação.";
export const SWITCH_FAILED_MESSAGE = "Não foi possível trocar de organização.";
export const NO_MEMBERSHIP_MESSAGE = "Você não participa da organização desta notificação.";
export const INVALID_LINK_MESSAGE = "Esta notificação não tem um destino válido.";
export const MARK_FAILED_MESSAGE = "Não foi possível marcar a notificação como lida.";

export interface ActionsDeps {
  readonly session: {
    readonly isAuthenticated: boolean;
    readonly organization: Parameters<typeof organizationIdOf>[0];
    readonly memberships: readonly Membership[];
  };
  readonly calls: Pick<NotificationCalls, "markRead">;
  readonly refreshCount: () => unknown;
  readonly navigate: (address: string) => void;
  readonly switchOrganization: (organizationId: string) => Promise<void>;
}

export interface ActionsHooks {
  /** A notification became read (the card redraws). */
  readonly onRead?: (notification: AppNotification) => void;
  /** After the marking button succeeded (the centre reloads while it lists only unread ones). */
  readonly afterMarked?: () => unknown;
  /** Right before leaving for the item (the panel closes). */
  readonly beforeNavigate?: () => void;
}

export interface PendingSwitch {
  readonly notification: AppNotification;
  readonly address: string;
  readonly organizationId: string;
  readonly organizationName: string;
}

function pageDeps(): ActionsDeps {
  return {
    session,
    calls: notificationCalls(),
    refreshCount: () => notificationCounter.refreshUnreadCount(),
    navigate: (address) => {
      router.navigate(address);
    },
    switchOrganization: (organizationId) => switchOrganization(organizationId),
  };
}

/** The confirmation text for opening a notification of another organisation. */
export function switchMessage(organizationName: string): string {
  return (
    `Esta notificação pertence a ${organizationName}. Para abrir o destino, é preciso ativar essa ` +
    "organização. O acesso ao item ainda será verificado normalmente."
  );
}

export class NotificationActions {
  /** The action message above the list, or null. */
  message = $state<string | null>(null);
  pending = $state.raw<PendingSwitch | null>(null);
  switching = $state(false);
  /** Ids being marked by the button. */
  marking = $state.raw<readonly string[]>([]);

  readonly #deps: ActionsDeps;
  readonly #hooks: ActionsHooks;

  constructor(hooks: ActionsHooks = {}, deps: Partial<ActionsDeps> = {}) {
    this.#hooks = hooks;
    this.#deps = { ...pageDeps(), ...deps };
  }

  #chosen(): string | null {
    const { session } = this.#deps;
    return session.isAuthenticated ? organizationIdOf(session.organization) : null;
  }

  /** Marking belongs to the organisation the session works in: the server only knows its own. */
  canMark(notification: AppNotification): boolean {
    const chosen = this.#chosen();
    return notification.unread && chosen !== null && notification.organizationId === chosen;
  }

  /** Opens the item; the promise settles once any marking it started has settled. */
  open(notification: AppNotification): Promise<void> {
    this.message = null;
    const { session } = this.#deps;
    const resolution = resolveNotificationLink(
      notification.link,
      notification.organizationId,
      this.#chosen(),
      session.memberships,
    );
    switch (resolution.kind) {
      case "navigate":
        return this.#follow(notification, resolution.address);
      case "confirm-organization":
        this.pending = {
          notification,
          address: resolution.address,
          organizationId: resolution.organizationId,
          organizationName: resolution.organizationName,
        };
        return Promise.resolve();
      case "no-membership":
        this.message = NO_MEMBERSHIP_MESSAGE;
        return Promise.resolve();
      case "invalid":
        this.message = INVALID_LINK_MESSAGE;
        return Promise.resolve();
    }
  }

  /** Leaves for the address; a notice of this organisation is marked read on the way, quietly. */
  #follow(notification: AppNotification, address: string): Promise<void> {
    let marked: Promise<void> = Promise.resolve();
    if (this.canMark(notification)) {
      marked = this.#deps.calls.markRead(notification.id).then(
        (readAt) => {
          this.#hooks.onRead?.(markedRead(notification, readAt));
          void this.#deps.refreshCount();
        },
        () => undefined,
      );
    }
    this.#hooks.beforeNavigate?.();
    this.#deps.navigate(address);
    return marked;
  }

  cancelSwitch(): void {
    if (!this.switching) {
      this.pending = null;
    }
  }

  async confirmSwitch(): Promise<void> {
    const pending = this.pending;
    if (this.switching || pending === null) {
      return;
    }
    this.switching = true;
    try {
      await this.#deps.switchOrganization(pending.organizationId);
    } catch (error) {
      this.switching = false;
      this.pending = null;
      this.message = errorMessage(error, SWITCH_FAILED_MESSAGE);
      return;
    }
    this.switching = false;
    this.pending = null;
    if (this.#chosen() !== pending.organizationId) {
      this.message = SWITCH_MISMATCH_MESSAGE;
      return;
    }
    await this.#follow(pending.notification, pending.address);
  }

  /** "Marcar como lida". */
  async markRead(notification: AppNotification): Promise<void> {
    if (!this.canMark(notification) || this.marking.includes(notification.id)) {
      return;
    }
    this.message = null;
    this.marking = [...this.marking, notification.id];
    try {
      const readAt = await this.#deps.calls.markRead(notification.id);
      this.#hooks.onRead?.(markedRead(notification, readAt));
      void this.#deps.refreshCount();
      await this.#hooks.afterMarked?.();
    } catch (error) {
      // A 401 has already sent the user to sign in.
      if (!(error instanceof ApiError && error.status === 401)) {
        this.message = errorMessage(error, MARK_FAILED_MESSAGE);
      }
    } finally {
      this.marking = this.marking.filter((id) => id !== notification.id);
    }
  }
}
