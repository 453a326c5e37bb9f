import { describe, expect, it } from "vitest";
import { builtInCatalogue, type ElementTypeInfo, type GraphRepair } from "../model";
import {
  NAME_REQUIRED,
  checkElementName,
  cutText,
  editorShortcut,
  filterIssues,
  headerLine,
  isEditable,
  nudgeFor,
  paletteEntries,
  palettePosition,
  readOnlyBanner,
  repairNotice,
  shapeLabel,
  taskLabelLines,
  versionBadge,
  type ShortcutContext,
} from "./rules";

const free: ShortcutContext = {
  editable: true,
  dialogOpen: false,
  fromTextOrModal: false,
  hasSelection: true,
};
const key = (value: string, modifiers: { ctrl?: boolean; meta?: boolean; shift?: boolean } = {}) => ({
  key: value,
  ctrlKey: modifiers.ctrl ?? false,
  metaKey: modifiers.meta ?? false,
  shiftKey: modifiers.shift ?? false,
});

describe("editorShortcut", () => {
  it.each([
    ["Ctrl+S", key("s", { ctrl: true }), free, "save"],
    [
      "Cmd+S in a text field of a read-only flow",
      key("S", { meta: true }),
      { ...free, editable: false, fromTextOrModal: true },
      "save",
    ],
    ["Ctrl+Z", key("z", { ctrl: true }), free, "undo"],
    ["Ctrl+Shift+Z", key("Z", { ctrl: true, shift: true }), free, "redo"],
    ["Cmd+Y", key("y", { meta: true }), free, "redo"],
    ["Delete with a selection", key("Delete"), free, "delete"],
    ["Backspace with a selection", key("Backspace"), free, "delete"],
    ["Delete without a selection", key("Delete"), { ...free, hasSelection: false }, null],
    ["Ctrl+Z in a text field", key("z", { ctrl: true }), { ...free, fromTextOrModal: true }, null],
    ["Ctrl+Z with the rename dialog open", key("z", { ctrl: true }), { ...free, dialogOpen: true }, null],
    ["Ctrl+Z in a read-only flow", key("z", { ctrl: true }), { ...free, editable: false }, null],
    ["a plain letter", key("z"), free, null],
  ] as const)("%s", (_name, event, context, expected) => {
    expect(editorShortcut(event, context)).toBe(expected);
  });
});

describe("palettePosition", () => {
  it.each([
    ["first element at zoom 1 and no pan", 0, { zoom: 1, panX: 0, panY: 0 }, { x: 80, y: 80 }],
    ["fifth element starts the second row", 4, { zoom: 1, panX: 0, panY: 0 }, { x: 80, y: 200 }],
    ["third column", 2, { zoom: 1, panX: 0, panY: 0 }, { x: 440, y: 80 }],
    ["panned and zoomed view", 1, { zoom: 2, panX: -400, panY: -200 }, { x: 420, y: 140 }],
    ["never left of or above 40", 0, { zoom: 1, panX: 500, panY: 500 }, { x: 40, y: 40 }],
  ])("%s", (_name, count, viewport, expected) => {
    expect(palettePosition(count, viewport)).toEqual(expected);
  });
});

describe("nudgeFor", () => {
  it.each([
    ["ArrowLeft", false, { dx: -10, dy: 0 }],
    ["ArrowRight", true, { dx: 50, dy: 0 }],
    ["ArrowUp", false, { dx: 0, dy: -10 }],
    ["ArrowDown", true, { dx: 0, dy: 50 }],
    ["Enter", false, null],
  ])("%s with Shift %s", (name, shift, expected) => {
    expect(nudgeFor(name, shift)).toEqual(expected);
  });
});

describe("texts of the header and banners", () => {
  it("labels the version and marks it read-only", () => {
    expect(versionBadge({ number: 2, status: "draft" }, false)).toBe("Versão 2 · Rascunho");
    expect(versionBadge({ number: 1, status: "published" }, true)).toBe(
      "Versão 1 · Publicada (somente leitura)",
    );
  });

  it("names the application with its code and the revision", () => {
    expect(headerLine({ id: "a", name: "Compras", code: "compras" }, 7)).toBe(
      "Compras (compras) · Revisão 7",
    );
  });

  it("puts the status in lower case in the read-only banner", () => {
    expect(readOnlyBanner("unpublished")).toMatch(/^Esta versão está não publicada e é somente leitura\./);
  });

  it.each([
    [true, "draft", true],
    [true, "published", false],
    [false, "draft", false],
    [true, undefined, false],
  ])("model %s and status %s: editable %s", (canModel, status, expected) => {
    expect(isEditable(canModel, status)).toBe(expected);
  });
});

