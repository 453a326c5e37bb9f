// The unread count on the header bell.

import { apiRequest } from "./api";
import { organizationIdOf, session, type SessionStore } from "./session.svelte";
import { isRecord } from "./read";

/** How often the shell asks for the count while it is shown. */
export const UNREAD_COUNT_INTERVAL_MS = 30_000;

/** `count` read as a number: 0 when it is not one, never below 0. */
export function readUnreadCount(value: unknown): number {
  const raw = isRecord(value) ? value["count"] : undefined;
  const count = typeof raw === "string" && raw.trim() !== "" ? Number(raw) : raw;
  if (typeof count !== "number" || !Number.isFinite(count)) {
    return 0;
  }
  return Math.max(0, Math.floor(count));
}

/** The bell's text: the count, "99+" above 99, nothing at 0. */
export function unreadBadgeText(count: number): string {
  if (count <= 0) {
    return "";
  }
  return count > 99 ? "99+" : String(count);
}

export function bellLabel(count: number): string {
  return count > 0 ? `Notificações, ${String(count)} não lidas` : "Notificações";
}

export interface NotificationCounterDeps {
  session: Pick<SessionStore, "isAuthenticated" | "organization">;
  request: (path: string) => Promise<unknown>;
}

export class NotificationCounter {
  unreadCount = $state(0);

  private readonly deps: NotificationCounterDeps;
  private organizationId: string | null = null;
  private sequence = 0;

  constructor(deps: Partial<NotificationCounterDeps> = {}) {
    this.deps = {
      session: deps.session ?? session,
      // A decoration: a refusal here must not take the user away from the screen.
      request: deps.request ?? ((path) => apiRequest(path, { silentForbidden: true })),
    };
  }

  /** The organisation whose count the bell should show now, or null when there is none to count. */
  private countingFor(): string | null {
    const { session } = this.deps;
    return session.isAuthenticated ? organizationIdOf(session.organization) : null;
  }

  async refreshUnreadCount(): Promise<void> {
    const organizationId = this.countingFor();
    if (organizationId === null) {
      this.sequence += 1;
      this.organizationId = null;
      this.unreadCount = 0;
      return;
    }
    if (organizationId !== this.organizationId) {
      // The old organisation's count must not show while the new one is on its way.
      this.organizationId = organizationId;
      this.unreadCount = 0;
    }
    const sequence = ++this.sequence;
    let answer: unknown;
    try {
      answer = await this.deps.request("/notifications/unread-count");
    } catch {
      return;
    }
    if (sequence === this.sequence && this.countingFor() === organizationId) {
      this.unreadCount = readUnreadCount(answer);
    }
  }
}

export const notificationCounter = new NotificationCounter();
