import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  filterMemberships,
  isLocalDevelopmentHost,
  normalizeConfirmAnswer,
  normalizeDemoAccess,
  normalizeEnrollSetup,
  normalizeLinkRecord,
  normalizeMemberships,
  normalizeOpenSession,
  normalizeRecoveryCodes,
  passwordPolicyLines,
  readCallbackQuery,
} from "./model";

describe("passwordPolicyLines", () => {
  it.each([
    ["nothing", undefined, []],
    ["null", null, []],
    ["a list", ["Mínimo de 8 caracteres", 2, true], ["Mínimo de 8 caracteres", "2", "true"]],
    ["a text", "Use letras e números", ["Use letras e números"]],
    ["a blank text", "  ", []],
    ["a number", 12, ["12"]],
    ["false alone", false, ["false"]],
    [
      "an object",
      { minLength: 10, requireDigit: true, requireSymbol: false, history: { last: 3 } },
      ["Min Length: 10", "Require Digit", "Require Symbol: não exigido", 'History: {"last":3}'],
    ],
    ["an object with a text rule", { charset: "ascii" }, ["Charset: ascii"]],
    ["an empty object", {}, []],
  ])("%s", (_case, policy, lines) => {
    expect(passwordPolicyLines(policy)).toEqual(lines);
  });
});

describe("normalizeLinkRecord", () => {
  it.each([
    [
      "an invitation for a new account",
      { type: "invite", email: "a@b.c", passwordPolicy: { minLength: 8 } },
      { type: "invite", email: "a@b.c", passwordRequired: true, policy: ["Min Length: 8"] },
    ],
    [
      "an invitation for an existing account",
      { type: "invite", email: "a@b.c", passwordRequired: false },
      { type: "invite", email: "a@b.c", passwordRequired: false, policy: [] },
    ],
    [
      "a password requirement that is not exactly false",
      { type: "reset", passwordRequired: "false" },
      { type: "reset", email: "", passwordRequired: true, policy: [] },
    ],
    ["no record", null, { type: "", email: "", passwordRequired: true, policy: [] }],
  ])("%s", (_case, value, expected) => {
    expect(normalizeLinkRecord(value)).toEqual(expected);
  });
});

describe("normalizeConfirmAnswer", () => {
  const session = { token: "T1", user: { name: "Ana" }, organization: { id: "o1" }, memberships: [] };

  it("keeps the codes and the session of a sign-in", () => {
    expect(normalizeConfirmAnswer({ recoveryCodes: ["a", 3, "b"], session })).toEqual({
      recoveryCodes: ["a", "b"],
      session: { kind: "session", ...session },
    });
  });

  it.each([
    ["without a session", { recoveryCodes: ["a"] }],
    ["with a session that is not one", { recoveryCodes: ["a"], session: { token: "" } }],
  ])("has no session %s", (_case, value) => {
    expect(normalizeConfirmAnswer(value)).toEqual({ recoveryCodes: ["a"], session: null });
  });
});

describe("readCallbackQuery", () => {
  it.each([
    ["a token", { token: "T1", mfaToken: "M1" }, { kind: "token", token: "T1" }],
    [
      "a challenge to enrol",
      { mfaToken: "M1", mfaSetupRequired: "true" },
      { kind: "challenge", challenge: { mfaToken: "M1", setupRequired: true } },
    ],
    [
      "a challenge to verify",
      { mfaToken: "M1", mfaSetupRequired: "1" },
      { kind: "challenge", challenge: { mfaToken: "M1", setupRequired: false } },
    ],
    ["empty values", { token: "", mfaToken: "" }, { kind: "none" }],
    ["nothing", {}, { kind: "none" }],
  ])("%s", (_case, query, expected) => {
    expect(readCallbackQuery(query)).toEqual(expected);
  });
});

describe("memberships", () => {
  it("keeps those with an organisation id, numeric ids as text", () => {
    expect(
      normalizeMemberships([{ orgId: "o1", name: "Um" }, { orgId: 2, name: 5 }, { id: "o3" }, "o4", null]),
    ).toEqual([
      { orgId: "o1", name: "Um" },
      { orgId: "2", name: "" },
    ]);
  });

  const list = [
    { orgId: "1", name: "Prefeitura de São José" },
    { orgId: "2", name: "ÁGUAS DO VALE" },
    { orgId: "3", name: "Secretaria de Saúde" },
  ];

  it.each([
    ["são", ["1"]],
    ["SÃO JOSÉ", ["1"]],
    ["águas", ["2"]],
    [" de ", ["1", "3"]],
    ["", ["1", "2", "3"]],
    ["   ", ["1", "2", "3"]],
    ["sao", []],
  ])("search %j finds %j", (search, ids) => {
    expect(filterMemberships(list, search).map((membership) => membership.orgId)).toEqual(ids);
  });
});

describe("normalizeDemoAccess", () => {
  const account = { login: "ana.admin", name: "Ana", description: "Administradora" };

  it.each([
    ["accounts and a password", { accounts: [account, { name: "sem login" }], password: "p" }, true],
    ["no password", { accounts: [account], password: "" }, false],
    ["no accounts", { accounts: [], password: "p" }, false],
    ["nothing", null, false],
  ])("%s", (_case, value, shown) => {
    const access = normalizeDemoAccess(value);
    expect(access !== null).toBe(shown);
    if (access !== null) {
      expect(access.accounts).toEqual([account]);
    }
  });
});

describe("isLocalDevelopmentHost", () => {
  it.each([
    ["localhost", true],
    ["127.0.0.1", true],
    ["[::1]", true],
    ["varnelbpms.localhost", false],
    ["127.0.0.2", false],
    ["example.com", false],
  ])("%s → %s", (host, expected) => {
    expect(isLocalDevelopmentHost(host)).toBe(expected);
  });
});

describe("the answer normalisers never throw", () => {
  it.each([
    ["normalizeEnrollSetup", normalizeEnrollSetup],
    ["normalizeConfirmAnswer", normalizeConfirmAnswer],
    ["normalizeRecoveryCodes", normalizeRecoveryCodes],
    ["normalizeLinkRecord", normalizeLinkRecord],
    ["passwordPolicyLines", passwordPolicyLines],
    ["normalizeMemberships", normalizeMemberships],
    ["normalizeOpenSession", normalizeOpenSession],
    ["normalizeDemoAccess", normalizeDemoAccess],
  ])("%s on any JSON", (_name, normalize: (value: unknown) => unknown) => {
    fc.assert(
      fc.property(fc.jsonValue(), (value) => {
        expect(() => normalize(value)).not.toThrow();
      }),
    );
  });

  it("the policy lines are texts for any JSON", () => {
    fc.assert(
      fc.property(fc.jsonValue(), (value) => {
        expect(passwordPolicyLines(value).every((line) => typeof line === "string")).toBe(true);
      }),
    );
  });
});
