// The requests domain's components, kept apart from index.ts because importing a component needs a DOM.
export { default as DeadlineBadge } from "./deadline/DeadlineBadge.svelte";
export * from "./index";
