// The categories screen: the list with its filters, the dialog and inactivation with reactivation.

import {
  saveErrorFeedback,
  IdempotencyKeeper,
  toasts,
  validateName,
  PagedList,
  RecordActivation,
  type FilterValues,
} from "../../kit/logic";
import { CATEGORIES_RESOURCE, createCategory, inactivateCategory, updateCategory } from "./api";
import { CATEGORY_NAME_MAX, type Category, normalizeCategory } from "./model";
import { activeFilter, compactQuery, textFilter } from "../applications/listFilters";

export const FIELDS_MESSAGE = "Confira os campos destacados.";

export class CategoriesScreen {
  readonly list = new PagedList<Category, FilterValues>({
    resource: CATEGORIES_RESOURCE,
    normalize: normalizeCategory,
    failureText: "Não foi possível carregar as categorias.",
    query: (filters) =>
      compactQuery({ q: textFilter(filters["q"]), active: activeFilter(filters["active"]) }),
  });

  readonly activation = new RecordActivation<Category>(
    this.list,
    {
      inactivate: (category) => inactivateCategory(category.id),
      reactivate: (category) => updateCategory(category.id, { name: category.name, active: true }),
    },
    {
      inactivated: "Categoria inativada",
      inactivateFailed: "Não foi possível inativar a categoria.",
      reactivated: "Categoria reativada",
      reactivateFailed: "Não foi possível reativar a categoria.",
    },
  );

  dialogOpen = $state(false);
  editing = $state.raw<Category | null>(null);
  name = $state("");
  active = $state(true);
  nameError = $state<string | null>(null);
  message = $state<string | null>(null);
  saving = $state(false);

  readonly #keeper = new IdempotencyKeeper();

  showDialog(category: Category | null): void {
    this.editing = category;
    this.name = category?.name ?? "";
    this.active = category?.active ?? true;
    this.nameError = null;
    this.message = null;
    this.dialogOpen = true;
  }

  closeDialog(): void {
    if (!this.saving) {
      this.dialogOpen = false;
    }
  }

  async submit(): Promise<void> {
    if (this.saving) {
      return;
    }
    const nameError = validateName(this.name, CATEGORY_NAME_MAX);
    this.nameError = nameError;
    if (nameError !== null) {
      this.message = FIELDS_MESSAGE;
      return;
    }
    this.message = null;
    this.saving = true;
    const editing = this.editing;
    try {
      if (editing === null) {
        const created = await createCategory(this.name, this.#keeper);
        this.dialogOpen = false;
        toasts.show("Categoria criada");
        await this.list.showCreated(created, { q: created.name });
      } else {
        const saved = await updateCategory(editing.id, { name: this.name, active: this.active });
        this.dialogOpen = false;
        toasts.show("Categoria atualizada");
        this.list.replace(saved);
        void this.list.reload();
      }
    } catch (error) {
      const feedback = saveErrorFeedback(error);
      this.nameError = feedback.fields["name"] ?? null;
      this.message = feedback.message;
    } finally {
      this.saving = false;
    }
  }
}

export function inactivationMessage(category: Category): string {
  return `A categoria ${category.name} deixa de aparecer nos seletores de aplicativos. O cadastro é preservado e pode ser reativado depois.`;
}
