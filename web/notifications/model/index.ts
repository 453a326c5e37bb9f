export * from "./notification";
export * from "./preference";
