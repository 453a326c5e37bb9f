// The notification calls. Every answer passes through its normaliser before a screen sees it.

import { type ApiRequestOptions, apiRequest } from "../core";
import type { RequestFunction } from "../kit/logic";
import {
  type AppNotification,
  type NotificationPreference,
  type PreferenceChoice,
  normalizeNotificationPreferences,
  normalizeNotifications,
  preferencesBody,
  readAtOf,
} from "./model";

export const NOTIFICATIONS_RESOURCE = "notifications";

const enc = encodeURIComponent;

/** The calls the notification screens make, replaceable in tests. */
export interface NotificationCalls {
  /** Page 1 without filters, for the panel. */
  recent(organizationId: string | null, signal: AbortSignal): Promise<AppNotification[]>;
  /** The reading time the server stored. */
  markRead(id: string): Promise<string>;
  markAllRead(): Promise<void>;
  preferences(signal: AbortSignal): Promise<NotificationPreference[]>;
  savePreference(choice: PreferenceChoice): Promise<NotificationPreference[]>;
}

export function notificationCalls(request: RequestFunction = apiRequest): NotificationCalls {
  const call = (path: string, options: ApiRequestOptions = {}): Promise<unknown> => request(path, options);
  return {
    async recent(organizationId, signal) {
      const answer = await call(`/${NOTIFICATIONS_RESOURCE}`, { query: { page: 1 }, signal });
      return normalizeNotifications(answer, organizationId);
    },
    async markRead(id) {
      return readAtOf(await call(`/${NOTIFICATIONS_RESOURCE}/${enc(id)}/read`, { method: "POST" }));
    },
    async markAllRead() {
      await call(`/${NOTIFICATIONS_RESOURCE}/read-all`, { method: "POST" });
    },
    async preferences(signal) {
      return normalizeNotificationPreferences(
        await call(`/${NOTIFICATIONS_RESOURCE}/preferences`, { signal }),
      );
    },
    async savePreference(choice) {
      const answer = await call(`/${NOTIFICATIONS_RESOURCE}/preferences`, {
        method: "PUT",
        body: preferencesBody(choice),
      });
      return normalizeNotificationPreferences(answer);
    },
  };
}
