// The account screen's second-factor dialog: enable, disable or get new recovery codes.

import { ApiError, session } from "../core";
import { toasts } from "../kit/logic";
import * as api from "./api";
import { sixDigitError } from "./codes";
import { errorCodeOf, twoFactorErrorMessage } from "./messages";
import type { EnrollSetup } from "./model";

export type DialogKind = "enable" | "disable" | "regenerate";

export const DIALOG_TITLES: Readonly<Record<DialogKind, string>> = {
  enable: "Ativar segundo fator",
  disable: "Desativar segundo fator",
  regenerate: "Gerar novos códigos",
};

export class TwoFactorDialog {
  kind = $state<DialogKind | null>(null);
  view = $state<"loading" | "failed" | "form" | "codes">("form");
  enrollment = $state.raw<EnrollSetup | null>(null);
  code = $state("");
  fieldError = $state<string | null>(null);
  formError = $state<string | null>(null);
  busy = $state(false);
  codes = $state.raw<string[]>([]);
  codesMessage = $state("");

  open(kind: DialogKind): void {
    this.kind = kind;
    this.code = "";
    this.fieldError = null;
    this.formError = null;
    this.codes = [];
    this.view = "form";
    if (kind === "enable") {
      void this.loadSetup();
    }
  }

  close(): void {
    if (!this.busy) {
      this.kind = null;
    }
  }

  async loadSetup(): Promise<void> {
    this.view = "loading";
    this.formError = null;
    this.busy = true;
    try {
      this.enrollment = await api.startEnrollment();
      this.view = "form";
    } catch (error) {
      this.#fail(error);
      this.view = "failed";
    } finally {
      this.busy = false;
    }
  }

  async submit(): Promise<void> {
    const kind = this.kind;
    if (kind === null || this.busy || this.view !== "form") {
      return;
    }
    this.fieldError = sixDigitError(this.code);
    this.formError = null;
    if (this.fieldError !== null) {
      return;
    }
    const code = this.code.replace(/\s/g, "");
    this.busy = true;
    try {
      if (kind === "enable") {
        const answer = await api.confirmEnrollment(code);
        session.patchUser({ twoFactorEnabled: true });
        this.#showCodes(
          answer.recoveryCodes,
          "Segundo fator ativado. A partir da próxima entrada, o código do aplicativo será pedido.",
        );
      } else if (kind === "regenerate") {
        this.#showCodes(
          await api.regenerateRecoveryCodes(code),
          "Novos códigos gerados. Os códigos anteriores deixaram de valer.",
        );
      } else {
        await api.disableSecondFactor(code);
        session.patchUser({ twoFactorEnabled: false });
        toasts.show("Segundo fator desativado.");
        this.busy = false;
        this.close();
      }
    } catch (error) {
      this.#fail(error);
    } finally {
      this.busy = false;
    }
  }

  #showCodes(codes: string[], message: string): void {
    this.codes = codes;
    this.codesMessage = message;
    this.view = "codes";
  }

  #fail(error: unknown): void {
    // The request function already handled an expired session.
    if (error instanceof ApiError && error.status === 401) {
      return;
    }
    const code = errorCodeOf(error);
    if (code === "twofactor_already_enabled") {
      session.patchUser({ twoFactorEnabled: true });
    } else if (code === "twofactor_not_enabled") {
      session.patchUser({ twoFactorEnabled: false });
    }
    if (code === "invalid_code") {
      this.fieldError = twoFactorErrorMessage(error);
    } else {
      this.formError = twoFactorErrorMessage(error);
    }
  }
}
