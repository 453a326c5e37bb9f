// The state of one flow editor page: what was loaded, whether it may be edited, saving with its conflict
// path, the open dialogs and the shortcuts. The canvas and the panels read it; the screen only wires it up.

import { ApiError } from "../../core";
import type { AppVersion } from "../../forms";
import { effectiveCatalogue, type ElementTypeInfo, type FlowDefinition, type FlowPayload } from "../model";
import { FlowStore, snapshotTextOf, StepRulesStore, ValidationStore } from "../store";
import { DEFAULT_VIEWPORT_HEIGHT, DEFAULT_VIEWPORT_WIDTH, fitToView, stepZoom } from "../canvas/viewport";
import { REVISION_CONFLICT } from "../api";
import {
  LOAD_FAILED,
  RELOAD_FAILED,
  RELOADED_NOTICE,
  SAVE_FAILED,
  SAVED_NOTICE,
  STEP_SAVE_FAILED,
  STEP_SAVED_NOTICE,
  VERSION_MISSING,
  checkElementName,
  editorShortcut,
  isEditable,
  nudgeFor,
  palettePosition,
  type ApplicationHeader,
  type EditorShortcut,
  type ShortcutKey,
} from "./rules";

export interface FlowEditorDeps {
  loadApplication(appId: string): Promise<ApplicationHeader>;
  loadVersion(versionId: string): Promise<AppVersion>;
  loadFlow(versionId: string): Promise<FlowDefinition>;
  loadElementTypes(): Promise<ElementTypeInfo[]>;
  saveFlow(versionId: string, payload: FlowPayload): Promise<FlowDefinition>;
  /** Whether the user holds `model` for the application. */
  canModel(appId: string): boolean;
  notify(text: string): void;
}

/** What the page needs to create its stores; tests pass fakes. */
export interface FlowEditorParts {
  store?: FlowStore;
  validation?: ValidationStore;
  stepRules?: StepRulesStore;
}

function messageOf(error: unknown, fallback: string): string {
  return error instanceof ApiError && error.message !== "" ? error.message : fallback;
}

export class FlowEditor {
  readonly store: FlowStore;
  readonly validation: ValidationStore;
  readonly stepRules: StepRulesStore;

  appId = $state.raw("");
  versionId = $state.raw("");
  application = $state.raw<ApplicationHeader | null>(null);
  version = $state.raw<AppVersion | null>(null);
  catalogue = $state.raw<readonly ElementTypeInfo[]>(effectiveCatalogue([]));
  viewportWidth = $state.raw(DEFAULT_VIEWPORT_WIDTH);
  viewportHeight = $state.raw(DEFAULT_VIEWPORT_HEIGHT);

  loading = $state.raw(false);
  loadError = $state.raw("");
  forbidden = $state.raw(false);
  saving = $state.raw(false);
  saveError = $state.raw("");
  conflict = $state.raw("");

  /** The element whose name the rename dialog edits. */
  renamingId = $state.raw<string | null>(null);
  renameError = $state.raw("");
  newDraftOpen = $state.raw(false);
  importOpen = $state.raw(false);
  sheetOpen = $state.raw(false);
  /** An address waiting for the user to confirm leaving with unsaved changes. */
  pendingLeave = $state.raw<string | null>(null);
  /** The element chosen from the validation panel, highlighted on the canvas. */
  highlightedId = $state.raw<string | null>(null);
  /** The element id of the last chosen validation card ("" for a card without one). */
  activeIssueElementId = $state.raw<string | null>(null);

  /** The canvas has reported its size: until then it draws no element (they would be drawn twice). */
  measured = $state(false);

  #sequence = 0;
  /** The view was fitted before the canvas had been measured; the first measurement fits it again. */
  #fitOnMeasure = false;
  readonly #deps: FlowEditorDeps;

  constructor(deps: FlowEditorDeps, parts: FlowEditorParts = {}) {
    this.#deps = deps;
    this.store = parts.store ?? new FlowStore();
    this.validation = parts.validation ?? new ValidationStore();
    this.stepRules = parts.stepRules ?? new StepRulesStore();
  }

