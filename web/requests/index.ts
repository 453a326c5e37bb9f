// The requests domain's public surface.

export * from "./model";
export * from "./api";
export { requestsRoutes } from "./routes";
