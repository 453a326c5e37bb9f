// The dialog that creates an application from a template: the picker of active templates and the save.

import {
  Debouncer,
  saveErrorFeedback,
  IdempotencyKeeper,
  PagedList,
  type FilterValues,
} from "../../kit/logic";
import { TEMPLATES_RESOURCE } from "../catalog/api";
import { createApplicationFromTemplate } from "./api";
import {
  type Application,
  type DraftErrors,
  type FromTemplateDraft,
  fromTemplateBody,
  fromTemplateErrors,
} from "./model";
import { type Template, normalizeTemplate } from "../catalog/model";
import { FIELDS_MESSAGE } from "./applicationDialog.svelte";
import { compactQuery, textFilter } from "./listFilters";

export const TEMPLATE_SEARCH_DELAY_MS = 300;

export class FromTemplateDialogState {
  open = $state(false);
  draft = $state<FromTemplateDraft>({ templateId: "", code: "", name: "" });
  search = $state("");
  errors = $state.raw<DraftErrors>({});
  message = $state<string | null>(null);
  saving = $state(false);

  readonly templates = new PagedList<Template, FilterValues>({
    resource: TEMPLATES_RESOURCE,
    normalize: normalizeTemplate,
    failureText: "Não foi possível carregar os templates.",
    // Only active templates can be copied.
    query: (filters) => compactQuery({ q: textFilter(filters["q"]), active: "true" }),
    silentForbidden: true,
  });

  readonly #keeper = new IdempotencyKeeper();
  readonly #debouncer = new Debouncer(TEMPLATE_SEARCH_DELAY_MS);

  show(): void {
    this.draft = { templateId: "", code: "", name: "" };
    this.search = "";
    this.errors = {};
    this.message = null;
    this.open = true;
    void this.templates.filter({});
  }

  close(): void {
    if (!this.saving) {
      this.open = false;
      this.#debouncer.cancel();
      this.templates.close();
    }
  }

  /** Typed text searches 300 ms after the last keystroke, from page 1. */
  type(text: string): void {
    this.search = text;
    this.#debouncer.schedule(() => {
      void this.templates.filter({ q: text });
    });
  }

  choose(template: Template): void {
    this.draft.templateId = template.id;
  }

  async submit(): Promise<Application | null> {
    if (this.saving) {
      return null;
    }
    const errors = fromTemplateErrors(this.draft);
    this.errors = errors;
    if (Object.keys(errors).length > 0) {
      this.message = FIELDS_MESSAGE;
      return null;
    }
    this.message = null;
    this.saving = true;
    try {
      const created = await createApplicationFromTemplate(fromTemplateBody(this.draft), this.#keeper);
      this.open = false;
      this.templates.close();
      return created;
    } catch (error) {
      const feedback = saveErrorFeedback(error);
      this.errors = feedback.fields;
      this.message = feedback.message;
      return null;
    } finally {
      this.saving = false;
    }
  }

  dispose(): void {
    this.#debouncer.cancel();
    this.templates.close();
  }
}
