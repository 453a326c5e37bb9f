// AI providers as the page reads them, the editor's draft with its checks, the body a save sends, the
// connection test's body and result lines, and the rule for the notice about the organisation's two providers.

import { ApiError, finiteNumber, idOf, isRecord, listOf, nonEmptyText, recordOf, textOf } from "../../core";
import type { FilterValues } from "../../kit/logic";

export const SUPPLIERS = ["openai", "anthropic"] as const;
export type Supplier = (typeof SUPPLIERS)[number];

export const SUPPLIER_LABELS: Readonly<Record<Supplier, string>> = {
  openai: "OpenAI",
  anthropic: "Anthropic",
};

/** The supplier's label; a supplier this page does not know is shown as sent. */
export function supplierLabel(provider: string): string {
  return (SUPPLIERS as readonly string[]).includes(provider)
    ? SUPPLIER_LABELS[provider as Supplier]
    : provider;
}

export const PROVIDER_NAME_MAX = 120;
/** The server refuses a provider beyond this many. */
export const PROVIDER_LIMIT = 2;

export interface AiModel {
  id: string;
  label: string;
  enabled: boolean;
  inputPricePer1k: number;
  outputPricePer1k: number;
}

export interface AiProvider {
  id: string;
  provider: string;
  name: string;
  hasSecret: boolean;
  models: AiModel[];
  active: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface ProviderTestResult {
  success: boolean;
  provider: string;
  model: string;
  usage: { inputTokens: number; outputTokens: number; cost: number; costEstimated: boolean };
  error?: string;
  response?: string;
}

function numberOr0(value: unknown): number {
  return finiteNumber(value) ?? 0;
}

/** A price is never negative. */
function priceOf(value: unknown): number {
  return Math.max(0, numberOr0(value));
}

export function normalizeAiModel(value: unknown): AiModel {
  const source = recordOf(value);
  return {
    id: textOf(source["id"]),
    label: textOf(source["label"]),
    enabled: source["enabled"] === true,
    inputPricePer1k: priceOf(source["inputPricePer1k"]),
    outputPricePer1k: priceOf(source["outputPricePer1k"]),
  };
}

export function normalizeAiProvider(value: unknown): AiProvider {
  const source = recordOf(value);
  const provider = textOf(source["provider"]);
  return {
    id: idOf(source["id"]),
    provider: provider === "" ? "openai" : provider,
    name: textOf(source["name"]),
    hasSecret: source["hasSecret"] === true,
    models: listOf(source["models"]).map(normalizeAiModel),
    active: source["active"] === true,
    createdAt: textOf(source["createdAt"]),
    updatedAt: textOf(source["updatedAt"]),
  };
}

export function normalizeProviderTestResult(value: unknown): ProviderTestResult {
  const source = recordOf(value);
  const usage = recordOf(source["usage"]);
  const result: ProviderTestResult = {
    success: source["success"] === true,
    provider: textOf(source["provider"]),
    model: textOf(source["model"]),
    usage: {
      inputTokens: numberOr0(usage["inputTokens"]),
      outputTokens: numberOr0(usage["outputTokens"]),
      cost: numberOr0(usage["cost"]),
      costEstimated: usage["costEstimated"] === true,
    },
  };
  const error = nonEmptyText(source["error"]);
  if (error !== undefined) result.error = error;
  const response = nonEmptyText(source["response"]);
  if (response !== undefined) result.response = response;
  return result;
}

export function enabledModels(provider: AiProvider): AiModel[] {
  return provider.models.filter((model) => model.enabled);
}

// The list's filters.

export const ACTIVE_VALUES = ["true", "false"] as const;

/** The filters as the server takes them: a trimmed text and a known situation, empty keys left out. */
export function providerQuery(filters: FilterValues): Record<string, string> {
  const query: Record<string, string> = {};
  const q = filters["q"]?.trim() ?? "";
  if (q !== "") query["q"] = q;
  const active = filters["active"];
  if (active !== undefined && (ACTIVE_VALUES as readonly string[]).includes(active)) query["active"] = active;
  return query;
}

// The editor.

export interface ModelDraft {
  id: string;
  label: string;
  enabled: boolean;
  /** As typed; a decimal comma is accepted. */
  inputPrice: string;
  outputPrice: string;
}

export interface ProviderDraft {
  provider: string;
  name: string;
  /** The typed key; only sent when not blank. */
  secret: string;
  /** A provider with a stored key shows the key field only while this is on. */
  replacingSecret: boolean;
  models: ModelDraft[];
  active: boolean;
}

export function emptyModelDraft(): ModelDraft {
  return { id: "", label: "", enabled: true, inputPrice: "0", outputPrice: "0" };
}

export function providerDraft(provider: AiProvider | null): ProviderDraft {
  if (provider === null) {
    return { provider: "openai", name: "", secret: "", replacingSecret: false, models: [], active: true };
  }
  return {
    provider: provider.provider,
    name: provider.name,
    secret: "",
    replacingSecret: false,
    models: provider.models.map((model) => ({
      id: model.id,
      label: model.label,
      enabled: model.enabled,
      inputPrice: priceText(model.inputPricePer1k),
      outputPrice: priceText(model.outputPricePer1k),
    })),
    active: provider.active,
  };
}

/** A stored price as the field shows it, with a decimal comma. */
export function priceText(value: number): string {
  return String(value).replace(".", ",");
}

/** A typed price: a comma reads as a point; blank, unreadable, infinite or negative gives 0. */
export function parsePrice(text: string): number {
  const trimmed = text.trim().replace(/,/g, ".");
  if (trimmed === "") return 0;
  const value = Number(trimmed);
  return Number.isFinite(value) && value > 0 ? value : 0;
}

const modelKey = (id: string): string => id.trim().toLowerCase();

/** The three checks, together: name, key of a new provider, models. */
export function providerDraftErrors(draft: ProviderDraft, isNew: boolean): Record<string, string> {
  const errors: Record<string, string> = {};
  if (draft.name.trim() === "") {
    errors["name"] = "Informe o nome do provedor.";
  }
  if (isNew && draft.secret.trim() === "") {
    errors["secret"] = "Informe a chave do fornecedor.";
  }
  if (draft.models.length === 0) {
    errors["models"] = "Informe ao menos um modelo.";
  } else if (draft.models.some((model) => model.id.trim() === "")) {
    errors["models"] = "Informe o identificador de cada modelo.";
  } else {
    const keys = draft.models.map((model) => modelKey(model.id));
    if (new Set(keys).size !== keys.length) {
      errors["models"] = "Identificador de modelo duplicado.";
    }
  }
  return errors;
}

export interface ModelBody {
  id: string;
  label: string;
  enabled: boolean;
  inputPricePer1k: number;
  outputPricePer1k: number;
}

export interface ProviderBody {
  provider: string;
  name: string;
  secret?: string;
  models: ModelBody[];
  active: boolean;
}

/** What a save sends. The key travels only when typed; an edit without one keeps the stored key. */
export function providerBody(draft: ProviderDraft): ProviderBody {
  const body: ProviderBody = {
    provider: draft.provider,
    name: draft.name.trim(),
    models: draft.models.map((model) => ({
      id: model.id.trim(),
      label: model.label.trim(),
      enabled: model.enabled,
      inputPricePer1k: parsePrice(model.inputPrice),
      outputPricePer1k: parsePrice(model.outputPrice),
    })),
    active: draft.active,
  };
  const secret = draft.secret.trim();
  if (secret !== "") body.secret = secret;
  return body;
}

/** The connection test names the first enabled model of the edited list; none sends an empty body. */
export function providerTestBody(models: readonly ModelDraft[]): { model?: string } {
  const first = models.find((model) => model.enabled && model.id.trim() !== "");
  return first === undefined ? {} : { model: first.id.trim() };
}

export const FIELDS_MESSAGE = "Confira os campos destacados.";
export const SAVE_FAILED = "Não foi possível salvar o provedor. Tente novamente.";
export const TEST_FAILED = "Não foi possível testar a conexão.";
const FIELD_KEYS = ["name", "secret", "models", "provider"] as const;

/** A failed save: the server's message with its fields under the controls, or the screen's own. */
export function providerSaveFailure(error: unknown): { message: string; fields: Record<string, string> } {
  if (!(error instanceof ApiError)) return { message: SAVE_FAILED, fields: {} };
  const fields: Record<string, string> = {};
  const given = isRecord(error.fields) ? error.fields : {};
  for (const key of FIELD_KEYS) {
    const text = given[key];
    if (typeof text === "string" && text !== "") fields[key] = text;
  }
  return { message: error.message === "" ? SAVE_FAILED : error.message, fields };
}

/** The lines a test result shows, the money already formatted by the caller's formatter. */
export function testResultLines(result: ProviderTestResult, money: (value: number) => string): string[] {
  const lines = [
    result.success ? "Conexão bem-sucedida." : "A conexão falhou.",
    `Modelo ${result.model === "" ? "—" : result.model} · entrada ${String(result.usage.inputTokens)} tokens · saída ${String(result.usage.outputTokens)} tokens · custo estimado ${money(result.usage.cost)}`,
  ];
  if (result.error !== undefined) lines.push(result.error);
  if (result.response !== undefined) lines.push(result.response);
  return lines;
}

export const PROVIDER_COUNT_NOTICE =
  "A organização já tem dois provedores de IA. Atualize um deles para trocar o fornecedor: o terceiro cadastro é recusado pelo servidor.";

/**
 * How many providers the organisation has, as far as the screen knows: the total of an unfiltered paginator
 * answer once one came, until then the most providers seen on one unfiltered page.
 */
export class ProviderCount {
  total: number | null = null;
  largestPage = 0;
  /** An unfiltered paginator call of its own is out, or has answered. */
  #lookup: "none" | "running" | "done" = "none";

  get count(): number {
    return this.total ?? this.largestPage;
  }

  get noticeShown(): boolean {
    return this.count >= PROVIDER_LIMIT;
  }

  pageSeen(query: Record<string, unknown>, items: number): void {
    if (isUnfiltered(query)) this.largestPage = Math.max(this.largestPage, items);
  }

  paginatorSeen(query: Record<string, unknown>, total: number): void {
    if (isUnfiltered(query)) {
      this.total = total;
      this.#lookup = "done";
    }
  }

  /** Whether a load with this query should ask for the unfiltered total itself; marks the ask as running. */
  startLookup(query: Record<string, unknown>): boolean {
    if (isUnfiltered(query) || this.total !== null || this.#lookup !== "none") return false;
    this.#lookup = "running";
    return true;
  }

  lookupFailed(): void {
    if (this.#lookup === "running") this.#lookup = "none";
  }
}

/** No filter key with a value: the page number does not count. */
function isUnfiltered(query: Record<string, unknown>): boolean {
  return Object.entries(query).every(
    ([key, value]) => key === "page" || value === undefined || value === null || value === "",
  );
}
