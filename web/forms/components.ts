// The forms domain's components: the one form renderer that every screen embeds, and the attachment panel.
// Kept apart from index.ts because importing a component needs a DOM.

export { default as AttachmentsPanel } from "./attachments/AttachmentsPanel.svelte";
export { default as FormRenderer } from "./renderer/FormRenderer.svelte";
export * from "./index";
