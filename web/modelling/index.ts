// The process modelling domain's public surface.

export * from "./model";
export * from "./api";
export * from "./store";
