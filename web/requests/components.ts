// The requests domain's components, kept apart from index.ts because importing a component needs a DOM.
export * from "./deadline/components";
export * from "./index";
