// The tasks domain's public surface.
export * from "./model";
export * from "./api";
export { tasksRoutes } from "./routes";
