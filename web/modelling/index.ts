// The process modelling domain's public surface.

export * from "./model";
export * from "./api";
export * from "./store";
export * from "./canvas";
// The model's and the canvas's point and size have the same shape; the model's names win.
export type { Point, Size } from "./model";
export * from "./editor";
// Applications, catalogue and versions: records, calls and addresses other domains reach.
export { type Application, normalizeApplication } from "./applications/model";
export { type CatalogEntry, normalizeCatalogEntry } from "./catalog/model";
export {
  type FlowVersion,
  type PublicAccessConfig,
  normalizeFlowVersion,
  normalizePublicAccess,
} from "./versions/model";
export { loadApplication } from "./applications/api";
export { loadFlowVersion, loadPublicAccess } from "./versions/api";
export {
  flowEditorPath,
  formBuilderPath,
  overviewPath,
  requestStartPath,
  simulatorPath,
  versionsPath,
} from "./applications/paths";
export { audienceText, audiencesText } from "./versions/audiences";
export { modellingMenu, modellingRoutes } from "./routes";
