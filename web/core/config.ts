// Build-time settings (see vite.config.ts). Everything else reads them from here.

/** Origin of the BPMS server, e.g. "http://127.0.0.1:8080". */
export const SERVER_ORIGIN = __VARNEL_SERVER_ORIGIN__;

/** Host name under which the desktop shell serves the page. */
export const ASSET_HOST = __VARNEL_ASSET_HOST__;

/** Whether the page was loaded from the desktop shell's own asset host rather than a plain browser. */
export function runsInDesktopShell(hostname: string = location.hostname): boolean {
  return hostname === ASSET_HOST;
}
