// Notification preferences: per event, whether it goes by e-mail and inside the system.

import { isRecord, listOf, textOf } from "../../core";
import { eventLabel } from "./notification";

export interface NotificationPreference {
  readonly event: string;
  readonly label: string;
  readonly email: boolean;
  readonly inApp: boolean;
  /** The event cannot be switched off. */
  readonly mandatory: boolean;
}

export function normalizeNotificationPreference(value: unknown): NotificationPreference {
  const record = isRecord(value) ? value : {};
  const event = textOf(record["event"]);
  const label = textOf(record["label"]).trim();
  return {
    event,
    label: label !== "" ? label : eventLabel(event),
    email: record["email"] === true,
    inApp: record["inApp"] === true,
    mandatory: record["mandatory"] === true,
  };
}

/** The `events` of a preferences answer; records without an event are dropped, later repeats too. */
export function normalizeNotificationPreferences(value: unknown): NotificationPreference[] {
  const events = isRecord(value) ? value["events"] : undefined;
  const seen = new Set<string>();
  const list: NotificationPreference[] = [];
  for (const item of listOf(events)) {
    const preference = normalizeNotificationPreference(item);
    if (preference.event !== "" && !seen.has(preference.event)) {
      seen.add(preference.event);
      list.push(preference);
    }
  }
  return list;
}

export interface PreferenceChoice {
  readonly event: string;
  readonly email: boolean;
  readonly inApp: boolean;
}

export function preferencesBody(choice: PreferenceChoice): { events: PreferenceChoice[] } {
  return { events: [{ event: choice.event, email: choice.email, inApp: choice.inApp }] };
}

/** "ativo" / "desativado" after the channel's name. */
export function channelText(channel: "E-mail" | "No sistema", on: boolean): string {
  return `${channel} ${on ? "ativo" : "desativado"}`;
}
