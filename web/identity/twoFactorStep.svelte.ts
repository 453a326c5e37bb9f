// The second-factor step of the sign-in screen: prove the factor, or enrol it when the organisation demands
// one the user has not set up. The screen draws this state; the calls come in so tests can drive them.

import type { SessionAnswer, SignInAnswer } from "../core";
import * as api from "./api";
import { normalizeRecoveryCode, recoveryCodeError, sixDigitError } from "./codes";
import { OPERATION_FAILED, errorCodeOf, twoFactorErrorMessage } from "./messages";
import type { Challenge, ConfirmAnswer, EnrollSetup } from "./model";

export type StepState = "verify" | "setup-loading" | "setup" | "setup-failed" | "codes";

export type StepOutcome =
  | { readonly kind: "signed-in"; readonly answer: SessionAnswer }
  | { readonly kind: "restart"; readonly expired: boolean };

export interface TwoFactorCalls {
  setup(mfaToken: string): Promise<EnrollSetup>;
  confirm(code: string, mfaToken: string): Promise<ConfirmAnswer>;
  verify(mfaToken: string, proof: api.SecondFactorProof): Promise<SignInAnswer>;
}

const pageCalls: TwoFactorCalls = {
  setup: (mfaToken) => api.startEnrollment(mfaToken),
  confirm: (code, mfaToken) => api.confirmEnrollment(code, mfaToken),
  verify: (mfaToken, proof) => api.verifySecondFactor(mfaToken, proof),
};

export class TwoFactorStep {
  state = $state<StepState>("verify");
  enrollment = $state.raw<EnrollSetup | null>(null);
  recoveryMode = $state(false);
  code = $state("");
  recoveryCode = $state("");
  /** Under the input. */
  fieldError = $state<string | null>(null);
  /** Above the form. */
  formError = $state<string | null>(null);
  busy = $state(false);
  recoveryCodes = $state.raw<string[]>([]);
  /** The session a confirmation brought, to complete the sign-in after the codes. */
  confirmedSession = $state.raw<SessionAnswer | null>(null);

  readonly title = $derived(
    this.state === "setup"
      ? "Configure o segundo fator"
      : this.state === "codes"
        ? "Segundo fator ativado"
        : "Confirme sua identidade",
  );

  readonly #challenge: Challenge;
  readonly #calls: TwoFactorCalls;
  readonly #finish: (outcome: StepOutcome) => void;

  constructor(
    challenge: Challenge,
    finish: (outcome: StepOutcome) => void,
    calls: TwoFactorCalls = pageCalls,
  ) {
    this.#challenge = challenge;
    this.#finish = finish;
    this.#calls = calls;
    if (challenge.setupRequired) {
      this.state = "setup-loading";
    }
  }

  /** Starts the enrolment when the challenge asks for one; nothing to do otherwise. */
  async start(): Promise<void> {
    if (this.state === "setup-loading" || this.state === "setup-failed") {
      await this.loadSetup();
    }
  }

  async loadSetup(): Promise<void> {
    this.state = "setup-loading";
    this.formError = null;
    try {
      this.enrollment = await this.#calls.setup(this.#challenge.mfaToken);
      this.state = "setup";
    } catch (error) {
      if (this.#expired(error)) {
        return;
      }
      this.formError = twoFactorErrorMessage(error);
      this.state = "setup-failed";
    }
  }

  toggleRecovery(): void {
    this.recoveryMode = !this.recoveryMode;
    this.fieldError = null;
    this.formError = null;
  }

  async submit(): Promise<void> {
    if (this.busy || (this.state !== "verify" && this.state !== "setup")) {
      return;
    }
    const useRecovery = this.state === "verify" && this.recoveryMode;
    const invalid = useRecovery ? recoveryCodeError(this.recoveryCode) : sixDigitError(this.code);
    this.fieldError = invalid;
    this.formError = null;
    if (invalid !== null) {
      return;
    }
    const code = this.code.replace(/\s/g, "");
    this.busy = true;
    try {
      if (this.state === "setup") {
        const answer = await this.#calls.confirm(code, this.#challenge.mfaToken);
        this.recoveryCodes = answer.recoveryCodes;
        this.confirmedSession = answer.session;
        this.state = "codes";
        return;
      }
      const proof = useRecovery ? { recoveryCode: normalizeRecoveryCode(this.recoveryCode) } : { code };
      const answer = await this.#calls.verify(this.#challenge.mfaToken, proof);
      if (answer.kind === "session") {
        this.#finish({ kind: "signed-in", answer });
      } else {
        this.formError = OPERATION_FAILED;
      }
    } catch (error) {
      if (this.#expired(error)) {
        return;
      }
      if (errorCodeOf(error) === "invalid_code") {
        this.fieldError = twoFactorErrorMessage(error);
      } else {
        this.formError = twoFactorErrorMessage(error);
      }
    } finally {
      this.busy = false;
    }
  }

  /** "Guardei os códigos": on with the session the confirmation brought, else back to sign in again. */
  leaveCodes(): void {
    const answer = this.confirmedSession;
    this.#finish(answer === null ? { kind: "restart", expired: false } : { kind: "signed-in", answer });
  }

  back(): void {
    this.#finish({ kind: "restart", expired: false });
  }

  #expired(error: unknown): boolean {
    if (errorCodeOf(error) !== "mfa_token_invalid") {
      return false;
    }
    this.#finish({ kind: "restart", expired: true });
    return true;
  }
}
