export * from "./task";
export * from "./actions";
export * from "./signature";
export * from "./extraction";
