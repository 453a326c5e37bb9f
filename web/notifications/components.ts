// The notifications domain's components, kept apart from index.ts because importing a component needs a DOM.
export { default as NotificationsPanel } from "./NotificationsPanel.svelte";
export * from "./index";
