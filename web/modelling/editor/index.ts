// The flow editor's logic; the screen itself is reached through the route table.

export { FlowEditor, type FlowEditorDeps, type FlowEditorParts } from "./flowEditor.svelte";
export {
  CanvasController,
  type CanvasPointer,
  type CanvasTarget,
  type ConnectPreview,
} from "./canvasController.svelte";
export { CanvasScene, type ConnectionDrawing, type SyncResult, type VisibleScene } from "./canvasView";
export { canvasFocusOrder, focusKey, nextFocusStop, type FocusKind, type FocusStop } from "./focusOrder";
export {
  BLANK_DRAFT_DESCRIPTION,
  NEW_DRAFT_MAX_LENGTH,
  draftCopyNotice,
  draftCreatedNotice,
  initialDraftDescription,
  newDraftInput,
  type DraftBase,
} from "./newDraft";
export * from "./rules";
