// The calendars screen and its menu entry.
import { menuEntry, type MenuEntry, type RouteDefinition, type ScreenModule } from "../../core";

const calendarsPage = (): Promise<ScreenModule> => import("./CalendarsPage.svelte");

const calendars: RouteDefinition = {
  path: "/calendarios",
  name: "calendarios",
  title: "Calendários",
  load: calendarsPage,
  auth: "required",
  operation: "admin",
};

export const calendarsRoutes: readonly RouteDefinition[] = [calendars];

export const calendarsMenu: readonly MenuEntry[] = [
  menuEntry(calendars, { area: "Administração", order: 100 }, "Calendários", "calendar"),
];
