// The signature window: a challenge for the action's content, the person's confirmation of identity (a
// password, a second-factor code or the corporate sign-on in a pop-up), then the action run with the token.

import { apiUrl } from "../core";
import type { FormDefinition, FormValues } from "../forms";
import { SIGNATURE_PENDING_KEY, SIGNATURE_PROOF_KEY, typedSixDigits } from "../identity";
import type { Timers } from "../kit/logic";
import type { IdentityConfirmation } from "./api";
import type * as tasksApi from "./api";
import {
  type SignatureChallenge,
  type SignedDocument,
  type SignedLine,
  type TaskAction,
  collectSignedDocuments,
  signatureErrorText,
  signedContentLines,
} from "./model";

export const SSO_POLL_MS = 400;
export const SSO_WAIT_MS = 180_000;
export const SSO_WINDOW_NAME = "varnelbpms-sso-assinatura";
export const SSO_WINDOW_FEATURES = "width=520,height=680";

export const NO_CHALLENGE = "O servidor não devolveu o desafio de assinatura.";
export const NO_TOKEN = "O servidor não devolveu o token de assinatura.";
export const SIGNED_NOT_DONE =
  "A assinatura foi confirmada, mas a tarefa não pôde ser concluída. Gere um novo desafio para tentar de novo.";
export const SSO_NO_CODE = "A organização não informa o código necessário para a reautenticação.";
export const SSO_BLOCKED =
  "O navegador bloqueou a janela de reautenticação. Libere os pop-ups e tente de novo.";
export const SSO_TIMEOUT = "A reautenticação corporativa não foi concluída.";
export const PASSWORD_MISSING = "Informe a sua senha.";
export const CODE_INCOMPLETE = "Informe os 6 dígitos do código.";

export type SsoProvider = "google" | "microsoft";

/** The parts of the Web Storage interface used here. */
export interface KeyStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export type SignatureApi = Pick<typeof tasksApi, "requestSignatureChallenge" | "confirmSignature">;

export interface SignatureEnv {
  readonly api: SignatureApi;
  /** Local storage, or null where the page may not use it. */
  readonly storage: () => KeyStorage | null;
  /** Opens the pop-up; null when the browser blocked it. */
  readonly openWindow: (url: string, name: string, features: string) => unknown;
  readonly timers: Timers;
  readonly now: () => number;
  /** The organisation's code from the session. */
  readonly organizationCode: () => string;
}

/** What the window needs from the task screen. */
export interface SignatureHost {
  readonly taskId: string;
  readonly definition: FormDefinition;
  /** The data the task was loaded with. */
  readonly loadedData: FormValues;
  /** The data the action would send now. */
  readonly sendData: FormValues;
  execute(action: TaskAction, justification: string, signatureToken: string): Promise<boolean>;
}

export type SignaturePhase = "preparing" | "ready" | "failed" | "confirming" | "executing";

function attempt<T>(action: () => T, fallback: T): T {
  try {
    return action();
  } catch {
    // Unreadable storage reads as empty and an unwritable one is skipped.
    return fallback;
  }
}

export class SignatureWindow {
  phase = $state<SignaturePhase>("preparing");
  challenge = $state.raw<SignatureChallenge | null>(null);
  error = $state<string | null>(null);
  /** The error comes with "Tentar de novo" (a new challenge). */
  canRetry = $state(false);
  password = $state("");
  code = $state("");
  inputError = $state<string | null>(null);
  ssoWaiting = $state(false);

  readonly action: TaskAction;
  readonly justification: string;
  readonly sendData: FormValues;
  readonly lines: readonly SignedLine[];
  readonly #host: SignatureHost;
  readonly #env: SignatureEnv;
  readonly #loadedDocuments: readonly SignedDocument[];
  #sequence = 0;
  #poll: unknown = undefined;

  constructor(action: TaskAction, justification: string, host: SignatureHost, env: SignatureEnv) {
    this.action = action;
    this.justification = justification;
    this.#host = host;
    this.#env = env;
    this.sendData = host.sendData;
    this.lines = signedContentLines(host.definition, this.sendData);
    this.#loadedDocuments = collectSignedDocuments(host.definition, this.sendData, host.loadedData);
  }

  get title(): string {
    return `Assinar: ${this.action.label}`;
  }

  /** The server's list when the challenge carries one, else what the data references. */
  get documents(): readonly SignedDocument[] {
    return this.challenge?.documents ?? this.#loadedDocuments;
  }

  /** Not dismissible while confirming or executing. */
  get closable(): boolean {
    return this.phase !== "confirming" && this.phase !== "executing";
  }

