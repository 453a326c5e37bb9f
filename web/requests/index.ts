// The requests domain's public surface.
export * from "./model";
export * from "./api";
export * from "./deadline";
export { requestsRoutes } from "./routes";
