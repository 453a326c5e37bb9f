import { describe, expect, it } from "vitest";
import { ApiError, type SessionAnswer, type SignInAnswer } from "../core";
import { INVALID_CODE, OPERATION_FAILED } from "./messages";
import type { ConfirmAnswer, EnrollSetup } from "./model";
import { type StepOutcome, type TwoFactorCalls, TwoFactorStep } from "./twoFactorStep.svelte";

const apiError = (code: string): ApiError =>
  new ApiError({ status: 400, code, message: "Servidor.", rawPayload: null });
const session: SessionAnswer = { kind: "session", token: "T", user: {}, organization: null, memberships: [] };

function harness(setupRequired: boolean, calls: Partial<TwoFactorCalls>) {
  const outcomes: StepOutcome[] = [];
  const sent: unknown[] = [];
  const step = new TwoFactorStep({ mfaToken: "M1", setupRequired }, (outcome) => outcomes.push(outcome), {
    setup: calls.setup ?? (() => Promise.resolve<EnrollSetup>({ otpauthUri: "otpauth://x", secret: "K" })),
    confirm: (code, token) => {
      sent.push({ code, token });
      return (
        calls.confirm?.(code, token) ?? Promise.resolve<ConfirmAnswer>({ recoveryCodes: [], session: null })
      );
    },
    verify: (token, proof) => {
      sent.push({ token, ...proof });
      return calls.verify?.(token, proof) ?? Promise.resolve<SignInAnswer>(session);
    },
  });
  return { step, outcomes, sent };
}

describe("TwoFactorStep", () => {
  it("verifies a recovery code in its normalised form", async () => {
    const { step, outcomes, sent } = harness(false, {});
    step.toggleRecovery();
    step.recoveryCode = "ABCDE-12345";
    await step.submit();
    expect(sent).toEqual([{ token: "M1", recoveryCode: "abcde12345" }]);
    expect(outcomes).toEqual([{ kind: "signed-in", answer: session }]);
  });

  it.each([
    ["a short code", false, "12345"],
    ["a short recovery code", true, "ABCD"],
  ])("refuses %s without calling the server", async (_case, recovery, typed) => {
    const { step, sent } = harness(false, {});
    if (recovery) {
      step.toggleRecovery();
      step.recoveryCode = typed;
    } else {
      step.code = typed;
    }
    await step.submit();
    expect(sent).toEqual([]);
    expect(step.fieldError).not.toBeNull();
  });

  it.each([
    ["invalid_code", { fieldError: INVALID_CODE, formError: null, outcomes: [] }],
    ["http_500", { fieldError: null, formError: "Servidor.", outcomes: [] }],
    [
      "mfa_token_invalid",
      { fieldError: null, formError: null, outcomes: [{ kind: "restart", expired: true }] },
    ],
  ])("a verify failure %s", async (code, expected) => {
    const { step, outcomes } = harness(false, { verify: () => Promise.reject(apiError(code)) });
    step.code = "123 456";
    await step.submit();
    expect({ fieldError: step.fieldError, formError: step.formError, outcomes }).toEqual(expected);
    expect(step.busy).toBe(false);
  });

  it("an answer that is no session stays on the step", async () => {
    const { step, outcomes } = harness(false, { verify: () => Promise.resolve({ kind: "invalid" }) });
    step.code = "123456";
    await step.submit();
    expect(outcomes).toEqual([]);
    expect(step.formError).toBe(OPERATION_FAILED);
  });

  it("enrols, shows the codes, and without a session only goes back to sign in", async () => {
    const { step, outcomes, sent } = harness(true, {
      confirm: () => Promise.resolve({ recoveryCodes: ["a", "b"], session: null }),
    });
    expect(step.state).toBe("setup-loading");
    await step.start();
    expect(step.state).toBe("setup");
    step.code = "654321";
    await step.submit();
    expect(sent).toEqual([{ code: "654321", token: "M1" }]);
    expect(step.state).toBe("codes");
    expect(step.recoveryCodes).toEqual(["a", "b"]);
    step.leaveCodes();
    expect(outcomes).toEqual([{ kind: "restart", expired: false }]);
  });

  it("a failed setup can be tried again", async () => {
    let attempts = 0;
    const { step } = harness(true, {
      setup: () => {
        attempts += 1;
        return attempts === 1
          ? Promise.reject(new TypeError("offline"))
          : Promise.resolve({ otpauthUri: "u", secret: "s" });
      },
    });
    await step.start();
    expect({ state: step.state, formError: step.formError }).toEqual({
      state: "setup-failed",
      formError: OPERATION_FAILED,
    });
    await step.loadSetup();
    expect(step.state).toBe("setup");
  });
});
