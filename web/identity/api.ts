// The identity calls. The link and recovery calls run without a session and never end one.

import { apiRequest, readSignInAnswer, type SignInAnswer } from "../core";
import {
  normalizeConfirmAnswer,
  normalizeDemoAccess,
  normalizeEnrollSetup,
  normalizeLinkRecord,
  normalizeMemberships,
  normalizeRecoveryCodes,
  type ConfirmAnswer,
  type DemoAccess,
  type EnrollSetup,
  type LinkRecord,
  type OrgMembership,
} from "./model";
import { sessionPath } from "./sessions";

const anonymous = { bearerToken: "", silentUnauthorized: true, silentForbidden: true } as const;

function post(path: string, body: unknown): Promise<unknown> {
  return apiRequest(path, { method: "POST", body });
}

export async function signIn(login: string, password: string): Promise<SignInAnswer> {
  return readSignInAnswer(await post("/auth/login", { login: login.trim(), password }));
}

/** During sign-in the challenge's token says who enrols; from the account screen the session does. */
export async function startEnrollment(mfaToken?: string): Promise<EnrollSetup> {
  return normalizeEnrollSetup(await post("/auth/2fa/setup", mfaToken === undefined ? {} : { mfaToken }));
}

export async function confirmEnrollment(code: string, mfaToken?: string): Promise<ConfirmAnswer> {
  return normalizeConfirmAnswer(
    await post("/auth/2fa/confirm", mfaToken === undefined ? { code } : { code, mfaToken }),
  );
}

export type SecondFactorProof = { readonly code: string } | { readonly recoveryCode: string };

export async function verifySecondFactor(mfaToken: string, proof: SecondFactorProof): Promise<SignInAnswer> {
  return readSignInAnswer(await post("/auth/2fa/verify", { mfaToken, ...proof }));
}

export async function disableSecondFactor(code: string): Promise<void> {
  await post("/auth/2fa/disable", { code });
}

export async function regenerateRecoveryCodes(code: string): Promise<string[]> {
  return normalizeRecoveryCodes(await post("/auth/2fa/recovery-codes", { code }));
}

export async function fetchLinkRecord(token: string): Promise<LinkRecord> {
  return normalizeLinkRecord(await apiRequest(`/auth/tokens/${encodeURIComponent(token)}`, anonymous));
}

/** Without a password the invited person joins with the account they already have. */
export async function acceptInvite(token: string, password?: string): Promise<void> {
  await apiRequest("/auth/accept-invite", {
    ...anonymous,
    method: "POST",
    body: password === undefined ? { token } : { token, password },
  });
}

export async function resetPassword(token: string, password: string): Promise<void> {
  await apiRequest("/auth/reset-password", { ...anonymous, method: "POST", body: { token, password } });
}

export async function requestPasswordReset(login: string): Promise<void> {
  await apiRequest("/auth/forgot-password", { ...anonymous, method: "POST", body: { login: login.trim() } });
}

export async function fetchMemberships(): Promise<OrgMembership[]> {
  return normalizeMemberships(await apiRequest("/auth/memberships"));
}

export async function endCurrentSession(): Promise<void> {
  await apiRequest("/auth/logout", { method: "POST" });
}

export async function endSession(id: string): Promise<void> {
  await apiRequest(sessionPath(id), { method: "DELETE" });
}

/** The development server's test accounts; null wherever the route is absent or refuses. */
export async function fetchDemoAccess(): Promise<DemoAccess | null> {
  try {
    return normalizeDemoAccess(await apiRequest("/dev/demo-access", anonymous));
  } catch {
    return null;
  }
}
