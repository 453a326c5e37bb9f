// The selection footer's name field: the text being typed for the selected element. It follows the element's
// name whenever that name changes (a rename from the toolbar or the properties panel, an undo, a redo), so a
// stale text can never be applied over a newer name.

export interface NamedElement {
  readonly id: string;
  readonly name: string;
}

export class NameDraft {
  text = $state("");
  #id = $state.raw<string | null>(null);
  #name = $state.raw("");

  follow(element: NamedElement | null): void {
    if (element === null) {
      this.#id = null;
      return;
    }
    if (element.id !== this.#id || element.name !== this.#name) {
      this.#id = element.id;
      this.#name = element.name;
      this.text = element.name;
    }
  }

  get canApply(): boolean {
    const text = this.text.trim();
    return this.#id !== null && text !== "" && text !== this.#name;
  }
}
