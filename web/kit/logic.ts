// The kit without its components: logic files and their tests import helpers from here, so no markup is
// compiled for them.

export { type ActivationCalls, type ActivationTexts, RecordActivation } from "./activation.svelte";
export { copyText, type ClipboardEnv } from "./clipboard";
export { Debouncer, type Timers, browserTimers } from "./debounce";
export { errorMessage, saveErrorFeedback, type SaveFeedback } from "./feedback";
export { type ControlLook, controlClass } from "./fieldStyles";
export { type FilterDefinition, type FilterType, type FilterValues, hasActiveFilters } from "./filters";
export { formatDateTime, formatMoney } from "./format";
export {
  IDEMPOTENCY_HEADER,
  type IdempotencyAttempt,
  IdempotencyKeeper,
  canonicalText,
  newIdempotencyKey,
} from "./idempotency";
export { type IconName, ICONS, isIconName } from "./icons";
export { type ListLoaderOptions, ListWithPaginatorLoader, type RequestFunction } from "./loader";
export { PagedList, type PagedListOptions } from "./pagedList.svelte";
export { type Option, normalizeOption, normalizeOptions } from "./normalize";
export { fetchOptions, filterOptions, searchKey } from "./options";
export { type PaginatorRecord, clampPage, normalizePaginator, pageCount, pageWindow } from "./paging";
export { type Toast, type ToastTone, toasts } from "./toasts.svelte";
export type { ButtonVariant, CardMenuItem, FieldControl, TabItem, Tone } from "./types";
export { validateName } from "./validation";
