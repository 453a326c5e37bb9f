// Moving the session to another of the user's organisations.

import {
  SESSION_STORAGE_KEY,
  THEME_STORAGE_KEY,
  apiRequest,
  permissions,
  readSignInAnswer,
  session,
  type SessionPatch,
} from "../core";

/** The keys of local storage that outlive an organisation switch. */
export const KEPT_LOCAL_KEYS: readonly string[] = [SESSION_STORAGE_KEY, THEME_STORAGE_KEY];

/** The parts of the Web Storage interface needed to empty it selectively. */
export interface ClearableStorage {
  readonly length: number;
  key(index: number): string | null;
  removeItem(key: string): void;
  clear(): void;
}

/**
 * Drafts, filters and other per-organisation leftovers must not follow the user into the new one: session
 * storage goes entirely, local storage keeps only the session and the theme. Storage errors are ignored.
 */
export function clearOrganizationStorage(
  local: ClearableStorage | null,
  perTab: ClearableStorage | null,
): void {
  try {
    perTab?.clear();
  } catch {
    // ignored on purpose
  }
  try {
    if (local === null) {
      return;
    }
    const doomed: string[] = [];
    for (let index = 0; index < local.length; index += 1) {
      const key = local.key(index);
      if (key !== null && !KEPT_LOCAL_KEYS.includes(key)) {
        doomed.push(key);
      }
    }
    for (const key of doomed) {
      local.removeItem(key);
    }
  } catch {
    // ignored on purpose
  }
}

export interface SwitchDeps {
  request: (path: string, body: unknown) => Promise<unknown>;
  localStorage: () => ClearableStorage | null;
  sessionStorage: () => ClearableStorage | null;
  setSession: (patch: SessionPatch) => void;
  loadPermissions: () => void;
}

const pageDeps: SwitchDeps = {
  request: (path, body) => apiRequest(path, { method: "POST", body }),
  localStorage: () => (typeof localStorage === "undefined" ? null : localStorage),
  sessionStorage: () => (typeof sessionStorage === "undefined" ? null : sessionStorage),
  setSession: (patch) => {
    session.setSession(patch);
  },
  loadPermissions: () => {
    void permissions.load();
  },
};

/** Thrown when the server's answer to a switch carries no session. */
export class SwitchAnswerError extends Error {
  constructor() {
    super("invalid switch answer");
    this.name = "SwitchAnswerError";
  }
}

function storageOf(source: () => ClearableStorage | null): ClearableStorage | null {
  try {
    return source();
  } catch {
    return null;
  }
}

export async function switchOrganization(orgId: string, deps: SwitchDeps = pageDeps): Promise<void> {
  const answer = readSignInAnswer(await deps.request("/auth/switch-organization", { orgId }));
  if (answer.kind !== "session") {
    throw new SwitchAnswerError();
  }
  clearOrganizationStorage(storageOf(deps.localStorage), storageOf(deps.sessionStorage));
  deps.setSession({
    jwt: answer.token,
    user: answer.user,
    organization: answer.organization,
    memberships: answer.memberships,
  });
  deps.loadPermissions();
}
