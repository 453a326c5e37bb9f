// Turning a sign-in answer into the page's session.

import { apiRequest } from "./api";
import { LOGIN_PATH, ORGANIZATION_CHOICE_PATH, router, safeReturnTo } from "./router.svelte";
import { session, type Membership, type SessionOrganization, type SessionUser } from "./session.svelte";
import { isRecord } from "./read";

export interface SessionAnswer {
  readonly kind: "session";
  readonly token: string;
  readonly user: SessionUser;
  readonly organization: SessionOrganization | null;
  readonly memberships: Membership[];
}

export interface ChallengeAnswer {
  readonly kind: "challenge";
  readonly mfaToken: string;
  readonly mfaSetupRequired: boolean;
}

export type SignInAnswer = SessionAnswer | ChallengeAnswer | { readonly kind: "invalid" };

/** Reads the answer of POST /auth/login: a session, a second-factor challenge, or neither. */
export function readSignInAnswer(value: unknown): SignInAnswer {
  if (!isRecord(value)) {
    return { kind: "invalid" };
  }
  const { mfaRequired, mfaToken, mfaSetupRequired, token, user, organization, memberships } = value;
  if (mfaRequired === true) {
    return typeof mfaToken === "string" && mfaToken !== ""
      ? { kind: "challenge", mfaToken, mfaSetupRequired: mfaSetupRequired === true }
      : { kind: "invalid" };
  }
  if (typeof token !== "string" || token === "" || !isRecord(user)) {
    return { kind: "invalid" };
  }
  return {
    kind: "session",
    token,
    user,
    organization: isRecord(organization) ? organization : null,
    memberships: Array.isArray(memberships) ? memberships.filter(isRecord) : [],
  };
}

export interface CompleteSignInDeps {
  setSession: (typeof session)["setSession"];
  navigate: (url: string, options: { replace: boolean }) => void;
  currentReturnTo: () => string | undefined;
  dismissToasts: () => void;
}

// Components must not load with this module (logic tests run without a DOM), so the root hands over the
// kit's toast dismissal.
let dismissPageToasts: () => void = () => undefined;

export function configureSignIn(hooks: { dismissToasts: () => void }): void {
  dismissPageToasts = hooks.dismissToasts;
}

const pageDeps: CompleteSignInDeps = {
  setSession: (partial) => {
    session.setSession(partial);
  },
  navigate: (url, options) => {
    router.navigate(url, options);
  },
  currentReturnTo: () => router.current.query["returnTo"],
  dismissToasts: () => {
    dismissPageToasts();
  },
};

/**
 * Stores the session and leaves the sign-in screen: for the return address when it stays inside the page,
 * else for the start page, or for the organisation choice when the answer chose none.
 */
export function completeSignIn(
  answer: SessionAnswer,
  returnTo?: string,
  deps: CompleteSignInDeps = pageDeps,
): void {
  deps.setSession({
    jwt: answer.token,
    user: answer.user,
    organization: answer.organization,
    memberships: answer.memberships,
  });
  deps.dismissToasts();
  const target =
    safeReturnTo(returnTo ?? deps.currentReturnTo()) ??
    (answer.organization === null ? ORGANIZATION_CHOICE_PATH : "/");
  deps.navigate(target, { replace: true });
}

export interface SignOutDeps {
  request: (path: string) => Promise<unknown>;
  logout: () => void;
  navigate: (url: string, options: { replace: boolean }) => void;
}

const signOutPageDeps: SignOutDeps = {
  // An already expired token must not turn signing out into the expired-session notice.
  request: (path) => apiRequest(path, { method: "POST", silentUnauthorized: true, silentForbidden: true }),
  logout: () => {
    session.logout();
  },
  navigate: (url, options) => {
    router.navigate(url, options);
  },
};

/** Ends the session on the server, then here, whatever the server answered, and goes to the sign-in screen. */
export async function signOut(deps: SignOutDeps = signOutPageDeps): Promise<void> {
  try {
    await deps.request("/auth/logout");
  } catch {
    // The local session ends all the same; the server's one expires by itself.
  }
  deps.logout();
  deps.navigate(LOGIN_PATH, { replace: true });
}
