export * from "./types";
export * from "./catalogue";
export * from "./form";
export * from "./rules";
export * from "./serialize";
export * from "./ids";
export * from "./versions";
