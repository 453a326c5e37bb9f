// The deadline components, for the screens of other domains that show deadlines (importing one needs a DOM).
export { default as DeadlineAlert } from "./DeadlineAlert.svelte";
export { default as DeadlineBadge } from "./DeadlineBadge.svelte";
