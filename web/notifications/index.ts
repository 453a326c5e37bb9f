// The notifications domain's public surface: its routes and menu entries; the panel under the bell is in
// components.ts.

export { notificationsMenu, notificationsRoutes } from "./routes";
export {
  NOTIFICATION_EVENTS,
  NOTIFICATION_EVENT_LABELS,
  eventLabel,
  normalizeNotification,
  normalizeNotificationPreference,
  resolveNotificationLink,
  type AppNotification,
  type LinkResolution,
  type NotificationPreference,
} from "./model";
