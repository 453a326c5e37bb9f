// The identity domain's public surface for other domains; its screens come through the route table.

export { groupKey, normalizeRecoveryCode, recoveryCodeError, sixDigitError, typedSixDigits } from "./codes";
export { deviceDescription } from "./device";
export { SSO_RETURN_KEY, SIGNATURE_PENDING_KEY, SIGNATURE_PROOF_KEY } from "./handoff";
export { signInErrorMessage, ssoErrorMessage, twoFactorErrorMessage } from "./messages";
export { KEPT_LOCAL_KEYS, clearOrganizationStorage, switchOrganization } from "./organizations";
export { revokeMessage, revokeOtherSessions, type RevokeResult } from "./sessions";
export { identityMenu, identityRoutes } from "./routes";
