// Ending the user's sessions on other devices.

import { ApiError, type ApiRequestOptions } from "../core";
import { normalizeOpenSession } from "./model";

export type Request = (path: string, options?: ApiRequestOptions) => Promise<unknown>;

export interface RevokeResult {
  readonly revoked: number;
  readonly failed: number;
}

// The kit's paging helpers come with its components, which this DOM-free module must not load.
function pageCountOf(answer: unknown): number {
  const pages =
    typeof answer === "object" && answer !== null ? (answer as { pages?: unknown }).pages : undefined;
  return typeof pages === "number" && Number.isFinite(pages) && pages > 1 ? Math.trunc(pages) : 1;
}

export function sessionPath(id: string): string {
  return `/sessions/${encodeURIComponent(id)}`;
}

/**
 * Deletes every listed session but the current one, one after another. A session already gone counts as
 * neither; a 401 stops at once (the request function has already ended the session).
 */
export async function revokeOtherSessions(request: Request): Promise<RevokeResult> {
  const pages = pageCountOf(await request("/sessions/paginator"));
  const answers = await Promise.all(
    Array.from({ length: pages }, (_, index) => request("/sessions", { query: { page: index + 1 } })),
  );
  const ids = new Set<string>();
  for (const answer of answers) {
    for (const item of Array.isArray(answer) ? answer : []) {
      const open = normalizeOpenSession(item);
      if (!open.current && open.id !== "") {
        ids.add(open.id);
      }
    }
  }
  let revoked = 0;
  let failed = 0;
  for (const id of ids) {
    try {
      await request(sessionPath(id), { method: "DELETE" });
      revoked += 1;
    } catch (error) {
      if (error instanceof ApiError && error.status === 401) {
        throw error;
      }
      if (!(error instanceof ApiError && error.status === 404)) {
        failed += 1;
      }
    }
  }
  return { revoked, failed };
}

export function revokeMessage({ revoked, failed }: RevokeResult): string {
  let text =
    revoked === 0
      ? "Nenhuma outra sessão estava ativa."
      : revoked === 1
        ? "1 sessão encerrada."
        : `${String(revoked)} sessões encerradas.`;
  if (failed !== 0) {
    const part =
      failed === 1
        ? "1 sessão não pôde ser encerrada"
        : `${String(failed)} sessões não puderam ser encerradas`;
    text += ` ${part}; tente novamente.`;
  }
  return text;
}
