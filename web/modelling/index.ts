// The process modelling domain's public surface.

export * from "./model";
export * from "./api";
export * from "./store";
export * from "./canvas";
// The model's and the canvas's point and size have the same shape; the model's names win.
export type { Point, Size } from "./model";
export * from "./editor";