  get editable(): boolean {
    return isEditable(this.#deps.canModel(this.appId), this.version?.status);
  }

  get readOnly(): boolean {
    return this.version !== null && !this.editable;
  }

  get hasUnsavedChanges(): boolean {
    return !this.loading && this.version !== null && (this.store.dirty || this.stepRules.hasDirty);
  }

  get ready(): boolean {
    return !this.loading && this.loadError === "" && !this.forbidden && this.version !== null;
  }

  /** Any dialog or sheet that keeps the canvas shortcuts quiet. */
  get dialogOpen(): boolean {
    return this.renamingId !== null || this.importOpen || this.newDraftOpen || this.sheetOpen;
  }

  // ---- Loading ----

  /** Loads everything for a version; an answer of an earlier call is dropped. */
  async open(appId: string, versionId: string, elementId?: string): Promise<void> {
    this.#sequence += 1;
    const sequence = this.#sequence;
    this.appId = appId;
    this.versionId = versionId;
    this.loading = true;
    this.loadError = "";
    this.forbidden = false;
    this.saveError = "";
    this.conflict = "";
    this.renamingId = null;
    this.highlightedId = null;
    this.activeIssueElementId = null;
    this.sheetOpen = false;
    this.validation.reset();
    void this.validation.load(versionId);
    this.stepRules.reset(versionId);
    void this.stepRules.loadForm();
    const catalogue = this.#deps.loadElementTypes().then(
      (types) => effectiveCatalogue(types),
      () => effectiveCatalogue([]),
    );
    try {
      const [application, version, flow, types] = await Promise.all([
        this.#deps.loadApplication(appId),
        this.#deps.loadVersion(versionId),
        this.#deps.loadFlow(versionId),
        catalogue,
      ]);
      if (sequence !== this.#sequence) {
        return;
      }
      if (version.id === "") {
        this.loadError = VERSION_MISSING;
        return;
      }
      this.application = application;
      this.version = version;
      this.catalogue = types;
      this.store.load(flow);
      this.#fitOnMeasure = true;
      if (elementId !== undefined && elementId !== "" && this.store.elementById(elementId) !== undefined) {
        this.highlightedId = elementId;
      }
      this.#frame();
    } catch (error) {
      if (sequence !== this.#sequence) {
        return;
      }
      if (error instanceof ApiError && error.status === 403) {
        this.forbidden = true;
      } else {
        this.loadError = messageOf(error, LOAD_FAILED);
      }
    } finally {
      if (sequence === this.#sequence) {
        this.loading = false;
      }
    }
  }

  retry(): void {
    void this.open(this.appId, this.versionId);
  }

  // ---- Viewport ----

  setViewportSize(width: number, height: number): void {
    if (!(width > 0 && height > 0)) {
      return;
    }
    const changed = width !== this.viewportWidth || height !== this.viewportHeight;
    this.viewportWidth = width;
    this.viewportHeight = height;
    this.measured = true;
    if (this.#fitOnMeasure && this.version !== null) {
      this.#fitOnMeasure = false;
      if (changed) {
        this.#frame();
      }
    }
  }

