// Notifications as the page uses them, and where opening one leads.

import { idOf, isRecord, listOf, textOf } from "../../core";

/** The events the server notifies, in the order of the event filter. */
export const NOTIFICATION_EVENTS = [
  "task.assigned",
  "task.transferred",
  "deadline.approaching",
  "deadline.overdue",
  "mention",
] as const;

export type NotificationEvent = (typeof NOTIFICATION_EVENTS)[number];

export const NOTIFICATION_EVENT_LABELS: Readonly<Record<NotificationEvent, string>> = {
  "task.assigned": "Tarefa atribuída",
  "task.transferred": "Tarefa transferida",
  "deadline.approaching": "Prazo se aproximando",
  "deadline.overdue": "Prazo vencido",
  mention: "Menção",
};

export function isNotificationEvent(value: unknown): value is NotificationEvent {
  return typeof value === "string" && (NOTIFICATION_EVENTS as readonly string[]).includes(value);
}

/** The label of a known event; an unknown one is shown as sent. */
export function eventLabel(event: string): string {
  return isNotificationEvent(event) ? NOTIFICATION_EVENT_LABELS[event] : event;
}

export interface NotificationLink {
  /** "task" or "request" for a link that leads somewhere; anything else is kept to be refused later. */
  readonly type: string;
  readonly id: string;
}

export interface AppNotification {
  readonly id: string;
  /** One of the known events, or whatever the server sent. */
  readonly event: string;
  readonly title: string;
  readonly body: string;
  readonly createdAt: string;
  readonly unread: boolean;
  readonly readAt: string | null;
  readonly link: NotificationLink;
  /** The organisation the notification belongs to; "" when neither the server nor the page knows it. */
  readonly organizationId: string;
}

/**
 * One listed notification. The server names the organisation each notification belongs to; the chosen
 * organisation at load time stands in only when it does not, so that a notice of another organisation is
 * recognised as such when it is opened.
 */
export function normalizeNotification(
  value: unknown,
  chosenOrganizationId: string | null = null,
): AppNotification {
  const record = isRecord(value) ? value : {};
  const link = isRecord(record["link"]) ? record["link"] : {};
  const readAt = textOf(record["readAt"]);
  const unread = record["unread"];
  const ownOrganization = idOf(record["organizationId"]);
  return {
    id: idOf(record["id"]),
    event: textOf(record["event"]),
    title: textOf(record["title"]),
    body: textOf(record["body"]),
    createdAt: textOf(record["createdAt"]),
    // Without the flag, a notification is unread until it has a reading time.
    unread: typeof unread === "boolean" ? unread : readAt === "",
    readAt: readAt === "" ? null : readAt,
    link: { type: textOf(link["type"]), id: idOf(link["id"]) },
    organizationId: ownOrganization !== "" ? ownOrganization : (chosenOrganizationId ?? ""),
  };
}

export function normalizeNotifications(
  value: unknown,
  chosenOrganizationId: string | null = null,
): AppNotification[] {
  return listOf(value).map((item) => normalizeNotification(item, chosenOrganizationId));
}

/** The notification as read at `readAt`. */
export function markedRead(notification: AppNotification, readAt: string): AppNotification {
  return { ...notification, unread: false, readAt };
}

/** `readAt` of the answer to marking one notification, or the present time when it carries none. */
export function readAtOf(answer: unknown, now: () => Date = () => new Date()): string {
  const readAt = isRecord(answer) ? textOf(answer["readAt"]) : "";
  return readAt !== "" ? readAt : now().toISOString();
}

/** A membership as the session keeps it: the server names the organisation `orgId`, older records `id`. */
export interface MembershipLike {
  readonly [member: string]: unknown;
}

export type LinkResolution =
  | { readonly kind: "navigate"; readonly address: string }
  | {
      readonly kind: "confirm-organization";
      readonly address: string;
      readonly organizationId: string;
      readonly organizationName: string;
    }
  | { readonly kind: "no-membership"; readonly organizationId: string }
  | { readonly kind: "invalid" };

const LINK_PREFIXES: Readonly<Record<string, string>> = { task: "/tarefas/", request: "/solicitacoes/" };

function membershipId(membership: MembershipLike): string {
  const orgId = idOf(membership["orgId"]);
  return orgId !== "" ? orgId : idOf(membership["id"]);
}

export function resolveNotificationLink(
  link: { readonly type: unknown; readonly id: unknown } | null | undefined,
  notificationOrganizationId: string | null | undefined,
  chosenOrganizationId: string | null | undefined,
  memberships: readonly MembershipLike[],
): LinkResolution {
  const id = typeof link?.id === "string" ? link.id.trim() : "";
  const type = typeof link?.type === "string" ? link.type : "";
  const prefix = Object.hasOwn(LINK_PREFIXES, type) ? LINK_PREFIXES[type] : undefined;
  if (id === "" || prefix === undefined) {
    return { kind: "invalid" };
  }
  const address = prefix + encodeURIComponent(id);
  const own = notificationOrganizationId ?? "";
  const chosen = chosenOrganizationId ?? "";
  if (own === "" || chosen === "" || own === chosen) {
    return { kind: "navigate", address };
  }
  const membership = memberships.find((item) => membershipId(item) === own);
  if (membership === undefined) {
    return { kind: "no-membership", organizationId: own };
  }
  return {
    kind: "confirm-organization",
    address,
    organizationId: own,
    organizationName: textOf(membership["name"]),
  };
}

/** The centre's filters as the screen holds them; "" means not set. */
export interface NotificationFilters {
  readonly event?: string;
  /** "", "unread" or "read". */
  readonly reading?: string;
  readonly from?: string;
  readonly to?: string;
}

const DATE = /^\d{4}-\d{2}-\d{2}$/;

/** The query the filters stand for; filters left empty (or not understood) are not sent. */
export function notificationQuery(filters: NotificationFilters): Record<string, string | boolean> {
  const query: Record<string, string | boolean> = {};
  const event = filters.event?.trim() ?? "";
  if (event !== "") query["event"] = event;
  if (filters.reading === "unread") query["unread"] = true;
  if (filters.reading === "read") query["unread"] = false;
  const from = filters.from?.trim() ?? "";
  if (DATE.test(from)) query["from"] = from;
  const to = filters.to?.trim() ?? "";
  if (DATE.test(to)) query["to"] = to;
  return query;
}

/** "De" after "Até": both are dates of the same form, so their texts compare as the dates do. */
export function periodInverted(filters: NotificationFilters): boolean {
  const from = filters.from ?? "";
  const to = filters.to ?? "";
  return DATE.test(from) && DATE.test(to) && from > to;
}

export function hasNotificationFilters(filters: NotificationFilters): boolean {
  return [filters.event, filters.reading, filters.from, filters.to].some(
    (value) => typeof value === "string" && value.trim() !== "",
  );
}
