// Downloads of stored files: the bytes are fetched with the bearer token and saved under the name the server
// gives. The time limit is a stall limit: it restarts whenever bytes arrive, so a large file that keeps
// coming is never cut off, while an answer that stops for 30 s is.

import { apiUrl, errorFromResponse, session } from "../../core";
import { type Timers, browserTimers } from "../../kit/logic";
import { parseJsonBody } from "./upload";

export const DOWNLOAD_STALL_MS = 30_000;
export const DEFAULT_DOWNLOAD_NAME = "arquivo";

/** The name in a Content-Disposition header: `filename*` (UTF-8, percent-encoded) first, then `filename`. */
export function filenameFromDisposition(header: string | null, fallback: string): string {
  if (header === null) return fallback;
  const extended = /filename\*\s*=\s*UTF-8''([^;]*)/i.exec(header);
  if (extended !== null) {
    try {
      return decodeURIComponent((extended[1] ?? "").trim());
    } catch {
      return fallback;
    }
  }
  const quoted = /filename\s*=\s*"([^"]*)"/i.exec(header);
  if (quoted !== null) return quoted[1] ?? fallback;
  const bare = /filename\s*=\s*([^;]+)/i.exec(header);
  if (bare !== null) return (bare[1] ?? "").trim();
  return fallback;
}

export interface DownloadEnv {
  readonly fetch: (url: string, init: RequestInit) => Promise<Response>;
  /** Hands the bytes to the browser as a saved file. */
  readonly save: (blob: Blob, name: string) => void;
  readonly token: () => string | null;
  readonly timers: Timers;
}

function saveWithLink(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.rel = "noopener";
  document.body.append(link);
  link.click();
  link.remove();
  // The click has handed the address to the download; the next task may free it.
  setTimeout(() => {
    URL.revokeObjectURL(url);
  }, 0);
}

export const browserDownloadEnv: DownloadEnv = {
  fetch: (url, init) => fetch(url, init),
  save: saveWithLink,
  token: () => session.jwt,
  timers: browserTimers,
};

async function readAll(response: Response, arm: () => void): Promise<Blob> {
  const type = response.headers.get("Content-Type") ?? "";
  const reader = response.body?.getReader();
  if (reader === undefined) return response.blob();
  const chunks: BlobPart[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    arm();
    chunks.push(value);
  }
  return new Blob(chunks, { type });
}

/**
 * Fetches a file (a given version, else the current one) and saves it. A failure status raises ApiError; a
 * stall or a network failure raises the browser's error.
 */
export async function downloadFile(
  fileId: string,
  version?: number,
  fallbackName: string = DEFAULT_DOWNLOAD_NAME,
  env: DownloadEnv = browserDownloadEnv,
): Promise<void> {
  const fallback = fallbackName === "" ? DEFAULT_DOWNLOAD_NAME : fallbackName;
  const controller = new AbortController();
  let timer: unknown;
  const disarm = (): void => {
    if (timer !== undefined) env.timers.clearTimeout(timer);
  };
  const arm = (): void => {
    disarm();
    timer = env.timers.setTimeout(() => {
      controller.abort(new DOMException("O download parou de receber dados.", "TimeoutError"));
    }, DOWNLOAD_STALL_MS);
  };
  const headers: Record<string, string> = { Accept: "*/*" };
  const token = env.token();
  if (token !== null && token !== "") headers["Authorization"] = `Bearer ${token}`;
  arm();
  try {
    const url = apiUrl(`/files/${encodeURIComponent(fileId)}/download`, { version });
    const response = await env.fetch(url, { headers, signal: controller.signal });
    arm();
    if (!response.ok) {
      throw errorFromResponse(response.status, parseJsonBody(await response.text()));
    }
    const blob = await readAll(response, arm);
    env.save(blob, filenameFromDisposition(response.headers.get("Content-Disposition"), fallback));
  } finally {
    disarm();
  }
}
