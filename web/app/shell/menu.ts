// The destinations of the side menu and of the narrow-window bottom bar, filtered by what the user may do.
// The entries and their rules come from the domains beside their routes.

import {
  type Operation,
  MENU_GROUPS,
  type MenuAccess,
  type MenuArea,
  type MenuEntry,
  type MenuIcon,
} from "../../core";
import { menuEntries } from "../routes";

export type { MenuAccess, MenuIcon };

export interface MenuItem {
  readonly label: string;
  readonly href: string;
  readonly icon: MenuIcon;
}

export interface MenuGroup {
  readonly label: string;
  readonly items: readonly MenuItem[];
}

function visible(area: MenuArea, access: MenuAccess, entries: readonly MenuEntry[]): MenuItem[] {
  return entries
    .filter((entry) => entry.area === area && entry.shown(access))
    .sort((a, b) => a.order - b.order)
    .map(({ label, href, icon }) => ({ label, href, icon }));
}

/** The side menu's groups in order; a group without visible items is left out. */
export function buildMenu(access: MenuAccess, entries: readonly MenuEntry[] = menuEntries): MenuGroup[] {
  return MENU_GROUPS.map((label) => ({ label, items: visible(label, access, entries) })).filter(
    (group) => group.items.length > 0,
  );
}

/** The bottom bar's destinations; the "Mais" button that opens the drawer follows them. */
export function buildBottomBar(access: MenuAccess, entries: readonly MenuEntry[] = menuEntries): MenuItem[] {
  return visible("bottom-bar", access, entries);
}

/** The menu's view of the stores; read inside a `$derived` so the menu follows them. */
export function menuAccessFrom(
  session: { readonly isAuthenticated: boolean; readonly user: { platformAdmin?: unknown } | null },
  permissions: {
    hasOperation(operation: Operation): boolean;
    hasOperationAnywhere(operation: Operation): boolean;
  },
): MenuAccess {
  return {
    signedIn: session.isAuthenticated,
    platformAdmin: session.user?.platformAdmin === true,
    has: (operation) => permissions.hasOperation(operation),
    any: (operation) => permissions.hasOperationAnywhere(operation),
  };
}
