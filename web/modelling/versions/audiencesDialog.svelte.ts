// The audiences and version-selection dialog: four option lists and the published versions, each loaded on
// its own; the audience list edited by the rules of audiences.ts; the selection saved on the application.

import { ApiError } from "../../core";
import { fetchAudienceOptions, listPublishedVersions, saveVersionAudiences } from "./api";
import { updateApplication } from "../applications/api";
import {
  type Application,
  type NamedRef,
  type VersionSelection,
  applicationBody,
  draftOf,
} from "../applications/model";
import { type Audience, type AudienceType, type FlowVersion, type PublishedVersionRef } from "./model";
import {
  addAudience,
  audiencesBody,
  nameAudiences,
  optionsWarning,
  pickerTypes,
  removeAudience,
} from "./audiences";

export const SAVE_AUDIENCES_FAILED = "Não foi possível salvar os públicos.";

export interface AudiencesDeps {
  readonly options: typeof fetchAudienceOptions;
  readonly published: typeof listPublishedVersions;
  readonly saveAudiences: typeof saveVersionAudiences;
  readonly updateApplication: typeof updateApplication;
}

const DEFAULT_DEPS: AudiencesDeps = {
  options: fetchAudienceOptions,
  published: listPublishedVersions,
  saveAudiences: saveVersionAudiences,
  updateApplication,
};

export class AudiencesDialogState {
  version = $state.raw<FlowVersion | null>(null);
  application = $state.raw<Application | null>(null);
  loading = $state(false);
  options = $state.raw<Partial<Record<AudienceType, NamedRef[]>>>({});
  warning = $state<string | null>(null);
  published = $state.raw<PublishedVersionRef[]>([]);
  audiences = $state.raw<Audience[]>([]);
  selection = $state<VersionSelection>("default");
  type = $state<AudienceType>("all");
  choice = $state("");
  saving = $state(false);
  error = $state<string | null>(null);

  readonly types = $derived(pickerTypes(this.options));
  readonly choices = $derived(this.type === "all" ? [] : (this.options[this.type] ?? []));

  #sequence = 0;
  readonly #deps: AudiencesDeps;

  constructor(deps: Partial<AudiencesDeps> = {}) {
    this.#deps = { ...DEFAULT_DEPS, ...deps };
  }

  async show(version: FlowVersion, application: Application): Promise<void> {
    this.#sequence += 1;
    const sequence = this.#sequence;
    this.version = version;
    this.application = application;
    this.audiences = [...version.audiences];
    this.selection = application.versionSelection;
    this.type = "all";
    this.choice = "";
    this.error = null;
    this.warning = null;
    this.loading = true;
    const [options, published] = await Promise.all([
      this.#deps.options(),
      this.#deps.published(application.id).catch((): PublishedVersionRef[] => []),
    ]);
    if (sequence !== this.#sequence) {
      return;
    }
    this.options = options;
    const failed = (["user", "team", "role", "group"] as const).filter((type) => options[type] === undefined);
    this.warning = optionsWarning(failed);
    this.published = published;
    this.audiences = nameAudiences(this.audiences, options);
    this.loading = false;
  }

  close(): void {
    if (!this.saving) {
      this.#sequence += 1;
      this.version = null;
    }
  }

  chooseType(type: AudienceType): void {
    this.type = type;
    this.choice = "";
  }

  add(): void {
    if (this.type === "all") {
      this.audiences = addAudience(this.audiences, { type: "all" });
      return;
    }
    const option = this.choices.find((item) => item.id === this.choice);
    if (option === undefined) {
      return;
    }
    this.audiences = addAudience(this.audiences, {
      type: this.type,
      id: option.id,
      ...(option.name === "" ? {} : { name: option.name }),
    });
    this.choice = "";
  }

  remove(index: number): void {
    this.audiences = removeAudience(this.audiences, index);
  }

  /** True after both writes that were needed succeeded. */
  async save(): Promise<boolean> {
    const version = this.version;
    const application = this.application;
    if (version === null || application === null || this.saving || this.loading) {
      return false;
    }
    this.saving = true;
    this.error = null;
    try {
      await this.#deps.saveAudiences(version.id, audiencesBody(this.audiences));
      // The selection lives on the application: it is written only when it changed.
      if (this.selection !== application.versionSelection) {
        this.application = await this.#deps.updateApplication(application.id, {
          ...applicationBody(draftOf(application), "edit"),
          versionSelection: this.selection,
        });
      }
      this.saving = false;
      this.close();
      return true;
    } catch (error) {
      this.error = error instanceof ApiError ? error.message : SAVE_AUDIENCES_FAILED;
      return false;
    } finally {
      this.saving = false;
    }
  }
}
