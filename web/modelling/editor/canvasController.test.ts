import { beforeEach, describe, expect, it } from "vitest";
import { normalizeFlowDefinition } from "../model";
import { FlowStore } from "../store";
import { CanvasController, type CanvasPointer } from "./canvasController.svelte";
import { CanvasScene } from "./canvasView";

// Two tasks side by side at zoom 1 and no pan: a at (0, 0), b at (300, 0), both 144 × 72.
let store: FlowStore;
let scene: CanvasScene;
let controller: CanvasController;
let editable: boolean;

const at = (x: number, y: number, pointerId = 1, extra: Partial<CanvasPointer> = {}): CanvasPointer => ({
  pointerId,
  button: 0,
  x,
  y,
  ...extra,
});

beforeEach(() => {
  store = new FlowStore({ random: () => 0.25 });
  store.load(
    normalizeFlowDefinition({
      revision: 1,
      elements: [
        { id: "a", type: "humanTask", name: "A", position: { x: 0, y: 0 }, size: { w: 144, h: 72 } },
        { id: "b", type: "humanTask", name: "B", position: { x: 300, y: 0 }, size: { w: 144, h: 72 } },
      ],
      connections: [],
    }),
  );
  scene = new CanvasScene();
  scene.sync(store.elements, store.connections);
  editable = true;
  controller = new CanvasController(store, scene, { editable: () => editable });
});

describe("dragging", () => {
  it("snaps to the grid from the start position and records one undo step", () => {
    controller.pointerDown(at(10, 10), { kind: "element", id: "a" });
    for (let step = 1; step <= 7; step += 1) {
      controller.pointerMove(at(10 + step * 2, 10 + step));
    }
    controller.pointerUp(at(24, 17));
    expect(store.elementById("a")?.position).toEqual({ x: 10, y: 10 });
    expect(store.undoDepth).toBe(1);
    expect(store.selectedIds).toEqual(["a"]);
  });

  it("converts the travel by the zoom", () => {
    store.setViewport(2, 0, 0);
    controller.pointerDown(at(10, 10), { kind: "element", id: "a" });
    controller.pointerMove(at(70, 50));
    controller.pointerUp(at(70, 50));
    expect(store.elementById("a")?.position).toEqual({ x: 30, y: 20 });
  });

  it("records nothing when the element ends where it started", () => {
    controller.pointerDown(at(10, 10), { kind: "element", id: "a" });
    controller.pointerMove(at(60, 60));
    controller.pointerMove(at(10, 10));
    controller.pointerUp(at(10, 10));
    expect(store.undoDepth).toBe(0);
  });

  it("moves only the pressed element of a multi-selection and keeps the selection", () => {
    store.select(["a", "b"]);
    controller.pointerDown(at(310, 10), { kind: "element", id: "b" });
    controller.pointerMove(at(330, 10));
    controller.pointerUp(at(330, 10));
    expect(store.selectedIds).toEqual(["a", "b"]);
    expect(store.elementById("a")?.position).toEqual({ x: 0, y: 0 });
    expect(store.elementById("b")?.position).toEqual({ x: 320, y: 0 });
  });

  it("selects without moving in a read-only flow", () => {
    editable = false;
    controller.pointerDown(at(10, 10), { kind: "element", id: "a" });
    controller.pointerMove(at(90, 90));
    controller.pointerUp(at(90, 90));
    expect(store.selectedIds).toEqual(["a"]);
    expect(store.elementById("a")?.position).toEqual({ x: 0, y: 0 });
  });

  it("toggles with Shift and clears on the background", () => {
    controller.pointerDown(at(10, 10), { kind: "element", id: "a" });
    controller.pointerUp(at(10, 10));
    controller.pointerDown(at(310, 10, 1, { shiftKey: true }), { kind: "element", id: "b" });
    controller.pointerUp(at(310, 10));
    expect(store.selectedIds).toEqual(["a", "b"]);
    controller.pointerDown(at(600, 300), { kind: "background" });
    controller.pointerUp(at(600, 300));
    expect(store.selectedIds).toEqual([]);
  });
});

describe("panning and pinching", () => {
  it("pans the background by the pointer's travel", () => {
    store.setViewport(1, 5, 5);
    controller.pointerDown(at(100, 100), { kind: "background" });
    controller.pointerMove(at(130, 80));
    controller.pointerUp(at(130, 80));
    expect([store.panX, store.panY]).toEqual([35, -15]);
  });

  it("a second pointer drops the drag and zooms about the start midpoint", () => {
    controller.pointerDown(at(10, 10, 1), { kind: "element", id: "a" });
    controller.pointerMove(at(50, 10, 1));
    controller.pointerDown(at(110, 10, 2), { kind: "background" });
    expect(store.elementById("a")?.position).toEqual({ x: 0, y: 0 });
    controller.pointerMove(at(170, 10, 2));
    expect(store.zoom).toBe(2);
    expect(store.panX).toBe(-80);
    controller.pointerUp(at(170, 10, 2));
    expect(store.undoDepth).toBe(0);
  });
});

describe("connecting", () => {
  it("connects by dragging from the handle onto another element", () => {
    controller.pointerDown(at(144, 36), { kind: "handle", id: "a" });
    controller.pointerMove(at(148, 36));
    expect(controller.preview).toBeNull();
    controller.pointerMove(at(320, 30));
    expect(controller.preview).toEqual({ x1: 144, y1: 36, x2: 320, y2: 30 });
    controller.pointerUp(at(320, 30));
    expect(controller.preview).toBeNull();
    expect(store.connections.map((c) => [c.sourceId, c.targetId])).toEqual([["a", "b"]]);
  });

  it.each([
    ["over the source itself", 60, 30],
    ["over the background", 250, 300],
  ])("creates nothing when released %s", (_name, x, y) => {
    controller.pointerDown(at(144, 36), { kind: "handle", id: "a" });
    controller.pointerMove(at(x, y));
    controller.pointerUp(at(x, y));
    expect(store.connections).toEqual([]);
  });

  it("connects by clicking the handle and then the target, once only", () => {
    controller.pointerDown(at(144, 36), { kind: "handle", id: "a" });
    controller.pointerUp(at(145, 36));
    expect(controller.connectSource).toBe("a");
    controller.pointerDown(at(310, 10), { kind: "element", id: "b" });
    controller.pointerUp(at(310, 10));
    expect(controller.connectSource).toBeNull();
    expect(store.connections).toHaveLength(1);
    expect(store.elementById("b")?.position).toEqual({ x: 300, y: 0 });

    controller.toggleConnect("a");
    expect(controller.completeConnect("b")).toBe(true);
    expect(store.connections).toHaveLength(1);
  });

  it("clicking the same handle again cancels", () => {
    controller.toggleConnect("a");
    controller.toggleConnect("a");
    expect(controller.connectSource).toBeNull();
  });
});

describe("wheel", () => {
  it.each([
    [2.5, -1, 2.5],
    [0.25, 1, 0.25],
    [1, -1, 1.1],
    [1, 1, 0.9],
  ])("at zoom %s a notch %s gives %s", (zoom, delta, expected) => {
    store.setViewport(zoom, 0, 0);
    controller.wheel(delta, 100, 100);
    expect(store.zoom).toBe(expected);
  });
});
