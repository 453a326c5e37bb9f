// The catalogue of applications the user may request.

import { type FilterDefinition, PagedList, type FilterValues } from "../../kit/logic";
import type { PermissionStore } from "../../core";
import { CATALOG_RESOURCE } from "./api";
import { optionsOrEmpty } from "../applications/api";
import { type CatalogEntry, normalizeCatalogEntry } from "./model";
import { type NamedRef } from "../applications/model";
import { compactQuery, textFilter } from "../applications/listFilters";

/** Reachable with "request" for the organisation or for at least one application. */
export function canUseCatalog(permissions: Pick<PermissionStore, "hasOperationAnywhere">): boolean {
  return permissions.hasOperationAnywhere("request");
}

/** The filters of the catalogue: the category only when there are categories to choose from. */
export function catalogFilters(categories: readonly NamedRef[]): FilterDefinition[] {
  const search: FilterDefinition = {
    key: "q",
    label: "Busca",
    type: "text",
    placeholder: "Buscar por nome ou código",
  };
  return categories.length === 0
    ? [search]
    : [
        search,
        { key: "categoryId", label: "Categoria", type: "list", placeholder: "Todas", options: categories },
      ];
}

export class CatalogScreen {
  categories = $state.raw<NamedRef[]>([]);

  readonly list = new PagedList<CatalogEntry, FilterValues>({
    resource: CATALOG_RESOURCE,
    normalize: normalizeCatalogEntry,
    failureText: "Não foi possível carregar o catálogo.",
    query: (filters) =>
      compactQuery({ q: textFilter(filters["q"]), categoryId: textFilter(filters["categoryId"]) }),
  });

  readonly filters = $derived(catalogFilters(this.categories));

  async open(): Promise<void> {
    await Promise.all([
      this.list.showPage(1),
      optionsOrEmpty("categories").then((options) => {
        this.categories = options;
      }),
    ]);
  }

  close(): void {
    this.list.close();
  }
}
