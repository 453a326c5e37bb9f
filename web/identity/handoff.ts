// What the single sign-on flow carries across the full-page trip to the provider and back: the return
// address in session storage (it must survive the navigation) and the challenge in memory (it must not).

import { safeReturnTo } from "../core";
import type { Challenge } from "./model";

export const SSO_RETURN_KEY = "varnelbpms.sso.returnTo";

/** The parts of the Web Storage interface used here. */
export interface SmallStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export type StorageSource = () => SmallStorage | null;

export const pageSessionStorage: StorageSource = () =>
  typeof sessionStorage === "undefined" ? null : sessionStorage;

let pendingChallenge: Challenge | null = null;

/** Held between the callback screen and the sign-in screen; never stored. */
export function holdChallenge(challenge: Challenge): void {
  pendingChallenge = challenge;
}

export function takeChallenge(): Challenge | null {
  const challenge = pendingChallenge;
  pendingChallenge = null;
  return challenge;
}

export function clearChallenge(): void {
  pendingChallenge = null;
}

// Disabled or full storage costs only the return address, never the sign-in.
function attempt(action: () => void): void {
  try {
    action();
  } catch {
    // ignored on purpose
  }
}

/** Before leaving for the provider: the accepted return address, or no key at all. */
export function storeSsoReturnTo(
  returnTo: string | undefined,
  storage: StorageSource = pageSessionStorage,
): void {
  const safe = safeReturnTo(returnTo);
  attempt(() => {
    const target = storage();
    if (safe === null) {
      target?.removeItem(SSO_RETURN_KEY);
    } else {
      target?.setItem(SSO_RETURN_KEY, safe);
    }
  });
}

/** Reads and removes the stored return address. */
export function takeSsoReturnTo(storage: StorageSource = pageSessionStorage): string | undefined {
  let value: string | null = null;
  attempt(() => {
    const source = storage();
    value = source?.getItem(SSO_RETURN_KEY) ?? null;
    source?.removeItem(SSO_RETURN_KEY);
  });
  return safeReturnTo(value) ?? undefined;
}

export const SIGNATURE_PENDING_KEY = "varnelbpms.sso.pending";
export const SIGNATURE_PROOF_KEY = "varnelbpms.sso.proof";

export interface ReauthWindow {
  readonly hasOpener: boolean;
  readonly storage: SmallStorage | null;
  close(): void;
}

/**
 * A provider window opened by the task screen to confirm a signature: the token goes to that screen through
 * local storage and the window closes, without touching the session. False when this is no such window.
 */
export function handOverSignatureToken(token: string, env: ReauthWindow): boolean {
  if (!env.hasOpener) {
    return false;
  }
  try {
    if (env.storage === null || env.storage.getItem(SIGNATURE_PENDING_KEY) === null) {
      return false;
    }
    env.storage.setItem(SIGNATURE_PROOF_KEY, token.trim());
  } catch {
    return false;
  }
  env.close();
  return true;
}
