// The kit's only public surface: screens import from here, never from the files behind it.

export { default as AccessDenied } from "./AccessDenied.svelte";
export { default as Badge } from "./Badge.svelte";
export { default as Button } from "./Button.svelte";
export { default as Card } from "./Card.svelte";
export { default as CardGrid } from "./CardGrid.svelte";
export { default as CardMenu } from "./CardMenu.svelte";
export { default as ConfirmDialog } from "./ConfirmDialog.svelte";
export { default as ActivationButtons } from "./ActivationButtons.svelte";
export { default as InactivationConfirm } from "./InactivationConfirm.svelte";
export { default as EmptyState } from "./EmptyState.svelte";
export { default as ErrorState } from "./ErrorState.svelte";
export { default as Field } from "./Field.svelte";
export { default as FilterBar } from "./FilterBar.svelte";
export { default as FormDialog } from "./FormDialog.svelte";
export { default as Icon } from "./Icon.svelte";
export { default as Modal } from "./Modal.svelte";
export { default as NumberField } from "./NumberField.svelte";
export { default as OptionPicker } from "./OptionPicker.svelte";
export { default as PageHeader } from "./PageHeader.svelte";
export { default as ListScreen } from "./ListScreen.svelte";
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

export * from "./logic";
