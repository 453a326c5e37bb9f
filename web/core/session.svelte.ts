// The page's one session: token, user, chosen organisation and memberships, kept in local storage and
// refreshed quietly from the server.

import { apiRequest } from "./api";
import { isRecord } from "./read";

export const SESSION_STORAGE_KEY = "varnelbpms.session";

/** The document becoming visible again refreshes the session at most this often. */
export const VISIBLE_SYNC_INTERVAL_MS = 30_000;

/** The user as the server gave it; the page reads the named members. */
export interface SessionUser {
  [member: string]: unknown;
  name?: string;
  email?: string;
  platformAdmin?: boolean;
  orgAdmin?: boolean;
  twoFactorEnabled?: boolean;
}

/** The chosen organisation as the server gave it; the page reads the named members. */
export interface SessionOrganization {
  [member: string]: unknown;
  id?: string | number;
  name?: string;
  status?: string;
  code?: string;
}

/** One organisation the user belongs to, as the server gave it. */
export interface Membership {
  [member: string]: unknown;
  id?: string | number;
  name?: string;
}

export interface StoredSession {
  jwt: string | null;
  user: SessionUser | null;
  organization: SessionOrganization | null;
  memberships: Membership[];
}

/** Members that `setSession` replaces; a member that is present replaces its field even when empty. */
export interface SessionPatch {
  jwt?: string | null | undefined;
  user?: SessionUser | null | undefined;
  organization?: SessionOrganization | null | undefined;
  memberships?: Membership[] | null | undefined;
}

function emptySession(): StoredSession {
  return { jwt: null, user: null, organization: null, memberships: [] };
}

/** Reads the stored text; anything missing, unparsable or ill-typed falls back to the empty value. */
export function readStoredSession(text: string | null): StoredSession {
  if (text === null) {
    return emptySession();
  }
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return emptySession();
  }
  if (!isRecord(value)) {
    return emptySession();
  }
  const { jwt, user, organization, memberships } = value;
  return {
    jwt: typeof jwt === "string" ? jwt : null,
    user: isRecord(user) ? user : null,
    organization: isRecord(organization) ? organization : null,
    memberships: Array.isArray(memberships) ? memberships.filter(isRecord) : [],
  };
}

/** The id of an organisation as text, for comparisons; null without one. */
export function organizationIdOf(organization: SessionOrganization | null | undefined): string | null {
  const id = organization?.id;
  if (typeof id === "string" && id !== "") {
    return id;
  }
  return typeof id === "number" && Number.isFinite(id) ? String(id) : null;
}

/** What the page takes from GET /auth/me. */
export interface MeAnswer {
  user: Pick<SessionUser, "name" | "email"> & {
    platformAdmin: boolean;
    orgAdmin: boolean;
    twoFactorEnabled: boolean;
  };
  organization: { id?: string | number; status?: string };
}

export function normalizeMeAnswer(value: unknown): MeAnswer {
  const answer = isRecord(value) ? value : {};
  const user = isRecord(answer["user"]) ? answer["user"] : {};
  const organization = isRecord(answer["organization"]) ? answer["organization"] : {};

  const result: MeAnswer = {
    user: {
      platformAdmin: user["platformAdmin"] === true,
      orgAdmin: user["orgAdmin"] === true,
      twoFactorEnabled: user["twoFactorEnabled"] === true,
    },
    organization: {},
  };
  const { name, email } = user;
  if (typeof name === "string" && name !== "") {
    result.user.name = name;
  }
  if (typeof email === "string" && email !== "") {
    result.user.email = email;
  }
  const { id, status } = organization;
  if ((typeof id === "string" && id !== "") || (typeof id === "number" && Number.isFinite(id))) {
    result.organization.id = id;
  }
  if (typeof status === "string") {
    result.organization.status = status;
  }
  return result;
}

/** The parts of the Web Storage interface the store uses. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface SessionDeps {
  /** The storage to use; null or a throw when there is none. */
  storage: () => KeyValueStorage | null;
  request: (path: string) => Promise<unknown>;
  now: () => number;
}

function browserStorage(): KeyValueStorage | null {
  return typeof localStorage === "undefined" ? null : localStorage;
}

export class SessionStore {
  jwt = $state<string | null>(null);
  user = $state.raw<SessionUser | null>(null);
  organization = $state.raw<SessionOrganization | null>(null);
  memberships = $state.raw<Membership[]>([]);
  /** True while the first refresh after start-up runs. */
  syncing = $state(false);
  /** Raised by every `setSession` and `patchUser`; lets late answers see that the session moved on. */
  revision = $state(0);
  readonly isAuthenticated = $derived(typeof this.jwt === "string" && this.jwt !== "");

