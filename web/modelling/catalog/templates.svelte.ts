// The templates screen: the list with its filters, the dialog with the drawing text, inactivation and
// reactivation.

import {
  saveErrorFeedback,
  IdempotencyKeeper,
  toasts,
  validateName,
  PagedList,
  RecordActivation,
  type FilterValues,
} from "../../kit/logic";
import { TEMPLATES_RESOURCE, createTemplate, inactivateTemplate, updateTemplate } from "./api";
import { DESCRIPTION_MAX, characterCount } from "../applications/model";
import {
  TEMPLATE_KINDS,
  TEMPLATE_NAME_MAX,
  type Template,
  isTemplateKind,
  normalizeTemplate,
  readDrawing,
  templateBody,
} from "./model";
import { activeFilter, choiceFilter, compactQuery, textFilter } from "../applications/listFilters";

export const FIELDS_MESSAGE = "Confira os campos destacados.";

export interface TemplateDraft {
  name: string;
  description: string;
  kind: string;
  drawing: string;
}

/** The dialog's own checks, before anything is sent. */
export function templateDraftErrors(draft: TemplateDraft): Partial<Record<string, string>> {
  const errors: Partial<Record<string, string>> = {};
  const name = validateName(draft.name, TEMPLATE_NAME_MAX);
  if (name !== null) {
    errors["name"] = name;
  }
  if (characterCount(draft.description.trim()) > DESCRIPTION_MAX) {
    errors["description"] = "A descrição deve ter no máximo 500 caracteres.";
  }
  if (!isTemplateKind(draft.kind)) {
    errors["kind"] = "Informe o tipo: application, flow ou form.";
  }
  const drawing = readDrawing(draft.drawing);
  if (drawing.kind === "error") {
    errors["payload"] = drawing.message;
  }
  return errors;
}

export class TemplatesScreen {
  readonly list = new PagedList<Template, FilterValues>({
    resource: TEMPLATES_RESOURCE,
    normalize: normalizeTemplate,
    failureText: "Não foi possível carregar os templates.",
    query: (filters) =>
      compactQuery({
        q: textFilter(filters["q"]),
        kind: choiceFilter(filters["kind"], TEMPLATE_KINDS),
        active: activeFilter(filters["active"]),
      }),
  });

  readonly activation = new RecordActivation<Template>(
    this.list,
    {
      inactivate: (template) => inactivateTemplate(template.id),
      reactivate: (template) =>
        updateTemplate(template.id, {
          name: template.name,
          description: template.description,
          kind: template.kind,
          active: true,
        }),
    },
    {
      inactivated: "Template inativado",
      inactivateFailed: "Não foi possível inativar o template.",
      reactivated: "Template reativado",
      reactivateFailed: "Não foi possível reativar o template.",
    },
  );

  dialogOpen = $state(false);
  editing = $state.raw<Template | null>(null);
  draft = $state<TemplateDraft>({ name: "", description: "", kind: "application", drawing: "" });
  /** The drawing goes to the server only after its text was touched. */
  drawingEdited = $state(false);
  errors = $state.raw<Partial<Record<string, string>>>({});
  message = $state<string | null>(null);
  saving = $state(false);

  inactivating = $state.raw<Template | null>(null);
  acting = $state(false);

  readonly #keeper = new IdempotencyKeeper();

  showDialog(template: Template | null): void {
    this.editing = template;
    this.draft = {
      name: template?.name ?? "",
      description: template?.description ?? "",
      kind: template?.kind ?? "application",
      drawing: "",
    };
    this.drawingEdited = false;
    this.errors = {};
    this.message = null;
    this.dialogOpen = true;
  }

  closeDialog(): void {
    if (!this.saving) {
      this.dialogOpen = false;
    }
  }

  editDrawing(text: string): void {
    this.draft.drawing = text;
    this.drawingEdited = true;
  }

  async submit(): Promise<void> {
    if (this.saving) {
      return;
    }
    const errors = templateDraftErrors(this.draft);
    this.errors = errors;
    if (Object.keys(errors).length > 0) {
      this.message = FIELDS_MESSAGE;
      return;
    }
    this.message = null;
    this.saving = true;
    const editing = this.editing;
    const body = templateBody(this.draft, this.drawingEdited);
    try {
      if (editing === null) {
        const created = await createTemplate(body, this.#keeper);
        this.dialogOpen = false;
        toasts.show("Template criado");
        await this.list.showCreated(created, { q: created.name });
      } else {
        const saved = await updateTemplate(editing.id, body);
        this.dialogOpen = false;
        toasts.show("Template atualizado");
        this.list.replace(saved);
        void this.list.reload();
      }
    } catch (error) {
      const feedback = saveErrorFeedback(error);
      this.errors = feedback.fields;
      this.message = feedback.message;
    } finally {
      this.saving = false;
    }
  }
}

export function templateInactivationMessage(template: Template): string {
  return `O template ${template.name} deixa de aparecer nos seletores. O cadastro é preservado e pode ser reativado depois.`;
}
