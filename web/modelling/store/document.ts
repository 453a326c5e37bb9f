// One immutable state of the flow document, with lookups worked out on first use. A document derived from
// another by a change that keeps the element list's ids in place inherits the element lookups and the
// canonical id order, so that a drag over thousands of elements costs one list copy per move.

import {
  canonicalConnectionText,
  canonicalElementText,
  compareIds,
  idOrder,
  writeCanonical,
  type FlowConnection,
  type FlowElement,
  type FlowSnapshot,
} from "../model";

const NO_CONNECTIONS: readonly FlowConnection[] = Object.freeze([]);

/**
 * Item by item when every place holds the same id in both lists: true or false. Undefined when the ids moved,
 * and only the whole texts can tell.
 */
function sameItems<T extends { readonly id: string }>(
  left: readonly T[],
  right: readonly T[],
  text: (item: T) => string,
): boolean | undefined {
  let verdict = true;
  for (let index = 0; index < left.length; index += 1) {
    const a = left[index];
    const b = right[index];
    if (a === b || a === undefined || b === undefined) {
      continue;
    }
    if (a.id !== b.id) {
      return undefined;
    }
    if (verdict && text(a) !== text(b)) {
      verdict = false;
    }
  }
  return verdict;
}

/** The id order with the item at `added` (the last one) put in its place; ties go after equal ids. */
function insertInOrder(
  order: readonly number[],
  items: readonly { readonly id: string }[],
  added: number,
): number[] {
  const id = items[added]?.id ?? "";
  let low = 0;
  let high = order.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (compareIds(items[order[middle] ?? 0]?.id ?? "", id) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return [...order.slice(0, low), added, ...order.slice(low)];
}

export class FlowDocument implements FlowSnapshot {
  readonly elements: readonly FlowElement[];
  readonly connections: readonly FlowConnection[];

  #elementIndex: Map<string, number> | undefined;
  #connectionIndex: Map<string, number> | undefined;
  #outgoing: Map<string, FlowConnection[]> | undefined;
  #incoming: Map<string, FlowConnection[]> | undefined;
  #elementOrder: number[] | undefined;
  #connectionOrder: number[] | undefined;
  #text: string | undefined;

  constructor(elements: readonly FlowElement[], connections: readonly FlowConnection[]) {
    this.elements = Object.isFrozen(elements) ? elements : Object.freeze(elements);
    this.connections = Object.isFrozen(connections) ? connections : Object.freeze(connections);
  }

  static readonly EMPTY = new FlowDocument([], []);

  /** The element at `index` replaced by one with the same id. */
  withElementAt(index: number, element: FlowElement): FlowDocument {
    const elements = this.elements.slice();
    elements[index] = element;
    const next = new FlowDocument(elements, this.connections);
    next.#elementIndex = this.#elementIndex;
    next.#elementOrder = this.#elementOrder;
    next.#inheritConnections(this);
    return next;
  }

  /** New connections over the same elements. */
  withConnections(connections: readonly FlowConnection[]): FlowDocument {
    const next = new FlowDocument(this.elements, connections);
    next.#elementIndex = this.#elementIndex;
    next.#elementOrder = this.#elementOrder;
    return next;
  }

  /** One element added at the end; the connections stay. */
  withElementAdded(element: FlowElement): FlowDocument {
    const next = new FlowDocument([...this.elements, element], this.connections);
    next.#inheritConnections(this);
    if (this.#elementIndex !== undefined) {
      const index = new Map(this.#elementIndex);
      if (!index.has(element.id)) {
        index.set(element.id, this.elements.length);
      }
      next.#elementIndex = index;
    }
    if (this.#elementOrder !== undefined) {
      next.#elementOrder = insertInOrder(this.#elementOrder, next.elements, this.elements.length);
    }
    return next;
  }

  /** One connection added at the end; the elements stay. */
  withConnectionAdded(connection: FlowConnection): FlowDocument {
    const next = new FlowDocument(this.elements, [...this.connections, connection]);
    next.#elementIndex = this.#elementIndex;
    next.#elementOrder = this.#elementOrder;
    if (this.#connectionOrder !== undefined) {
      next.#connectionOrder = insertInOrder(this.#connectionOrder, next.connections, this.connections.length);
    }
    return next;
  }

  #inheritConnections(from: FlowDocument): void {
    if (from.connections === this.connections) {
      this.#connectionIndex = from.#connectionIndex;
      this.#outgoing = from.#outgoing;
      this.#incoming = from.#incoming;
      this.#connectionOrder = from.#connectionOrder;
    }
  }

  #elementIndexMap(): Map<string, number> {
    if (this.#elementIndex === undefined) {
      const index = new Map<string, number>();
      this.elements.forEach((element, position) => {
        if (!index.has(element.id)) {
          index.set(element.id, position);
        }
      });
      this.#elementIndex = index;
    }
    return this.#elementIndex;
  }

  #connectionIndexMap(): Map<string, number> {
    if (this.#connectionIndex === undefined) {
      const index = new Map<string, number>();
      this.connections.forEach((connection, position) => {
        if (!index.has(connection.id)) {
          index.set(connection.id, position);
        }
      });
      this.#connectionIndex = index;
    }
    return this.#connectionIndex;
  }

  #adjacency(): void {
    const outgoing = new Map<string, FlowConnection[]>();
    const incoming = new Map<string, FlowConnection[]>();
    for (const connection of this.connections) {
      const out = outgoing.get(connection.sourceId);
      if (out === undefined) {
        outgoing.set(connection.sourceId, [connection]);
      } else {
        out.push(connection);
      }
      const into = incoming.get(connection.targetId);
      if (into === undefined) {
        incoming.set(connection.targetId, [connection]);
      } else {
        into.push(connection);
      }
    }
    for (const list of outgoing.values()) {
      Object.freeze(list);
    }
    for (const list of incoming.values()) {
      Object.freeze(list);
    }
    this.#outgoing = outgoing;
    this.#incoming = incoming;
  }

  indexOfElement(id: string): number {
    return this.#elementIndexMap().get(id) ?? -1;
  }

  indexOfConnection(id: string): number {
    return this.#connectionIndexMap().get(id) ?? -1;
  }

  element(id: string): FlowElement | undefined {
    const index = this.#elementIndexMap().get(id);
    return index === undefined ? undefined : this.elements[index];
  }

  connection(id: string): FlowConnection | undefined {
    const index = this.#connectionIndexMap().get(id);
    return index === undefined ? undefined : this.connections[index];
  }

  hasElement(id: string): boolean {
    return this.#elementIndexMap().has(id);
  }

  /** Whether an element or a connection carries the id. */
  has(id: string): boolean {
    return this.#elementIndexMap().has(id) || this.#connectionIndexMap().has(id);
  }

  /** Connections leaving the element, in list order. */
  outgoing(id: string): readonly FlowConnection[] {
    if (this.#outgoing === undefined) {
      this.#adjacency();
    }
    return this.#outgoing?.get(id) ?? NO_CONNECTIONS;
  }

  /** Connections arriving at the element, in list order. */
  incoming(id: string): readonly FlowConnection[] {
    if (this.#incoming === undefined) {
      this.#adjacency();
    }
    return this.#incoming?.get(id) ?? NO_CONNECTIONS;
  }

  /**
   * Whether the two documents have the same canonical text. Documents that keep their ids at the same places
   * (the usual case: a drag, a rename, a config change) are compared item by item, mostly by reference, without
   * writing either text; lists of different lengths always differ.
   */
  sameAs(other: FlowDocument): boolean {
    if (other === this) {
      return true;
    }
    if (
      other.elements.length !== this.elements.length ||
      other.connections.length !== this.connections.length
    ) {
      return false;
    }
    const elements = sameItems(this.elements, other.elements, canonicalElementText);
    const verdict =
      elements === false
        ? false
        : elements && sameItems(this.connections, other.connections, canonicalConnectionText);
    return verdict === undefined ? this.text() === other.text() : verdict;
  }

  /** The canonical text, kept until `forgetText`. */
  text(): string {
    if (this.#text === undefined) {
      this.#elementOrder ??= idOrder(this.elements);
      this.#connectionOrder ??= idOrder(this.connections);
      this.#text = writeCanonical(this, this.#elementOrder, this.#connectionOrder);
    }
    return this.#text;
  }

  /** Lets go of the canonical text, which is large for a large flow, when the document goes into history. */
  forgetText(): void {
    this.#text = undefined;
  }
}