describe("paletteEntries", () => {
  it("puts the fixed kinds first in their order, then the catalogue's others", () => {
    const catalogue: ElementTypeInfo[] = [
      { type: "agent", label: "Agente de IA", category: "task", configSchema: {} },
      { type: "humanTask", label: "Tarefa de pessoa", category: "task", configSchema: {} },
      { type: "serviceTask", label: "Serviço", category: "task", configSchema: {} },
      { type: "", label: "sem tipo", category: "task", configSchema: {} },
    ];
    const entries = paletteEntries(catalogue);
    expect(entries.map((entry) => entry.type)).toEqual([
      "startEvent",
      "intermediateMessageEvent",
      "intermediateTimerEvent",
      "milestoneEvent",
      "partialEndEvent",
      "humanTask",
      "callActivity",
      "subprocess",
      "exclusiveGateway",
      "inclusiveGateway",
      "parallelGateway",
      "endEvent",
      "agent",
      "serviceTask",
    ]);
    expect(entries[5]).toMatchObject({ label: "Tarefa de pessoa", categoryLabel: "Tarefa" });
    expect(entries[0]).toMatchObject({ label: "Início", categoryLabel: "Evento" });
  });

  it("with the built-in catalogue offers every built-in kind once", () => {
    const entries = paletteEntries(builtInCatalogue());
    expect(entries).toHaveLength(15);
    expect(new Set(entries.map((entry) => entry.type)).size).toBe(15);
  });
});

describe("element labels", () => {
  it.each([
    ["short name", "Aprovar", ["Aprovar"]],
    [
      "words fill the first line up to 16 characters",
      "Aprovação do gestor de compras",
      ["Aprovação do", "gestor de compr…"],
    ],
    ["exactly 16 characters stays on one line", "Conferir pedidos", ["Conferir pedidos"]],
    [
      "a long single word is cut to 32 over two lines",
      "Superintendênciadecomprasregionaisdonorte",
      ["Superintendência", "decomprasregion…"],
    ],
    ["blank name", "   ", []],
  ])("%s", (_name, name, expected) => {
    expect(taskLabelLines(name)).toEqual(expected);
  });

  it("cuts the label under a shape to 24 characters and falls back to the type", () => {
    expect(shapeLabel("Quantidade confirmada pelo estoque?", "exclusiveGateway")).toBe(
      "Quantidade confirmada p…",
    );
    expect(shapeLabel("", "startEvent")).toBe("startEvent");
    expect(cutText("abc", 3)).toBe("abc");
  });
});

describe("checkElementName", () => {
  it.each([
    ["  Novo nome  ", { name: "Novo nome" }],
    ["   ", { error: NAME_REQUIRED }],
    ["x".repeat(130), { name: "x".repeat(120) }],
  ])("%j", (text, expected) => {
    expect(checkElementName(text)).toEqual(expected);
  });
});

describe("filterIssues", () => {
  const issues = [
    { elementId: "a", code: "x", severity: "blocking" as const, message: "m", fix: "" },
    { elementId: "b", code: "y", severity: "warning" as const, message: "m", fix: "" },
  ];
  it.each([
    ["all", ["a", "b"]],
    ["blocking", ["a"]],
    ["warning", ["b"]],
  ] as const)("%s", (filter, ids) => {
    expect(filterIssues(issues, filter).map((issue) => issue.elementId)).toEqual(ids);
  });
});

describe("repairNotice", () => {
  const clean: GraphRepair = {
    elements: [],
    connections: [],
    renamedElements: [],
    renamedConnections: [],
    droppedConnections: [],
    clearedDefaults: [],
  };
  it("says nothing when nothing was repaired", () => {
    expect(repairNotice(clean)).toBeNull();
    expect(repairNotice(null)).toBeNull();
  });

  it("counts each kind of repair", () => {
    const notice = repairNotice({
      ...clean,
      renamedElements: [{ from: "", to: "el_1_abcd" }],
      droppedConnections: [{ id: "c", sourceId: "a", targetId: "a", order: 1 }],
      clearedDefaults: ["g"],
    });
    expect(notice).toContain("1 identificador(es)");
    expect(notice).toContain("1 conexão(ões)");
    expect(notice).toContain("1 elemento(s)");
  });
});
