// The form builder's model: working state, list edits and the editors' drafts, with no screen.
export * from "./builder.svelte";
export * from "./fieldEditor";
export * from "./fillRules";
export * from "./lists";
export * from "./numbers";
export * from "./references";
export * from "./tableEditor";
export * from "./suggestions";
