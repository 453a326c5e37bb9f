// The account screen's list of open sessions and the three ways to end them.

import { ApiError, apiRequest, signOut } from "../core";
import { PagedList, errorMessage, toasts } from "../kit/logic";
import { endSession } from "./api";
import { deviceDescription } from "./device";
import { normalizeOpenSession, type OpenSession } from "./model";
import { revokeMessage, revokeOtherSessions } from "./sessions";

export type SessionAction =
  | { readonly kind: "one"; readonly session: OpenSession }
  | { readonly kind: "others" }
  | { readonly kind: "this" };

const END_FAILED = "Não foi possível encerrar a sessão. Tente novamente.";

export function actionDialog(action: SessionAction): {
  title: string;
  message: string;
  confirm: string;
  tone: "primary" | "danger";
} {
  switch (action.kind) {
    case "one":
      return {
        title: "Encerrar sessão",
        message: `Encerrar a sessão em ${deviceDescription(action.session.userAgent)}? Esse dispositivo precisará entrar de novo.`,
        confirm: "Encerrar sessão",
        tone: "danger",
      };
    case "others":
      return {
        title: "Encerrar as outras sessões",
        message: "Encerrar todas as sessões, menos esta? Os outros dispositivos precisarão entrar de novo.",
        confirm: "Encerrar as outras",
        tone: "danger",
      };
    case "this":
      return {
        title: "Sair desta sessão",
        message: "Sair da conta neste dispositivo? Você precisará entrar de novo.",
        confirm: "Sair",
        tone: "primary",
      };
  }
}

export class AccountSessions {
  readonly list = new PagedList<OpenSession>({
    resource: "sessions",
    normalize: normalizeOpenSession,
    // A 401 already sent the user to sign in.
    failureText: (error) =>
      error instanceof ApiError && error.status === 401
        ? null
        : errorMessage(error, "Não foi possível carregar as sessões."),
  });
  action = $state.raw<SessionAction | null>(null);
  acting = $state(false);

  readonly canEndOthers = $derived(
    (this.list.paginator?.total ?? this.list.items.length) > 1 ||
      this.list.items.some((item) => !item.current),
  );

  reload(): Promise<void> {
    return this.list.reload();
  }

  close(): void {
    this.list.close();
  }

  ask(action: SessionAction): void {
    this.action = action;
  }

  dismiss(): void {
    if (!this.acting) {
      this.action = null;
    }
  }

  async confirm(): Promise<void> {
    const action = this.action;
    if (action === null || this.acting) {
      return;
    }
    this.acting = true;
    try {
      if (action.kind === "this") {
        await signOut();
        return;
      }
      if (action.kind === "one") {
        try {
          await endSession(action.session.id);
        } catch (error) {
          // Already gone is what the user asked for.
          if (!(error instanceof ApiError && error.status === 404)) {
            throw error;
          }
        }
        this.list.items = this.list.items.filter((item) => item.id !== action.session.id);
        toasts.show("Sessão encerrada.");
      } else {
        const result = await revokeOtherSessions((path, options) => apiRequest(path, options));
        toasts.show(revokeMessage(result), result.failed === 0 ? "success" : "danger");
      }
      this.action = null;
      void this.reload();
    } catch (error) {
      this.action = null;
      if (!(error instanceof ApiError && error.status === 401)) {
        toasts.show(errorMessage(error, END_FAILED), "danger");
      }
    } finally {
      this.acting = false;
    }
  }
}