  /** Called when a refresh changed the organisation's status, so the router can check the current route. */
  onOrganizationRefreshed: () => void = () => undefined;

  private readonly deps: SessionDeps;
  private refresh: Promise<void> | null = null;
  private lastRefreshStart: number | null = null;

  constructor(deps: Partial<SessionDeps> = {}) {
    this.deps = {
      storage: deps.storage ?? browserStorage,
      request: deps.request ?? ((path) => apiRequest(path)),
      now: deps.now ?? (() => Date.now()),
    };
    this.restore();
  }

  private storage(): KeyValueStorage | null {
    try {
      return this.deps.storage();
    } catch {
      return null;
    }
  }

  restore(): void {
    let text: string | null = null;
    try {
      text = this.storage()?.getItem(SESSION_STORAGE_KEY) ?? null;
    } catch {
      // Disabled storage reads as no session.
    }
    const stored = readStoredSession(text);
    this.jwt = stored.jwt;
    this.user = stored.user;
    this.organization = stored.organization;
    this.memberships = stored.memberships;
  }

  persist(): void {
    const stored: StoredSession = {
      jwt: this.jwt,
      user: this.user,
      organization: this.organization,
      memberships: this.memberships,
    };
    try {
      this.storage()?.setItem(SESSION_STORAGE_KEY, JSON.stringify(stored));
    } catch {
      // A full or disabled storage only costs the session on the next start.
    }
  }

  setSession(partial: SessionPatch): void {
    if ("jwt" in partial) {
      this.jwt = partial.jwt === undefined || partial.jwt === "" ? null : partial.jwt;
    }
    if ("user" in partial) {
      this.user = partial.user ?? null;
    }
    if ("organization" in partial) {
      this.organization = partial.organization ?? null;
    }
    if ("memberships" in partial) {
      this.memberships = partial.memberships ?? [];
    }
    this.revision += 1;
    this.persist();
  }

  patchUser(partial: Partial<SessionUser>): void {
    if (this.user === null) {
      return;
    }
    this.user = { ...this.user, ...partial };
    this.revision += 1;
    this.persist();
  }

  setOrganization(organization: SessionOrganization | null): void {
    this.organization = organization;
    this.persist();
  }

  logout(): void {
    this.jwt = null;
    this.user = null;
    this.organization = null;
    this.memberships = [];
    try {
      this.storage()?.removeItem(SESSION_STORAGE_KEY);
    } catch {
      // Nothing to undo: the fields are already empty.
    }
  }

  /** Re-reads the user and the organisation's status; only one refresh runs at a time. */
  syncSession({ initial = false }: { initial?: boolean } = {}): Promise<void> {
    if (!this.isAuthenticated) {
      return Promise.resolve();
    }
    if (this.refresh !== null) {
      return this.refresh;
    }
    const token = this.jwt;
    const revision = this.revision;
    this.lastRefreshStart = this.deps.now();
    if (initial) {
      this.syncing = true;
    }
    this.refresh = this.runRefresh(token, revision).finally(() => {
      this.refresh = null;
      this.syncing = false;
    });
    return this.refresh;
  }

  private async runRefresh(token: string | null, revision: number): Promise<void> {
    let answer: MeAnswer;
    try {
      answer = normalizeMeAnswer(await this.deps.request("/auth/me"));
    } catch {
      // The request function handles a 401; anything else leaves the stored session as it is.
      return;
    }
    // A sign-in, sign-out or organisation switch during the call makes the answer stale.
    if (this.jwt !== token || this.revision !== revision) {
      return;
    }
    this.patchUser(answer.user);

    const fresh = answer.organization;
    const chosen = this.organization;
    if (
      chosen !== null &&
      fresh.status !== undefined &&
      fresh.id !== undefined &&
      String(fresh.id) === organizationIdOf(chosen) &&
      fresh.status !== chosen.status
    ) {
      this.setOrganization({ ...chosen, status: fresh.status });
      this.onOrganizationRefreshed();
    }
  }

  /** For the document becoming visible again: refreshes unless the last refresh started under 30 s ago. */
  syncWhenVisible(): Promise<void> {
    const last = this.lastRefreshStart;
    if (last !== null && this.deps.now() - last < VISIBLE_SYNC_INTERVAL_MS) {
      return Promise.resolve();
    }
    return this.syncSession();
  }
}

export const session = new SessionStore();
