// The process modelling domain's public surface.

export * from "./model";
export * from "./api";
export * from "./store";
export * from "./canvas";
// The model's and the canvas's point and size have the same shape; the model's names win.
export type { Point, Size } from "./model";
export * from "./editor";
// Applications, catalogue and versions: records, calls and addresses other domains reach.
export {
  type Application,
  type CatalogEntry,
  type FlowVersion,
  type PublicAccessConfig,
  normalizeApplication,
  normalizeCatalogEntry,
  normalizeFlowVersion,
  normalizePublicAccess,
} from "./applications/model";
export { loadApplication, loadFlowVersion, loadPublicAccess } from "./applications/api";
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
