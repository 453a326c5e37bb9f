export * from "./flowStore.svelte";
export * from "./stepRules.svelte";
export * from "./validation.svelte";
export { FlowDocument } from "./document";
export {
  GRID_SIZE,
  MAX_ZOOM,
  MIN_ZOOM,
  clampViewportZoom,
  prepareFlow,
  snapToGrid,
  type ConfigChange,
  type ConnectionChange,
} from "./edits";
