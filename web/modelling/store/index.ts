export * from "./flowStore.svelte";
export * from "./stepRules.svelte";
export * from "./validation.svelte";
export { FlowDocument } from "./document";
export { prepareFlow, type ConfigChange, type ConnectionChange } from "./edits";
