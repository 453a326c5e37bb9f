// The data sources screen: the list with its filters, the editor and inactivation with reactivation.

import {
  type FilterValues,
  IdempotencyKeeper,
  PagedList,
  RecordActivation,
  type RequestFunction,
  saveErrorFeedback,
  toasts,
} from "../../kit/logic";
import { DATA_SOURCES_RESOURCE, createDataSource, inactivateDataSource, updateDataSource } from "./api";
import {
  DATA_SOURCE_TYPES,
  type DataSource,
  type DataSourceDraft,
  FIELDS_MESSAGE,
  dataSourceBody,
  dataSourceDraft,
  dataSourceDraftErrors,
  emptyItemDraft,
  emptyParamDraft,
  normalizeDataSource,
  reactivationBody,
} from "./model";

const ACTIVE_VALUES = ["true", "false"];

/** The filters as the server takes them: a trimmed text and known choices only, empty keys left out. */
export function dataSourceQuery(filters: FilterValues): Record<string, string> {
  const query: Record<string, string> = {};
  const q = filters["q"]?.trim() ?? "";
  if (q !== "") query["q"] = q;
  const type = filters["type"];
  if (type !== undefined && (DATA_SOURCE_TYPES as readonly string[]).includes(type)) query["type"] = type;
  const active = filters["active"];
  if (active !== undefined && ACTIVE_VALUES.includes(active)) query["active"] = active;
  return query;
}

export class DataSourcesScreen {
  readonly list: PagedList<DataSource, FilterValues>;

  dialogOpen = $state(false);
  editing = $state.raw<DataSource | null>(null);
  draft = $state<DataSourceDraft>(dataSourceDraft(null));
  errors = $state.raw<Record<string, string>>({});
  message = $state<string | null>(null);
  saving = $state(false);

  readonly activation: RecordActivation<DataSource>;

  readonly #keeper = new IdempotencyKeeper();
  readonly #request: RequestFunction | undefined;

  constructor(request?: RequestFunction) {
    this.#request = request;
    this.list = new PagedList<DataSource, FilterValues>({
      resource: DATA_SOURCES_RESOURCE,
      normalize: normalizeDataSource,
      failureText: "Não foi possível carregar as fontes de dados.",
      query: dataSourceQuery,
      silentForbidden: true,
      ...(request === undefined ? {} : { request }),
    });
    this.activation = new RecordActivation<DataSource>(
      this.list,
      {
        inactivate: (source) => inactivateDataSource(source.id, this.#request),
        reactivate: (source) => updateDataSource(source.id, reactivationBody(source), this.#request),
      },
      {
        inactivated: "Fonte de dados inativada",
        inactivateFailed: "Não foi possível inativar a fonte.",
        reactivated: "Fonte de dados reativada",
        reactivateFailed: "Não foi possível reativar a fonte.",
        serverMessageOnInactivateFailure: true,
      },
    );
  }

  showDialog(source: DataSource | null): void {
    this.editing = source;
    this.draft = dataSourceDraft(source);
    this.errors = {};
    this.message = null;
    this.dialogOpen = true;
  }

  closeDialog(): void {
    if (!this.saving) {
      this.dialogOpen = false;
    }
  }

  addItem(): void {
    this.draft.items.push(emptyItemDraft());
  }

  removeItem(index: number): void {
    this.draft.items.splice(index, 1);
    this.errors = {};
  }

  addParam(): void {
    this.draft.params.push(emptyParamDraft());
  }

  removeParam(index: number): void {
    this.draft.params.splice(index, 1);
    this.errors = {};
  }

  async submit(): Promise<void> {
    if (this.saving) {
      return;
    }
    const errors = dataSourceDraftErrors(this.draft);
    this.errors = errors;
    if (Object.keys(errors).length > 0) {
      this.message = FIELDS_MESSAGE;
      return;
    }
    this.message = null;
    this.saving = true;
    const editing = this.editing;
    const body = dataSourceBody(this.draft, editing !== null);
    try {
      if (editing === null) {
        const created = await createDataSource(body, this.#keeper, this.#request);
        this.dialogOpen = false;
        toasts.show("Fonte de dados criada");
        await this.list.showCreated(created, { q: created.name });
      } else {
        const saved = await updateDataSource(editing.id, body, this.#request);
        this.dialogOpen = false;
        toasts.show("Fonte de dados atualizada");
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
