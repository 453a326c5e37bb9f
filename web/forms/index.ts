// The forms domain's public surface without components, so that logic tests of any domain can import it in
// Node; the renderer and the attachment panel are in ./components.

export * from "./model";
export * from "./api";
export * from "./logic";
export {
  type AutofillRulesInput,
  type FileControlContext,
  type StepStates,
  RUNTIME_FIELD_PREFIX,
  cellControlId,
  fieldControlId,
} from "./renderer/logic";
export type { AutofillFailure } from "./renderer/renderer.svelte";
export {
  DEFAULT_UPLOAD_LIMITS,
  authorText,
  checkUploadFile,
  fileCountMessage,
  fileExtension,
  formatFileSize,
  isImageFile,
  normalizeFileRecord,
  normalizeFileVersion,
  normalizeUploadResult,
  usageKindLabel,
  type FileRecord,
  type FileUsage,
  type FileVersion,
  type FileVersionRef,
  type UploadLimits,
  type UploadResult,
} from "./attachments/model";
export {
  FileUpload,
  UPLOAD_TIMEOUT_MS,
  UploadCancelled,
  cleanFilename,
  multipartBody,
  newBoundary,
  uploadErrorMessage,
  type FileUploadOptions,
  type UploadFile,
} from "./attachments/upload";
export { DOWNLOAD_STALL_MS, downloadFile, filenameFromDisposition } from "./attachments/download";
export {
  UploadQueue,
  type RejectedFile,
  type UploadItem,
  type UploadStatus,
} from "./attachments/queue.svelte";
export { type UploadTarget, listAllFiles, uploadNewFile, uploadNewVersion } from "./attachments/api";
export { documentTemplatesMenu, documentTemplatesRoutes } from "./documentTemplates/routes";