  async requestChallenge(): Promise<void> {
    const sequence = ++this.#sequence;
    this.#stopPoll();
    this.phase = "preparing";
    this.challenge = null;
    this.error = null;
    this.canRetry = false;
    this.inputError = null;
    let challenge: SignatureChallenge;
    try {
      challenge = await this.#env.api.requestSignatureChallenge(
        this.#host.taskId,
        this.action.id,
        this.sendData,
      );
    } catch (error) {
      if (sequence === this.#sequence) this.#fail(signatureErrorText(error));
      return;
    }
    if (sequence !== this.#sequence) return;
    if (challenge.id === "") {
      this.#fail(NO_CHALLENGE);
      return;
    }
    this.challenge = challenge;
    this.phase = "ready";
  }

  setCode(text: string): void {
    this.code = typedSixDigits(text);
  }

  /** "Confirmar identidade" for a password or a code. */
  async confirm(): Promise<void> {
    const challenge = this.challenge;
    if (challenge === null || this.phase !== "ready") return;
    if (challenge.method === "password") {
      if (this.password === "") {
        this.inputError = PASSWORD_MISSING;
        return;
      }
      await this.#confirmWith({ password: this.password });
    } else if (challenge.method === "totp") {
      if (this.code.length !== 6) {
        this.inputError = CODE_INCOMPLETE;
        return;
      }
      await this.#confirmWith({ code: this.code });
    }
  }

  /** The corporate sign-on in a pop-up; its return screen leaves the proof in local storage. */
  startSso(provider: SsoProvider): void {
    const challenge = this.challenge;
    if (challenge === null || this.phase !== "ready" || this.ssoWaiting) return;
    this.error = null;
    this.canRetry = false;
    const code = this.#env.organizationCode().trim();
    if (code === "") {
      this.error = SSO_NO_CODE;
      return;
    }
    const pending = JSON.stringify({
      taskId: this.#host.taskId,
      actionId: this.action.id,
      label: this.action.label,
    });
    attempt(() => {
      const storage = this.#env.storage();
      // A proof left by an earlier attempt must never confirm this one.
      storage?.removeItem(SIGNATURE_PROOF_KEY);
      storage?.setItem(SIGNATURE_PENDING_KEY, pending);
    }, undefined);
    const url = apiUrl(`/auth/sso/${provider}/start`, { org: code, purpose: "signature" });
    const opened = attempt(() => this.#env.openWindow(url, SSO_WINDOW_NAME, SSO_WINDOW_FEATURES), null);
    if (opened === null || opened === undefined) {
      this.#removeKeys(false);
      this.error = SSO_BLOCKED;
      return;
    }
    this.ssoWaiting = true;
    const sequence = this.#sequence;
    const started = this.#env.now();
    const tick = (): void => {
      this.#poll = undefined;
      if (sequence !== this.#sequence || !this.ssoWaiting) return;
      const proof = attempt(() => this.#env.storage()?.getItem(SIGNATURE_PROOF_KEY) ?? "", "").trim();
      if (proof !== "") {
        this.#removeKeys(true);
        this.ssoWaiting = false;
        void this.#confirmWith({ ssoToken: proof });
        return;
      }
      if (this.#env.now() - started >= SSO_WAIT_MS) {
        this.#removeKeys(false);
        this.ssoWaiting = false;
        this.error = SSO_TIMEOUT;
        return;
      }
      this.#poll = this.#env.timers.setTimeout(tick, SSO_POLL_MS);
    };
    this.#poll = this.#env.timers.setTimeout(tick, SSO_POLL_MS);
  }

  /** Leaving the window: answers and the poll stop, and no pending sign-on is left behind. */
  dispose(): void {
    this.#sequence += 1;
    if (this.ssoWaiting) {
      this.ssoWaiting = false;
      this.#removeKeys(false);
    }
    this.#stopPoll();
  }

  async #confirmWith(confirmation: IdentityConfirmation): Promise<void> {
    const challenge = this.challenge;
    if (challenge === null) return;
    const sequence = this.#sequence;
    this.phase = "confirming";
    this.error = null;
    this.inputError = null;
    let token: string;
    try {
      token = (await this.#env.api.confirmSignature(challenge.id, confirmation)).signatureToken;
    } catch (error) {
      if (sequence !== this.#sequence) return;
      this.phase = "ready";
      this.error = signatureErrorText(error);
      // The challenge stays for another password; a changed content needs the new one offered here.
      this.canRetry = true;
      return;
    }
    if (sequence !== this.#sequence) return;
    if (token === "") {
      this.phase = "ready";
      this.error = NO_TOKEN;
      this.canRetry = true;
      return;
    }
    this.password = "";
    this.code = "";
    this.phase = "executing";
    const done = await this.#host.execute(this.action, this.justification, token);
    if (done || sequence !== this.#sequence) return;
    // The token is spent or bound to the old content: only a new challenge can go on.
    this.#fail(SIGNED_NOT_DONE);
  }

  #fail(message: string): void {
    this.challenge = null;
    this.phase = "failed";
    this.error = message;
    this.canRetry = true;
  }

  #removeKeys(withProof: boolean): void {
    attempt(() => {
      const storage = this.#env.storage();
      storage?.removeItem(SIGNATURE_PENDING_KEY);
      if (withProof) storage?.removeItem(SIGNATURE_PROOF_KEY);
    }, undefined);
  }

  #stopPoll(): void {
    if (this.#poll !== undefined) {
      this.#env.timers.clearTimeout(this.#poll);
      this.#poll = undefined;
    }
  }
}
