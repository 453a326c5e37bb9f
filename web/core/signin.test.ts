import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { SessionPatch } from "./session.svelte";
import { completeSignIn, readSignInAnswer, signOut, type SessionAnswer } from "./signin";

describe("readSignInAnswer", () => {
  const user = { id: "u1", name: "Ana" };

  it.each([
    [
      "a session",
      { token: "T1", user, organization: { id: "o1" }, memberships: [{ id: "o1" }] },
      { kind: "session", token: "T1", user, organization: { id: "o1" }, memberships: [{ id: "o1" }] },
    ],
    [
      "a session without organisation or memberships",
      { token: "T1", user },
      { kind: "session", token: "T1", user, organization: null, memberships: [] },
    ],
    [
      "a session with ill-typed extras",
      { token: "T1", user, organization: "o1", memberships: "x" },
      { kind: "session", token: "T1", user, organization: null, memberships: [] },
    ],
    [
      "a challenge",
      { mfaRequired: true, mfaToken: "M1" },
      { kind: "challenge", mfaToken: "M1", mfaSetupRequired: false },
    ],
    [
      "a challenge to enrol",
      { mfaRequired: true, mfaToken: "M1", mfaSetupRequired: true },
      { kind: "challenge", mfaToken: "M1", mfaSetupRequired: true },
    ],
    ["a challenge without its token", { mfaRequired: true, token: "T1", user }, { kind: "invalid" }],
    ["an empty token", { token: "", user }, { kind: "invalid" }],
    ["a user that is not an object", { token: "T1", user: "ana" }, { kind: "invalid" }],
    ["nothing", null, { kind: "invalid" }],
  ])("%s", (_case, answer, expected) => {
    expect(readSignInAnswer(answer)).toEqual(expected);
  });

  it("never throws on any answer", () => {
    fc.assert(
      fc.property(fc.anything(), (answer) => {
        expect(["session", "challenge", "invalid"]).toContain(readSignInAnswer(answer).kind);
      }),
    );
  });
});

describe("completeSignIn", () => {
  function run(answer: Partial<SessionAnswer>, returnTo: string | undefined, current?: string) {
    const stored: SessionPatch[] = [];
    const navigations: { url: string; replace: boolean }[] = [];
    let dismissed = 0;
    completeSignIn(
      { kind: "session", token: "T1", user: { name: "Ana" }, organization: null, memberships: [], ...answer },
      returnTo,
      {
        setSession: (partial) => stored.push(partial),
        navigate: (url, options) => navigations.push({ url, ...options }),
        currentReturnTo: () => current,
        dismissToasts: () => {
          dismissed += 1;
        },
      },
    );
    return { stored, navigations, dismissed };
  }

  it("stores the whole session and dismisses any toast", () => {
    const organization = { id: "o1" };
    const { stored, dismissed } = run({ organization, memberships: [organization] }, "/");

    expect(stored).toEqual([{ jwt: "T1", user: { name: "Ana" }, organization, memberships: [organization] }]);
    expect(dismissed).toBe(1);
  });

  it.each<[string, string | undefined, string | undefined, boolean, string]>([
    ["a safe return address", "/tarefas/42", undefined, true, "/tarefas/42"],
    ["a return address beginning with //", "//evil.example.com", undefined, true, "/"],
    ["the same without organisation", "//evil.example.com", undefined, false, "/organizacoes/selecionar"],
    ["no return address, with organisation", undefined, undefined, true, "/"],
    ["the current address's returnTo", undefined, "/relatorios", true, "/relatorios"],
    ["a given address before the current one", "/tarefas", "/relatorios", false, "/tarefas"],
  ])("goes, replacing, for %s", (_case, returnTo, current, withOrganization, target) => {
    const { navigations } = run({ organization: withOrganization ? { id: "o1" } : null }, returnTo, current);
    expect(navigations).toEqual([{ url: target, replace: true }]);
  });
});

describe("signOut", () => {
  it.each([
    ["the server confirms", () => Promise.resolve(null)],
    ["the server fails", () => Promise.reject(new Error("offline"))],
  ])("ends the session and goes to sign-in when %s", async (_case, request) => {
    const steps: string[] = [];

    await signOut({
      request: (path) => {
        steps.push(`POST ${path}`);
        return request();
      },
      logout: () => steps.push("logout"),
      navigate: (url, { replace }) => steps.push(`${replace ? "replace" : "push"} ${url}`),
    });

    expect(steps).toEqual(["POST /auth/logout", "logout", "replace /login"]);
  });
});
