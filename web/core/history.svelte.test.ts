import { describe, expect, it } from "vitest";
import { UndoHistory } from "./history.svelte";

/** A tiny owner of a text value that records each change, as an editor store does. */
function editor(limit?: number) {
  const history = new UndoHistory<string>(limit === undefined ? {} : { limit });
  let current = "";
  return {
    history,
    get value() {
      return current;
    },
    set(next: string, key?: string) {
      history.record(current, key);
      current = next;
    },
    undo() {
      const previous = history.undo(current);
      if (previous !== undefined) current = previous;
      return previous !== undefined;
    },
    redo() {
      const next = history.redo(current);
      if (next !== undefined) current = next;
      return next !== undefined;
    },
  };
}

describe("UndoHistory", () => {
  it("undoes and redoes steps in order, and a new change drops the redo side", () => {
    const doc = editor();
    doc.set("a");
    doc.set("ab");
    expect(doc.undo()).toBe(true);
    expect(doc.value).toBe("a");
    expect(doc.undo()).toBe(true);
    expect(doc.value).toBe("");
    expect(doc.undo()).toBe(false);
    expect(doc.redo()).toBe(true);
    expect(doc.value).toBe("a");
    doc.set("ax");
    expect(doc.history.canRedo).toBe(false);
    expect(doc.redo()).toBe(false);
    expect(doc.value).toBe("ax");
  });

  it("makes one step of a run of changes with the same key, ended by another key or an undo", () => {
    const doc = editor();
    doc.set("N", "label");
    doc.set("No", "label");
    doc.set("Nome", "label");
    doc.set("Nome!", "help");
    expect(doc.history.undoDepth).toBe(2);
    doc.undo();
    expect(doc.value).toBe("Nome");
    doc.undo();
    expect(doc.value).toBe("");
    doc.redo();
    doc.set("Nomes", "label");
    expect(doc.history.undoDepth).toBe(2);
  });

  it("records again after breakCoalescing", () => {
    const doc = editor();
    doc.set("a", "label");
    doc.history.breakCoalescing();
    doc.set("ab", "label");
    expect(doc.history.undoDepth).toBe(2);
  });

  it("keeps only the newest steps up to its limit", () => {
    const doc = editor(3);
    for (const text of ["1", "2", "3", "4", "5"]) doc.set(text);
    expect(doc.history.undoDepth).toBe(3);
    while (doc.undo()) {
      /* back to the oldest kept step */
    }
    expect(doc.value).toBe("2");
    expect(doc.history.redoDepth).toBe(3);
  });

  it("retires every snapshot it stores and clears both sides", () => {
    const retired: string[] = [];
    const history = new UndoHistory<string>({ retire: (text) => retired.push(text) });
    history.record("a");
    expect(history.undo("b")).toBe("a");
    expect(retired).toEqual(["a", "b"]);
    history.clear();
    expect([history.canUndo, history.canRedo]).toEqual([false, false]);
  });

  it("is dirty only against a baseline, with the comparison given", () => {
    const history = new UndoHistory<{ text: string }>();
    expect(history.isDirty({ text: "x" })).toBe(false);
    const saved = { text: "x" };
    history.setBaseline(saved);
    expect(history.isDirty(saved)).toBe(false);
    expect(history.isDirty({ text: "x" })).toBe(true);
    expect(history.isDirty({ text: "x" }, (left, right) => left.text === right.text)).toBe(false);
    expect(history.isDirty({ text: "y" }, (left, right) => left.text === right.text)).toBe(true);
  });
});
