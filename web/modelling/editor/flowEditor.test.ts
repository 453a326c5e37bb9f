import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../core";
import type { AppVersion } from "../../forms";
import { normalizeFlowDefinition, type FlowDefinition, type FlowPayload } from "../model";
import { FlowStore, StepRulesStore, ValidationStore } from "../store";
import { FlowEditor, type FlowEditorDeps } from "./flowEditor.svelte";
import { RELOADED_NOTICE, SAVED_NOTICE } from "./rules";

function version(status: AppVersion["status"], id = "v2"): AppVersion {
  return {
    id,
    applicationId: "app",
    number: 2,
    version: 2,
    status,
    changeDescription: "",
    createdBy: { id: "", name: "" },
    createdAt: "",
  };
}

const flow = (revision: number, names: string[] = ["Início"]): FlowDefinition =>
  normalizeFlowDefinition({
    revision,
    elements: names.map((name, index) => ({
      id: `e${String(index)}`,
      type: index === 0 ? "startEvent" : "humanTask",
      name,
      position: { x: index * 200, y: 0 },
    })),
    connections: [],
  });

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

function setup(overrides: Partial<FlowEditorDeps> = {}, status: AppVersion["status"] = "draft") {
  const notices: string[] = [];
  const deps: FlowEditorDeps = {
    loadApplication: () => Promise.resolve({ id: "app", code: "compras", name: "Compras" }),
    loadVersion: (id) => Promise.resolve(version(status, id)),
    loadFlow: () => Promise.resolve(flow(4, ["Início", "Aprovar"])),
    loadElementTypes: () => Promise.reject(new Error("offline")),
    saveFlow: (_id, payload: FlowPayload) =>
      Promise.resolve(normalizeFlowDefinition({ ...payload, revision: payload.revision + 1 })),
    canModel: () => true,
    notify: (text) => notices.push(text),
    ...overrides,
  };
  const validationLoad = vi.fn(() =>
    Promise.resolve({ issues: [], blockingCount: 0, warningCount: 0, valid: true }),
  );
  const stepRules = new StepRulesStore({
    loadForm: () => Promise.resolve({ fields: [] }),
    loadStep: () => Promise.resolve({ stepId: "", fields: {} }),
    saveStep: () => Promise.resolve({ stepId: "", fields: {} }),
  });
  const editor = new FlowEditor(deps, {
    store: new FlowStore({ random: () => 0.5 }),
    validation: new ValidationStore(validationLoad),
    stepRules,
  });
  return { editor, notices, validationLoad };
}

describe("opening", () => {
  it("loads the flow, falls back to the built-in catalogue and fits the view", async () => {
    const { editor } = setup();
    await editor.open("app", "v2");
    expect(editor.ready).toBe(true);
    expect(editor.store.revision).toBe(4);
    expect(editor.catalogue).toHaveLength(15);
    expect(editor.store.zoom).toBe(1.25);
    expect(editor.editable).toBe(true);
  });

  it("drops the answer of an earlier opening", async () => {
    const first = deferred<FlowDefinition>();
    const { editor } = setup({
      loadFlow: (id) => (id === "old" ? first.promise : Promise.resolve(flow(9, ["Novo"]))),
    });
    const stale = editor.open("app", "old");
    await editor.open("app", "new");
    first.resolve(flow(1, ["Velho"]));
    await stale;
    expect(editor.versionId).toBe("new");
    expect(editor.store.elements.map((element) => element.name)).toEqual(["Novo"]);
  });

  it.each([
    [
      "a 403",
      new ApiError({ status: 403, code: "forbidden", message: "Sem acesso", rawPayload: null }),
      true,
      "",
    ],
    [
      "a server error",
      new ApiError({ status: 500, code: "x", message: "Falhou", rawPayload: null }),
      false,
      "Falhou",
    ],
    ["anything else", new TypeError("boom"), false, "Não foi possível carregar o editor de fluxo."],
  ])("shows %s from the version call", async (_name, error, forbidden, message) => {
    const { editor } = setup({ loadVersion: () => Promise.reject(error) });
    await editor.open("app", "v2");
    expect(editor.forbidden).toBe(forbidden);
    expect(editor.loadError).toBe(message);
  });

  it("focuses the element named in the address, and nothing when it is missing", async () => {
    const { editor } = setup();
    await editor.open("app", "v2", "e1");
    expect(editor.highlightedId).toBe("e1");
    expect(editor.store.selectedIds).toEqual(["e1"]);
    await editor.open("app", "v2", "nope");
    expect(editor.highlightedId).toBeNull();
    expect(editor.store.selectedIds).toEqual([]);
  });

  it.each([
    ["published", true],
    ["draft", false],
  ] as const)("a %s version of a modeller is read-only: %s", async (status, readOnly) => {
    const { editor } = setup({}, status);
    await editor.open("app", "v2");
    expect(editor.readOnly).toBe(readOnly);
    editor.addFromPalette("humanTask");
    expect(editor.store.elements).toHaveLength(readOnly ? 2 : 3);
  });
});

