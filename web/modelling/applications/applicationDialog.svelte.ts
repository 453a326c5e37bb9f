// The state of the application dialog: the draft, its checks, the category options and the save.

import { saveErrorFeedback, IdempotencyKeeper } from "../../kit/logic";
import { createApplication, optionsOrEmpty, updateApplication } from "./api";
import {
  type Application,
  type ApplicationDraft,
  type DraftErrors,
  type NamedRef,
  applicationBody,
  applicationDraftErrors,
  draftOf,
} from "./model";

export const FIELDS_MESSAGE = "Confira os campos destacados.";

function emptyDraft(): ApplicationDraft {
  return { code: "", name: "", description: "", categoryId: "", maintainerUserIds: [] };
}

export class ApplicationDialogState {
  open = $state(false);
  /** The application being edited; null while creating. */
  editing = $state.raw<Application | null>(null);
  draft = $state<ApplicationDraft>(emptyDraft());
  /** Names of the chosen maintainers, for their chips. */
  maintainers = $state.raw<NamedRef[]>([]);
  errors = $state.raw<DraftErrors>({});
  message = $state<string | null>(null);
  saving = $state(false);
  categories = $state.raw<NamedRef[]>([]);
  categoriesLoading = $state(false);

  readonly #keeper = new IdempotencyKeeper();
  #categoryCall = 0;

  readonly mode = $derived(this.editing === null ? "create" : "edit");

  /** The current category of an edited application when the options (active only) no longer hold it. */
  readonly inactiveCategory = $derived.by((): NamedRef | null => {
    const current = this.editing?.category;
    if (current === undefined || current.id === "" || this.categoriesLoading) {
      return null;
    }
    return this.categories.some((option) => option.id === current.id) ? null : current;
  });

  show(application: Application | null): void {
    this.editing = application;
    this.draft = application === null ? emptyDraft() : draftOf(application);
    this.maintainers = application === null ? [] : [...application.maintainers];
    this.errors = {};
    this.message = null;
    this.open = true;
    void this.#loadCategories();
  }

  close(): void {
    if (!this.saving) {
      this.open = false;
    }
  }

  addMaintainer(person: NamedRef | null): void {
    if (person === null || person.id === "" || this.draft.maintainerUserIds.includes(person.id)) {
      return;
    }
    this.draft.maintainerUserIds = [...this.draft.maintainerUserIds, person.id];
    this.maintainers = [...this.maintainers, person];
  }

  removeMaintainer(id: string): void {
    this.draft.maintainerUserIds = this.draft.maintainerUserIds.filter((item) => item !== id);
    this.maintainers = this.maintainers.filter((person) => person.id !== id);
  }

  /** The saved application, or null when nothing was saved. */
  async submit(): Promise<Application | null> {
    if (this.saving) {
      return null;
    }
    const mode = this.mode;
    const errors = applicationDraftErrors(this.draft, mode);
    this.errors = errors;
    if (Object.keys(errors).length > 0) {
      this.message = FIELDS_MESSAGE;
      return null;
    }
    this.message = null;
    this.saving = true;
    try {
      const body = applicationBody(this.draft, mode);
      const saved =
        this.editing === null
          ? await createApplication(body, this.#keeper)
          : await updateApplication(this.editing.id, body);
      this.open = false;
      return saved;
    } catch (error) {
      const feedback = saveErrorFeedback(error);
      this.errors = feedback.fields;
      this.message = feedback.message;
      return null;
    } finally {
      this.saving = false;
    }
  }

  async #loadCategories(): Promise<void> {
    this.#categoryCall += 1;
    const call = this.#categoryCall;
    this.categoriesLoading = true;
    const options = await optionsOrEmpty("categories");
    if (call === this.#categoryCall) {
      this.categories = options;
      this.categoriesLoading = false;
    }
  }
}
