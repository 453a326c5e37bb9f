// The kit's only public surface: screens import from here, never from the files behind it.

export { default as AccessDenied } from "./AccessDenied.svelte";
export { default as Badge } from "./Badge.svelte";
export { default as Button } from "./Button.svelte";
export { default as Card } from "./Card.svelte";
export { default as CardGrid } from "./CardGrid.svelte";
export { default as CardMenu } from "./CardMenu.svelte";
export { default as ConfirmDialog } from "./ConfirmDialog.svelte";
export { default as EmptyState } from "./EmptyState.svelte";
export { default as ErrorState } from "./ErrorState.svelte";
export { default as Field } from "./Field.svelte";
export { default as FilterBar } from "./FilterBar.svelte";
export { default as Icon } from "./Icon.svelte";
export { default as Modal } from "./Modal.svelte";
export { default as NumberField } from "./NumberField.svelte";
export { default as OptionPicker } from "./OptionPicker.svelte";
export { default as PageHeader } from "./PageHeader.svelte";
export { default as PagedListView } from "./PagedListView.svelte";
export { default as Wordmark } from "./Wordmark.svelte";
export { default as Paginator } from "./Paginator.svelte";
export { default as SelectField } from "./SelectField.svelte";
export { default as Skeleton } from "./Skeleton.svelte";
export { default as SkeletonCards } from "./SkeletonCards.svelte";
export { default as Spinner } from "./Spinner.svelte";
export { default as Tabs } from "./Tabs.svelte";
export { default as TextareaField } from "./TextareaField.svelte";
export { default as TextField } from "./TextField.svelte";
export { default as TimeField } from "./TimeField.svelte";
export { default as ToastOutlet } from "./ToastOutlet.svelte";
export { default as Toggle } from "./Toggle.svelte";

export { copyText, type ClipboardEnv } from "./clipboard";
export { Debouncer, type Timers } from "./debounce";
export { errorMessage, saveErrorFeedback, type SaveFeedback } from "./feedback";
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
export { type Option, asText, normalizeOption, normalizeOptions } from "./normalize";
export { fetchOptions, filterOptions, searchKey } from "./options";
export { type PaginatorRecord, clampPage, normalizePaginator, pageCount, pageWindow } from "./paging";
export { type Toast, type ToastTone, toasts } from "./toasts.svelte";
export type { ButtonVariant, CardMenuItem, FieldControl, TabItem, Tone } from "./types";
export { validateName } from "./validation";
