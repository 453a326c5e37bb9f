// What the client reads from and writes to an element's `config`, one module per element kind. Readers take
// the open object as stored and apply the defaults and legacy keys; writers return a patch for the editor's
// `updateElementConfig`, in which a member set to undefined removes that key.

export type { ConfigPatch } from "./shared";
export * from "./failure";
export * from "./humanTask";
export * from "./deadline";
export * from "./mapping";
export * from "./serviceTask";
export * from "./businessRule";
export * from "./scriptTask";
export * from "./agentTask";
export * from "./gateway";
export * from "./events";
export * from "./callActivity";
