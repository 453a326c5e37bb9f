// The flow document as the client holds it. Elements and connections handed around by the editor are frozen
// values: a change builds a new one, so a history entry can share every item it did not touch.

export interface Point {
  readonly x: number;
  readonly y: number;
}

export interface Size {
  readonly w: number;
  readonly h: number;
}

/** An open object: keys the client does not know are carried through load and save untouched. */
export type ElementConfig = Readonly<Record<string, unknown>>;

export interface FlowElement {
  readonly id: string;
  /** Any text: the catalogue may hold kinds this client does not know. */
  readonly type: string;
  readonly name: string;
  /** Top-left corner of the bounding box, in canvas units. */
  readonly position: Point;
  readonly size: Size;
  readonly config?: ElementConfig;
}

export interface FlowConnection {
  readonly id: string;
  readonly sourceId: string;
  readonly targetId: string;
  readonly order: number;
  /** A rule expression; absent rather than null. */
  readonly condition?: unknown;
  readonly isDefault?: true;
  /** Present only when non-empty. */
  readonly waypoints?: readonly Point[];
}

export interface FlowDefinition {
  /** Integer ≥ 0, sent back unchanged on save. */
  revision: number;
  elements: FlowElement[];
  connections: FlowConnection[];
  updatedAt?: string;
}

/** What the save call sends. */
export interface FlowPayload {
  revision: number;
  elements: FlowElement[];
  connections: FlowConnection[];
}

/** One state of the document, as the undo history keeps it. */
export interface FlowSnapshot {
  readonly elements: readonly FlowElement[];
  readonly connections: readonly FlowConnection[];
}

export const ELEMENT_CATEGORIES = ["event", "task", "gateway", "subprocess"] as const;
export type ElementCategory = (typeof ELEMENT_CATEGORIES)[number];

export interface ElementTypeInfo {
  type: string;
  label: string;
  category: ElementCategory;
  /** Kept as the server sent it; the client does not read it. */
  configSchema: Record<string, unknown>;
}

export interface ExpressionCheckError {
  position: string;
  message: string;
}

export interface ExpressionCheck {
  valid: boolean;
  error?: ExpressionCheckError;
  referencedFields: string[];
}
