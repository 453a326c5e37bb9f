// The public-access dialog of a version: loads what the checks need, edits the configuration, saves it.

import { toasts } from "../../kit/logic";
import { ApiError } from "../../core";
import { type FormField, loadForm, loadStepRules, loadVersion } from "../../forms";
import { loadApplication } from "../applications/api";
import { loadPublicAccess, savePublicAccess } from "./api";
import { type Application } from "../applications/model";
import { type FlowVersion, type IdentificationType, normalizeIdentificationField } from "./model";
import { loadFlow } from "../api";
import {
  type IdentificationRow,
  type PublicAccessDraft,
  type PublicAccessIssue,
  type StartStep,
  publicAccessIssues,
} from "./publicAccess";

export const NOT_DRAFT_ON_SAVE = "Somente versões em rascunho podem ter o acesso público alterado.";
export const NOT_DRAFT_ON_LOAD =
  "O servidor recusou a alteração: somente versões em rascunho podem ter o acesso público alterado.";
export const LOAD_FAILED = "Não foi possível carregar a configuração.";
export const SAVE_FAILED = "Não foi possível salvar o acesso público.";

export type PublicAccessPhase =
  | { readonly kind: "loading" }
  | { readonly kind: "notDraft"; readonly status: string; readonly message: string | null }
  | { readonly kind: "error"; readonly message: string }
  | { readonly kind: "ready" };

function emptyDraft(): PublicAccessDraft {
  return {
    enabled: false,
    identification: [],
    sharedFieldIds: [],
    sharedDocuments: false,
    allowAttachments: false,
  };
}

export class PublicAccessDialogState {
  version = $state.raw<FlowVersion | null>(null);
  application = $state.raw<Application | null>(null);
  phase = $state.raw<PublicAccessPhase>({ kind: "loading" });
  fields = $state.raw<FormField[]>([]);
  start = $state.raw<StartStep>({ exists: false, states: {} });
  draft = $state<PublicAccessDraft>(emptyDraft());
  /** Shown after a save attempt, cleared by the next edit. */
  issues = $state.raw<PublicAccessIssue[]>([]);
  serverFields = $state.raw<Readonly<Record<string, string>>>({});
  message = $state<string | null>(null);
  saved = $state(false);
  saving = $state(false);

  #sequence = 0;

  async show(version: FlowVersion, appId: string): Promise<void> {
    this.#sequence += 1;
    const sequence = this.#sequence;
    const current = (): boolean => sequence === this.#sequence;
    this.version = version;
    this.phase = { kind: "loading" };
    this.draft = emptyDraft();
    this.issues = [];
    this.serverFields = {};
    this.message = null;
    this.saved = false;
    try {
      const [application, loaded] = await Promise.all([loadApplication(appId), loadVersion(version.id)]);
      if (!current()) {
        return;
      }
      this.application = application;
      if (loaded.status !== "draft") {
        this.phase = { kind: "notDraft", status: loaded.status, message: null };
        return;
      }
      const [config, form, flow] = await Promise.all([
        loadPublicAccess(version.id),
        loadForm(version.id),
        loadFlow(version.id),
      ]);
      const startEvent = flow.elements.find((element) => element.type === "startEvent");
      const states =
        startEvent === undefined
          ? {}
          : await loadStepRules(version.id, startEvent.id, { silentForbidden: true }).then(
              (rules) => rules.fields,
              () => ({}),
            );
      if (!current()) {
        return;
      }
      this.fields = form.fields;
      this.start = { exists: startEvent !== undefined, states };
      this.draft = {
        ...config,
        identification: config.identification.map((row) => ({ ...row })),
        sharedFieldIds: [...config.sharedFieldIds],
      };
      this.phase = { kind: "ready" };
    } catch (error) {
      if (!current()) {
        return;
      }
      if (error instanceof ApiError && error.code === "version_not_draft") {
        this.phase = { kind: "error", message: NOT_DRAFT_ON_LOAD };
      } else {
        this.phase = { kind: "error", message: LOAD_FAILED };
      }
    }
  }

  close(): void {
    if (!this.saving) {
      this.#sequence += 1;
      this.version = null;
    }
  }

  /** Every edit goes through here, so the shown errors disappear until the next save attempt. */
  edited(): void {
    this.issues = [];
    this.saved = false;
  }

  toggleShared(fieldId: string, chosen: boolean): void {
    const others = this.draft.sharedFieldIds.filter((id) => id !== fieldId);
    this.draft.sharedFieldIds = chosen ? [...others, fieldId] : others;
    this.edited();
  }

  removeShared(fieldId: string): void {
    this.draft.sharedFieldIds = this.draft.sharedFieldIds.filter((id) => id !== fieldId);
    this.edited();
  }

  addRow(): void {
    const row: IdentificationRow = { key: "", label: "", type: "text", required: false };
    this.draft.identification = [...this.draft.identification, row];
    this.edited();
  }

  removeRow(index: number): void {
    this.draft.identification = this.draft.identification.filter((_, position) => position !== index);
    this.edited();
  }

  /** Keys and labels lose their surrounding blanks when the input loses focus. */
  trimRow(index: number): void {
    const row = this.draft.identification[index];
    if (row !== undefined) {
      row.key = row.key.trim();
      row.label = row.label.trim();
    }
  }

  setRowType(index: number, type: IdentificationType): void {
    const row = this.draft.identification[index];
    if (row !== undefined) {
      row.type = type;
      this.edited();
    }
  }

  async save(): Promise<void> {
    const version = this.version;
    if (version === null || this.saving || this.phase.kind !== "ready") {
      return;
    }
    const issues = publicAccessIssues(this.draft, this.fields, this.start);
    this.issues = issues;
    this.message = null;
    this.serverFields = {};
    if (issues.length > 0) {
      return;
    }
    this.saving = true;
    try {
      const saved = await savePublicAccess(version.id, {
        ...this.draft,
        identification: this.draft.identification.map(normalizeIdentificationField),
      });
      this.draft = { ...saved, identification: saved.identification.map((row) => ({ ...row })) };
      this.saved = true;
      toasts.show("Acesso público salvo");
    } catch (error) {
      if (error instanceof ApiError && error.code === "version_not_draft") {
        this.phase = { kind: "notDraft", status: "", message: NOT_DRAFT_ON_SAVE };
      } else if (error instanceof ApiError) {
        this.serverFields = error.fields ?? {};
        this.message = error.message;
      } else {
        this.message = SAVE_FAILED;
      }
    } finally {
      this.saving = false;
    }
  }
}