  /** The opening view: the whole flow fitted, centred on the element the address named. */
  #frame(): void {
    this.fit();
    const focused = this.highlightedId;
    if (focused !== null) {
      this.store.focusElement(focused, this.viewportWidth, this.viewportHeight);
    }
  }

  fit(): void {
    const view = fitToView(this.store.elements, this.viewportWidth, this.viewportHeight);
    this.store.setViewport(view.zoom, view.panX, view.panY);
  }

  zoomStep(direction: "in" | "out"): void {
    const store = this.store;
    const next = stepZoom(
      { zoom: store.zoom, panX: store.panX, panY: store.panY },
      direction,
      this.viewportWidth,
      this.viewportHeight,
    );
    if (next !== null) {
      store.setViewport(next.zoom, next.panX, next.panY);
    }
  }

  // ---- Editing ----

  addFromPalette(type: string): void {
    if (!this.editable) {
      return;
    }
    const store = this.store;
    const position = palettePosition(store.elements.length, store);
    store.addElement(type, position, undefined, this.catalogue);
  }

  /** Moves the only selected element by one grid step (five with Shift) as one undo step. */
  nudge(key: string, shift: boolean): boolean {
    const delta = nudgeFor(key, shift);
    const element = this.store.primarySelected;
    if (delta === null || element === null || !this.editable) {
      return false;
    }
    this.store.moveElement(element.id, element.position.x + delta.dx, element.position.y + delta.dy);
    return true;
  }

  removeSelection(): void {
    if (this.editable) {
      this.store.removeSelected();
    }
  }

  /** The shortcut a key press means, already carried out; null when the key is not the editor's. */
  handleKey(event: ShortcutKey, fromTextOrModal: boolean): EditorShortcut | null {
    const store = this.store;
    const shortcut = editorShortcut(event, {
      editable: this.editable,
      dialogOpen: this.dialogOpen,
      fromTextOrModal,
      hasSelection: store.selectedIds.length > 0 || store.selectedConnectionId !== null,
    });
    switch (shortcut) {
      case "save":
        void this.save();
        break;
      case "undo":
        store.undo();
        break;
      case "redo":
        store.redo();
        break;
      case "delete":
        store.removeSelected();
        break;
      case null:
        break;
    }
    return shortcut;
  }

  // ---- Renaming ----

  openRename(id?: string): void {
    const target = id ?? this.store.primarySelected?.id;
    if (!this.editable || target === undefined || this.store.elementById(target) === undefined) {
      return;
    }
    this.renameError = "";
    this.renamingId = target;
  }

  closeRename(): void {
    this.renamingId = null;
    this.renameError = "";
  }

  submitRename(text: string): boolean {
    const id = this.renamingId;
    if (id === null) {
      return false;
    }
    const checked = checkElementName(text);
    if ("error" in checked) {
      this.renameError = checked.error;
      return false;
    }
    this.store.renameElement(id, checked.name);
    this.closeRename();
    return true;
  }

  // ---- Saving ----

  async save(): Promise<void> {
    if (this.saving || !this.editable || this.version === null) {
      return;
    }
    const versionId = this.versionId;
    const sequence = this.#sequence;
    this.saving = true;
    this.saveError = "";
    this.conflict = "";
    try {
      const store = this.store;
      if (store.dirty) {
        const payload = store.toPayload();
        const snapshot = snapshotTextOf(store.captureSnapshot());
        const saved = await this.#deps.saveFlow(versionId, payload);
        if (sequence !== this.#sequence) {
          return;
        }
        store.markSaved(saved, snapshot);
        void this.validation.load(versionId);
      }
      if (this.stepRules.hasDirty) {
        await this.stepRules.saveAllDirty();
      }
      if (sequence === this.#sequence) {
        this.#deps.notify(SAVED_NOTICE);
      }
    } catch (error) {
      if (sequence !== this.#sequence) {
        return;
      }
      if (error instanceof ApiError && error.status === 409 && error.code === REVISION_CONFLICT) {
        this.conflict = error.message;
      } else {
        this.saveError = messageOf(error, SAVE_FAILED);
      }
    } finally {
      this.saving = false;
    }
  }

  /** Drops the local edits and takes the server's latest flow. */
  async reloadLatest(): Promise<void> {
    const versionId = this.versionId;
    const sequence = this.#sequence;
    try {
      const flow = await this.#deps.loadFlow(versionId);
      if (sequence !== this.#sequence) {
        return;
      }
      this.store.load(flow);
      void this.validation.load(versionId);
      this.conflict = "";
      this.saveError = "";
      this.#deps.notify(RELOADED_NOTICE);
    } catch (error) {
      if (sequence === this.#sequence) {
        this.saveError = messageOf(error, RELOAD_FAILED);
      }
    }
  }

  async saveStepRules(stepId: string): Promise<void> {
    if (!this.editable) {
      return;
    }
    try {
      await this.stepRules.saveStep(stepId);
      this.#deps.notify(STEP_SAVED_NOTICE);
    } catch (error) {
      this.saveError = messageOf(error, STEP_SAVE_FAILED);
    }
  }

  // ---- Validation ----

  revalidate(): void {
    void this.validation.load(this.versionId);
  }

  /** A validation card was chosen: mark it, and highlight, select and centre its element. */
  chooseIssue(elementId: string, narrow: boolean): void {
    this.activeIssueElementId = elementId;
    if (elementId === "") {
      return;
    }
    if (this.store.focusElement(elementId, this.viewportWidth, this.viewportHeight)) {
      this.highlightedId = elementId;
      if (narrow) {
        this.sheetOpen = true;
      }
    }
  }

  // ---- Leaving ----

  /** The address to go to now, or null when the user must confirm first. */
  requestLeave(href: string): string | null {
    if (!this.hasUnsavedChanges) {
      return href;
    }
    this.pendingLeave = href;
    return null;
  }

  confirmLeave(): string | null {
    const href = this.pendingLeave;
    this.pendingLeave = null;
    return href;
  }

  cancelLeave(): void {
    this.pendingLeave = null;
  }
}
