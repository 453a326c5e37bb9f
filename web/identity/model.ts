// The identity answers as the screens read them. Every normaliser accepts any value and never throws.

import { idOf, isRecord, readSignInAnswer, textOf, type SessionAnswer } from "../core";

/** A second-factor challenge waiting to be answered. */
export interface Challenge {
  readonly mfaToken: string;
  readonly setupRequired: boolean;
}

/** What the provider's flow left in the address of the callback screen. */
export type CallbackOutcome =
  | { readonly kind: "token"; readonly token: string }
  | { readonly kind: "challenge"; readonly challenge: Challenge }
  | { readonly kind: "none" };

export function readCallbackQuery(query: Readonly<Record<string, string>>): CallbackOutcome {
  const token = query["token"] ?? "";
  if (token !== "") {
    return { kind: "token", token };
  }
  const mfaToken = query["mfaToken"] ?? "";
  if (mfaToken !== "") {
    return {
      kind: "challenge",
      challenge: { mfaToken, setupRequired: query["mfaSetupRequired"] === "true" },
    };
  }
  return { kind: "none" };
}

export interface EnrollSetup {
  /** The provisioning address the authenticator reads from the QR Code. */
  readonly otpauthUri: string;
  readonly secret: string;
}

export function normalizeEnrollSetup(value: unknown): EnrollSetup {
  const source = isRecord(value) ? value : {};
  return { otpauthUri: textOf(source["otpauthUri"]), secret: textOf(source["secret"]) };
}

function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

export interface ConfirmAnswer {
  readonly recoveryCodes: string[];
  /** Present when the confirmation also completed a sign-in. */
  readonly session: SessionAnswer | null;
}

export function normalizeConfirmAnswer(value: unknown): ConfirmAnswer {
  const source = isRecord(value) ? value : {};
  const session = readSignInAnswer(source["session"]);
  return {
    recoveryCodes: textList(source["recoveryCodes"]),
    session: session.kind === "session" ? session : null,
  };
}

export function normalizeRecoveryCodes(value: unknown): string[] {
  return isRecord(value) ? textList(value["recoveryCodes"]) : [];
}

/** The record behind an invitation or reset link. */
export interface LinkRecord {
  readonly type: string;
  readonly email: string;
  /** False only when the invited person already has an account. */
  readonly passwordRequired: boolean;
  readonly policy: string[];
}

export function normalizeLinkRecord(value: unknown): LinkRecord {
  const source = isRecord(value) ? value : {};
  return {
    type: textOf(source["type"]),
    email: textOf(source["email"]),
    passwordRequired: source["passwordRequired"] !== false,
    policy: passwordPolicyLines(source["passwordPolicy"]),
  };
}

/** "minLength" → "Min Length". */
export function policyLabel(key: string): string {
  const spaced = key.replace(/([A-Z])/g, " $1").trim();
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

function scalarText(value: unknown): string {
  if (typeof value === "string") {
    return value;
  }
  if (typeof value === "object" && value !== null) {
    return JSON.stringify(value);
  }
  return String(value);
}

/** The organisation's password rules as the lines the password form lists. */
export function passwordPolicyLines(policy: unknown): string[] {
  if (policy === null || policy === undefined) {
    return [];
  }
  if (Array.isArray(policy)) {
    return policy.filter((item) => item !== null && item !== undefined).map(scalarText);
  }
  if (typeof policy === "string") {
    return policy.trim() === "" ? [] : [policy];
  }
  if (!isRecord(policy)) {
    return [scalarText(policy)];
  }
  return Object.entries(policy).map(([key, rule]) => {
    const label = policyLabel(key);
    if (rule === true) {
      return label;
    }
    if (rule === false) {
      return `${label}: não exigido`;
    }
    return `${label}: ${scalarText(rule)}`;
  });
}

export interface OrgMembership {
  readonly orgId: string;
  readonly name: string;
}

export function normalizeMemberships(value: unknown): OrgMembership[] {
  if (!Array.isArray(value)) {
    return [];
  }
  return value.flatMap((item): OrgMembership[] => {
    if (!isRecord(item)) {
      return [];
    }
    const orgId = idOf(item["orgId"]);
    return orgId === "" ? [] : [{ orgId, name: textOf(item["name"]) }];
  });
}

/** Containment of the search in the name, ignoring case as Portuguese writes it. */
export function filterMemberships(memberships: readonly OrgMembership[], search: string): OrgMembership[] {
  const wanted = search.trim().toLocaleLowerCase("pt-BR");
  if (wanted === "") {
    return [...memberships];
  }
  return memberships.filter((membership) => membership.name.toLocaleLowerCase("pt-BR").includes(wanted));
}

/** One of the user's open sessions. */
export interface OpenSession {
  readonly id: string;
  /** The session making the call. */
  readonly current: boolean;
  readonly userAgent: string;
  readonly createdAt: string;
  readonly lastSeenAt: string;
  readonly ip: string;
}

export function normalizeOpenSession(value: unknown): OpenSession {
  const source = isRecord(value) ? value : {};
  return {
    id: idOf(source["id"]),
    current: source["current"] === true,
    userAgent: textOf(source["userAgent"]),
    createdAt: textOf(source["createdAt"]),
    lastSeenAt: textOf(source["lastSeenAt"]),
    ip: textOf(source["ip"]),
  };
}

/** The development accounts of the local sign-in aid. */
export interface DemoAccess {
  readonly accounts: { readonly login: string; readonly name: string; readonly description: string }[];
  readonly password: string;
}

/** Null unless there is at least one account and a password: the panel then stays hidden. */
export function normalizeDemoAccess(value: unknown): DemoAccess | null {
  if (!isRecord(value)) {
    return null;
  }
  const password = textOf(value["password"]);
  const accounts = (Array.isArray(value["accounts"]) ? value["accounts"] : []).flatMap((item) => {
    if (!isRecord(item)) {
      return [];
    }
    const login = textOf(item["login"]);
    return login === ""
      ? []
      : [{ login, name: textOf(item["name"]), description: textOf(item["description"]) }];
  });
  return accounts.length === 0 || password === "" ? null : { accounts, password };
}

const LOCAL_HOSTS = new Set(["localhost", "127.0.0.1", "[::1]"]);

/** The sign-in aid only ever shows on a developer's own machine. */
export function isLocalDevelopmentHost(hostname: string): boolean {
  return LOCAL_HOSTS.has(hostname);
}
