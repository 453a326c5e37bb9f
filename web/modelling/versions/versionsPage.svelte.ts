// The versions screen of one application: the application, the paged versions with their filters, the
// names of publishers, and the dialogs of the screen.

import { errorMessage, type FilterDefinition, toasts, PagedList, type FilterValues } from "../../kit/logic";
import { ApiError } from "../../core";
import { VERSION_STATUSES, versionStatusLabel } from "../../forms";
import { loadApplication, optionsOrEmpty } from "../applications/api";
import { unpublishVersion, versionsResource } from "./api";
import { type Application, namesById } from "../applications/model";
import { type FlowVersion, normalizeFlowVersion } from "./model";
import { choiceFilter, compactQuery, textFilter } from "../applications/listFilters";
import { AudiencesDialogState } from "./audiencesDialog.svelte";
import { PublicAccessDialogState } from "./publicAccessDialog.svelte";
import { PublishDialogState } from "./publishDialog.svelte";
import { VersionDialogState } from "./versionDialog.svelte";

export type ApplicationLoad =
  | { readonly kind: "loading" }
  | { readonly kind: "error"; readonly message: string }
  | { readonly kind: "ready"; readonly application: Application };

export const APPLICATION_NOT_FOUND = "Aplicativo não encontrado.";
export const WITHDRAW_FAILED = "Não foi possível retirar esta publicação.";

export const VERSION_FILTERS: readonly FilterDefinition[] = [
  { key: "q", label: "Descrição", type: "text", placeholder: "Buscar na descrição das alterações" },
  {
    key: "status",
    label: "Situação",
    type: "list",
    placeholder: "Todas",
    options: VERSION_STATUSES.map((status) => ({ id: status, name: versionStatusLabel(status) })),
  },
];

export interface VersionButtons {
  readonly editDescription: boolean;
  readonly editAudiences: boolean;
  readonly publish: boolean;
  readonly withdraw: boolean;
  readonly publishAgain: boolean;
  readonly publicAccess: boolean;
}

/** The card buttons a version offers, by the user's operations on the application and its state. */
export function versionButtons(
  status: FlowVersion["status"],
  can: { readonly model: boolean; readonly publish: boolean },
): VersionButtons {
  return {
    editDescription: can.model && status === "draft",
    editAudiences: can.model && (status === "draft" || status === "published"),
    publish: can.publish && status === "draft",
    withdraw: can.publish && status === "published",
    publishAgain: can.publish && status === "unpublished",
    publicAccess: can.model,
  };
}

export class VersionsScreen {
  readonly appId: string;
  load = $state.raw<ApplicationLoad>({ kind: "loading" });
  /** Publisher names by id, for versions whose answer carries only the id. */
  people = $state.raw<ReadonlyMap<string, string>>(namesById([]));

  readonly list: PagedList<FlowVersion, FilterValues>;
  readonly versionDialog = new VersionDialogState();
  readonly publishDialog = new PublishDialogState();
  readonly audiencesDialog = new AudiencesDialogState();
  readonly publicAccessDialog = new PublicAccessDialogState();

  withdrawing = $state.raw<FlowVersion | null>(null);
  withdrawBusy = $state(false);
  withdrawError = $state<string | null>(null);

  #call = 0;

  constructor(appId: string) {
    this.appId = appId;
    this.list = new PagedList<FlowVersion, FilterValues>({
      resource: versionsResource(appId),
      normalize: normalizeFlowVersion,
      failureText: "Não foi possível carregar as versões.",
      query: (filters) =>
        compactQuery({
          q: textFilter(filters["q"]),
          status: choiceFilter(filters["status"], VERSION_STATUSES),
        }),
    });
  }

  get application(): Application | null {
    return this.load.kind === "ready" ? this.load.application : null;
  }

  async open(): Promise<void> {
    this.#call += 1;
    const call = this.#call;
    this.load = { kind: "loading" };
    void optionsOrEmpty("users").then((options) => {
      if (call === this.#call) {
        this.people = namesById(options);
      }
    });
    try {
      const application = await loadApplication(this.appId);
      if (call !== this.#call) {
        return;
      }
      this.load = { kind: "ready", application };
      await this.list.showPage(1);
    } catch (error) {
      if (call !== this.#call) {
        return;
      }
      // A 403 already went to the access-denied screen.
      const notFound = error instanceof ApiError && error.status === 404;
      this.load = {
        kind: "error",
        message: notFound ? APPLICATION_NOT_FOUND : errorMessage(error, APPLICATION_NOT_FOUND),
      };
    }
  }

  publisherName(version: FlowVersion): string {
    const { id, name } = version.publishedBy;
    return name !== "" ? name : (this.people.get(id) ?? id);
  }

  /** After any successful change the list is read again, keeping page and filters. */
  changed(notice: string): void {
    toasts.show(notice);
    void this.list.reload();
  }

  askWithdraw(version: FlowVersion): void {
    this.withdrawing = version;
    this.withdrawError = null;
  }

  cancelWithdraw(): void {
    if (!this.withdrawBusy) {
      this.withdrawing = null;
    }
  }

  async confirmWithdraw(): Promise<void> {
    const version = this.withdrawing;
    if (version === null || this.withdrawBusy) {
      return;
    }
    this.withdrawBusy = true;
    this.withdrawError = null;
    try {
      await unpublishVersion(version.id);
      this.withdrawing = null;
      this.changed(`Publicação da versão ${String(version.number)} retirada`);
    } catch (error) {
      this.withdrawError = errorMessage(error, WITHDRAW_FAILED);
    } finally {
      this.withdrawBusy = false;
    }
  }

  /** The audiences dialog may have saved the application's version selection. */
  audiencesSaved(): void {
    const application = this.audiencesDialog.application;
    if (application !== null && this.load.kind === "ready") {
      this.load = { kind: "ready", application };
    }
    this.changed("Versão atualizada");
  }

  close(): void {
    this.#call += 1;
    this.list.close();
  }
}
