// The applications list: filters, cards, the two creation dialogs and the publication of an application.

import { errorMessage, type FilterDefinition, toasts, PagedList, type FilterValues } from "../../kit/logic";
import { APPLICATIONS_RESOURCE, optionsOrEmpty, setApplicationPublished } from "./api";
import { ApplicationDialogState } from "./applicationDialog.svelte";
import { FromTemplateDialogState } from "./fromTemplateDialog.svelte";
import {
  APPLICATION_STATUSES,
  type Application,
  type NamedRef,
  applicationStatusLabel,
  createdNotice,
  normalizeApplication,
} from "./model";
import { choiceFilter, compactQuery, textFilter } from "./listFilters";

export const PUBLICATION_FAILED = "Não foi possível alterar a publicação agora.";

/** The application's publication switched, with the notice of the list and the overview. */
export async function togglePublication(application: Application): Promise<Application | null> {
  const publish = application.status !== "published";
  try {
    const saved = await setApplicationPublished(application.id, publish);
    toasts.show(publish ? "Aplicativo publicado" : "Publicação retirada");
    return saved;
  } catch (error) {
    toasts.show(errorMessage(error, PUBLICATION_FAILED), "danger");
    return null;
  }
}

export class ApplicationsScreen {
  categories = $state.raw<NamedRef[]>([]);
  people = $state.raw<NamedRef[]>([]);
  /** Ids whose publication call is running. */
  switching = $state.raw<readonly string[]>([]);

  readonly list = new PagedList<Application, FilterValues>({
    resource: APPLICATIONS_RESOURCE,
    normalize: normalizeApplication,
    failureText: "Não foi possível carregar os aplicativos.",
    query: (filters) =>
      compactQuery({
        q: textFilter(filters["q"]),
        status: choiceFilter(filters["status"], APPLICATION_STATUSES),
        categoryId: textFilter(filters["categoryId"]),
        maintainerId: textFilter(filters["maintainerId"]),
      }),
  });

  readonly dialog = new ApplicationDialogState();
  readonly fromTemplate = new FromTemplateDialogState();

  readonly filterDefinitions = $derived<FilterDefinition[]>([
    { key: "q", label: "Busca", type: "text", placeholder: "Buscar por nome ou código" },
    {
      key: "status",
      label: "Situação",
      type: "list",
      placeholder: "Todas",
      options: APPLICATION_STATUSES.map((status) => ({ id: status, name: applicationStatusLabel(status) })),
    },
    { key: "categoryId", label: "Categoria", type: "list", placeholder: "Todas", options: this.categories },
    { key: "maintainerId", label: "Responsável", type: "list", placeholder: "Todos", options: this.people },
  ]);

  async open(): Promise<void> {
    await Promise.all([
      this.list.showPage(1),
      optionsOrEmpty("categories").then((options) => {
        this.categories = options;
      }),
      optionsOrEmpty("users").then((options) => {
        this.people = options;
      }),
    ]);
  }

  async created(application: Application): Promise<void> {
    toasts.show(createdNotice(application));
    await this.list.showCreated(application, { q: application.name });
  }

  async edited(application: Application): Promise<void> {
    toasts.show("Aplicativo atualizado");
    this.list.replace(application);
    await this.list.reload();
  }

  async switchPublication(application: Application): Promise<void> {
    if (this.switching.includes(application.id)) {
      return;
    }
    this.switching = [...this.switching, application.id];
    const saved = await togglePublication(application);
    this.switching = this.switching.filter((id) => id !== application.id);
    if (saved !== null) {
      this.list.replace(saved);
      await this.list.reload();
    }
  }

  close(): void {
    this.list.close();
    this.fromTemplate.dispose();
  }
}
