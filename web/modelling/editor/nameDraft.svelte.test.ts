import { describe, expect, it } from "vitest";
import { normalizeFlowDefinition } from "../model";
import { FlowStore } from "../store";
import { NameDraft } from "./nameDraft.svelte";

function openStore(): FlowStore {
  const store = new FlowStore();
  store.load(
    normalizeFlowDefinition({
      revision: 1,
      elements: [
        { id: "a", type: "humanTask", name: "Aprovar", position: { x: 0, y: 0 } },
        { id: "b", type: "humanTask", name: "Revisar", position: { x: 200, y: 0 } },
      ],
    }),
  );
  store.select(["a"]);
  return store;
}

/** The footer as the page wires it: the draft follows the selection after every change. */
function footerOf(store: FlowStore): { draft: NameDraft; sync: () => void } {
  const draft = new NameDraft();
  const sync = (): void => {
    draft.follow(store.primarySelected);
  };
  sync();
  return { draft, sync };
}

describe("NameDraft", () => {
  it("shows the selected element's name with nothing to apply", () => {
    const { draft } = footerOf(openStore());
    expect([draft.text, draft.canApply]).toEqual(["Aprovar", false]);
  });

  it("follows a rename made elsewhere, and its undo and redo, so applying never restores an old name", () => {
    const store = openStore();
    const { draft, sync } = footerOf(store);
    const seen: [string, boolean][] = [];
    for (const step of [
      () => store.renameElement("a", "Aprovar pedido"),
      () => store.undo(),
      () => store.redo(),
    ]) {
      step();
      sync();
      seen.push([draft.text, draft.canApply]);
    }
    expect(seen).toEqual([
      ["Aprovar pedido", false],
      ["Aprovar", false],
      ["Aprovar pedido", false],
    ]);
  });

  it.each(["Aprovar compra", "  Aprovar compra "])(
    "keeps %j while the name stays the same, and applies it trimmed",
    (typed) => {
      const store = openStore();
      const { draft, sync } = footerOf(store);
      draft.text = typed;
      store.moveElement("a", 40, 40);
      sync();
      expect([draft.text, draft.canApply]).toEqual([typed, true]);
      store.renameElement("a", draft.text);
      sync();
      expect([draft.text, draft.canApply]).toEqual(["Aprovar compra", false]);
    },
  );

  it.each([
    ["blank", "   "],
    ["the current name with blanks around it", " Aprovar "],
  ])("has nothing to apply for %s", (_case, text) => {
    const { draft } = footerOf(openStore());
    draft.text = text;
    expect(draft.canApply).toBe(false);
  });

  it("starts again from the name of another selected element, and from nothing without one", () => {
    const store = openStore();
    const { draft, sync } = footerOf(store);
    draft.text = "Rascunho";
    store.select(["b"]);
    sync();
    expect([draft.text, draft.canApply]).toEqual(["Revisar", false]);
    store.clearSelection();
    sync();
    expect(draft.canApply).toBe(false);
  });
});
