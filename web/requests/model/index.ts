export * from "./start";
export * from "./summary";
