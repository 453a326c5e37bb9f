// In-page links: a plain click stays in the page through the router; modified clicks keep the browser's way.

import { router } from "./router.svelte";

export function isPlainClick(
  event: Pick<MouseEvent, "button" | "metaKey" | "ctrlKey" | "shiftKey" | "altKey">,
) {
  return event.button === 0 && !event.metaKey && !event.ctrlKey && !event.shiftKey && !event.altKey;
}

/** Click handler for an `<a href>` of this page. */
export function followLink(event: MouseEvent, href: string, afterwards?: () => void): void {
  if (event.defaultPrevented || !isPlainClick(event)) {
    return;
  }
  event.preventDefault();
  router.navigate(href);
  afterwards?.();
}