describe("saving", () => {
  it("saves, adopts the new revision, revalidates and says so", async () => {
    const { editor, notices, validationLoad } = setup();
    await editor.open("app", "v2");
    editor.addFromPalette("endEvent");
    expect(editor.hasUnsavedChanges).toBe(true);
    await editor.save();
    expect(editor.store.revision).toBe(5);
    expect(editor.hasUnsavedChanges).toBe(false);
    expect(validationLoad).toHaveBeenCalledTimes(2);
    expect(notices).toEqual([SAVED_NOTICE]);
  });

  it("keeps an edit made while the save is in flight", async () => {
    const answer = deferred<FlowDefinition>();
    let sent: FlowPayload | null = null;
    const { editor } = setup({
      saveFlow: (_id, payload) => {
        sent = payload;
        return answer.promise;
      },
    });
    await editor.open("app", "v2");
    editor.addFromPalette("endEvent");
    const saving = editor.save();
    editor.store.renameElement("e1", "Renomeado durante o envio");
    const payload = sent as FlowPayload | null;
    if (payload === null) throw new Error("nothing was sent");
    answer.resolve(normalizeFlowDefinition({ ...payload, revision: 5 }));
    await saving;
    expect(editor.store.revision).toBe(5);
    expect(editor.store.elementById("e1")?.name).toBe("Renomeado durante o envio");
    expect(editor.hasUnsavedChanges).toBe(true);
  });

  it("on a revision conflict keeps the document and shows the server's message; reloading discards the edits", async () => {
    const conflict = new ApiError({
      status: 409,
      code: "revision_conflict",
      message: "Outra pessoa salvou antes.",
      rawPayload: null,
    });
    const { editor, notices } = setup({ saveFlow: () => Promise.reject(conflict) });
    await editor.open("app", "v2");
    editor.addFromPalette("endEvent");
    await editor.save();
    expect(editor.conflict).toBe("Outra pessoa salvou antes.");
    expect(editor.saveError).toBe("");
    expect(editor.store.elements).toHaveLength(3);

    await editor.reloadLatest();
    expect(editor.conflict).toBe("");
    expect(editor.store.elements).toHaveLength(2);
    expect(editor.hasUnsavedChanges).toBe(false);
    expect(notices).toEqual([RELOADED_NOTICE]);
  });

  it.each([
    [
      "another server error",
      new ApiError({ status: 400, code: "validation", message: "Dados inválidos", rawPayload: null }),
      "Dados inválidos",
    ],
    ["a network failure", new TypeError("fetch"), "Não foi possível salvar o fluxo agora."],
  ])("shows %s as the save error", async (_name, error, message) => {
    const { editor } = setup({ saveFlow: () => Promise.reject(error) });
    await editor.open("app", "v2");
    editor.addFromPalette("endEvent");
    await editor.save();
    expect(editor.saveError).toBe(message);
    expect(editor.hasUnsavedChanges).toBe(true);
  });

  it("does not save a read-only flow", async () => {
    const saveFlow = vi.fn();
    const { editor } = setup({ saveFlow }, "published");
    await editor.open("app", "v2");
    await editor.save();
    expect(saveFlow).not.toHaveBeenCalled();
  });
});

describe("keys, renaming and leaving", () => {
  const ctrl = (key: string) => ({ key, ctrlKey: true, metaKey: false, shiftKey: false });

  it("undoes with Ctrl+Z except from a text field", async () => {
    const { editor } = setup();
    await editor.open("app", "v2");
    editor.addFromPalette("endEvent");
    expect(editor.handleKey(ctrl("z"), true)).toBeNull();
    expect(editor.store.elements).toHaveLength(3);
    expect(editor.handleKey(ctrl("z"), false)).toBe("undo");
    expect(editor.store.elements).toHaveLength(2);
  });

  it("moves the selected element one grid step per arrow key, one undo step each", async () => {
    const { editor } = setup();
    await editor.open("app", "v2");
    editor.store.select(["e1"]);
    expect(editor.nudge("ArrowRight", false)).toBe(true);
    expect(editor.nudge("ArrowDown", true)).toBe(true);
    expect(editor.store.elementById("e1")?.position).toEqual({ x: 210, y: 50 });
    expect(editor.store.undoDepth).toBe(2);
  });

  it("refuses an empty name and stores a trimmed one", async () => {
    const { editor } = setup();
    await editor.open("app", "v2");
    editor.openRename("e1");
    expect(editor.submitRename("  ")).toBe(false);
    expect(editor.renameError).toBe("Informe um nome para o elemento.");
    expect(editor.submitRename(" Revisar ")).toBe(true);
    expect(editor.renamingId).toBeNull();
    expect(editor.store.elementById("e1")?.name).toBe("Revisar");
  });

  it("asks before leaving with unsaved changes only", async () => {
    const { editor } = setup();
    await editor.open("app", "v2");
    expect(editor.requestLeave("/aplicativos/app")).toBe("/aplicativos/app");
    editor.addFromPalette("endEvent");
    expect(editor.requestLeave("/aplicativos/app")).toBeNull();
    expect(editor.pendingLeave).toBe("/aplicativos/app");
    expect(editor.confirmLeave()).toBe("/aplicativos/app");
    expect(editor.pendingLeave).toBeNull();
  });

  it("a validation card selects and highlights its element, and opens the sheet on narrow screens", async () => {
    const { editor } = setup();
    await editor.open("app", "v2");
    editor.chooseIssue("e1", true);
    expect(editor.highlightedId).toBe("e1");
    expect(editor.store.selectedIds).toEqual(["e1"]);
    expect(editor.sheetOpen).toBe(true);
    editor.chooseIssue("", false);
    expect(editor.activeIssueElementId).toBe("");
    expect(editor.highlightedId).toBe("e1");
  });
});
