import { describe, expect, it } from "vitest";
import { normalizeFlowDefinition } from "../model";
import { FlowStore } from "../store";
import { CanvasScene } from "./canvasView";

function loaded(): FlowStore {
  const store = new FlowStore({ random: () => 0.75 });
  store.load(
    normalizeFlowDefinition({
      revision: 1,
      elements: [
        { id: "s", type: "startEvent", name: "Início", position: { x: 0, y: 0 }, size: { w: 48, h: 48 } },
        { id: "g", type: "exclusiveGateway", name: "", position: { x: 200, y: 0 }, size: { w: 56, h: 56 } },
        { id: "t", type: "humanTask", name: "T", position: { x: 400, y: 200 }, size: { w: 144, h: 72 } },
        { id: "far", type: "humanTask", name: "Longe", position: { x: 5000, y: 5000 } },
      ],
      connections: [
        { id: "c1", sourceId: "s", targetId: "g", order: 1 },
        { id: "c2", sourceId: "g", targetId: "t", order: 1, isDefault: true },
        { id: "c3", sourceId: "g", targetId: "far", order: 2 },
      ],
    }),
  );
  return store;
}

const view = { zoom: 1, panX: 0, panY: 0 };

describe("CanvasScene", () => {
  it("draws only what the view shows, with titles, order labels and the default dot", () => {
    const store = loaded();
    const scene = new CanvasScene();
    expect(scene.sync(store.elements, store.connections)).toBe("rebuilt");
    const visible = scene.visible(view, 800, 520);
    expect(visible.elements.map((element) => element.id)).toEqual(["s", "g", "t"]);
    const byId = new Map(visible.connections.map((drawing) => [drawing.id, drawing]));
    // c3 leaves the view for an element far outside it, so its path still crosses the view.
    expect([...byId.keys()].sort()).toEqual(["c1", "c2", "c3"]);
    expect(scene.visible({ zoom: 1, panX: -6000, panY: 0 }, 800, 520).connections).toEqual([]);
    expect(byId.get("c1")).toMatchObject({ title: "Início → g", label: "", dot: null });
    expect(byId.get("c2")?.label).toBe("1");
    expect(byId.get("c2")?.dot).not.toBeNull();
    expect(byId.get("c1")?.path).toBe("M 48 24 L 124 24 L 124 28 L 200 28");
  });

  it("re-indexes a moved element without a rebuild and re-routes only its connections", () => {
    const store = loaded();
    const scene = new CanvasScene();
    scene.sync(store.elements, store.connections);
    const before = scene.visible(view, 800, 520).connections;
    const untouched = before.find((drawing) => drawing.id === "c2");
    store.updateElementPosition("s", 0, 300);
    expect(scene.sync(store.elements, store.connections)).toBe("patched");
    const after = scene.visible(view, 800, 520).connections;
    expect(after.find((drawing) => drawing.id === "c2")).toBe(untouched);
    expect(after.find((drawing) => drawing.id === "c1")?.path).not.toBe(
      before.find((drawing) => drawing.id === "c1")?.path,
    );
    expect(scene.index.elementAt(10, 310)?.id).toBe("s");
    expect(scene.index.elementAt(10, 10)).toBeUndefined();
  });

  it.each([
    ["a new element", (store: FlowStore) => store.addElement("endEvent", { x: 0, y: 400 })],
    ["a new connection", (store: FlowStore) => store.connect("s", "t")],
    ["a removed element", (store: FlowStore) => store.removeElement("t")],
  ])("rebuilds after %s", (_name, change) => {
    const store = loaded();
    const scene = new CanvasScene();
    scene.sync(store.elements, store.connections);
    const generation = scene.generation;
    change(store);
    expect(scene.sync(store.elements, store.connections)).toBe("rebuilt");
    expect(scene.generation).toBe(generation + 1);
    expect(scene.sync(store.elements, store.connections)).toBe("unchanged");
  });
});
