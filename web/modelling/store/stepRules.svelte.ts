// The per-step field states of human tasks. They are saved through their own call, not with the flow.

import { ApiError } from "../../core";
import {
  loadForm,
  loadStepRules,
  normalizeFieldStates,
  saveStepRules,
  type FieldState,
  type FormDefinition,
  type FormField,
  type StepFieldRules,
} from "../../forms";

export const FORM_FIELDS_FAILED = "Não foi possível carregar os campos do formulário.";
export const STEP_RULES_FAILED = "Não foi possível carregar as regras da etapa.";

export interface StepRulesDeps {
  loadForm: (versionId: string) => Promise<Pick<FormDefinition, "fields">>;
  loadStep: (versionId: string, stepId: string) => Promise<StepFieldRules>;
  saveStep: (
    versionId: string,
    stepId: string,
    fields: Record<string, FieldState>,
  ) => Promise<StepFieldRules>;
}

const defaultDeps: StepRulesDeps = {
  loadForm: (versionId) => loadForm(versionId, { silentForbidden: true }),
  loadStep: (versionId, stepId) => loadStepRules(versionId, stepId, { silentForbidden: true }),
  saveStep: saveStepRules,
};

export interface StepRulesEntry {
  readonly states: Readonly<Record<string, FieldState>>;
  readonly loading: boolean;
  readonly loaded: boolean;
  readonly error: string;
  readonly dirty: boolean;
  readonly saving: boolean;
}

const EMPTY_ENTRY: StepRulesEntry = Object.freeze({
  states: Object.freeze({}),
  loading: false,
  loaded: false,
  error: "",
  dirty: false,
  saving: false,
});

function messageOf(error: unknown, fallback: string): string {
  return error instanceof ApiError && error.message !== "" ? error.message : fallback;
}

function frozenStates(states: unknown): Readonly<Record<string, FieldState>> {
  const copy = normalizeFieldStates(states);
  for (const state of Object.values(copy)) {
    Object.freeze(state);
  }
  return Object.freeze(copy);
}

export class StepRulesStore {
  versionId = $state.raw("");
  formFields = $state.raw<readonly FormField[]>([]);
  formLoading = $state.raw(false);
  formError = $state.raw("");
  #steps = $state.raw<Readonly<Record<string, StepRulesEntry>>>({});

  /** Raised by every reset; an answer of an older generation is dropped. */
  #generation = 0;
  #formSequence = 0;
  /** Per step: raised by every local edit, so an answer can tell whether the user changed the step meanwhile. */
  // eslint-disable-next-line svelte/prefer-svelte-reactivity -- not state a view reads
  #edits = new Map<string, number>();
  // eslint-disable-next-line svelte/prefer-svelte-reactivity -- not state a view reads
  #loads = new Map<string, number>();
  // eslint-disable-next-line svelte/prefer-svelte-reactivity -- not state a view reads
  #saves = new Map<string, Promise<void>>();
  readonly #deps: StepRulesDeps;

  constructor(deps: StepRulesDeps = defaultDeps) {
    this.#deps = deps;
  }

  get steps(): Readonly<Record<string, StepRulesEntry>> {
    return this.#steps;
  }

  get hasDirty(): boolean {
    return Object.values(this.#steps).some((entry) => entry.dirty);
  }

  step(stepId: string): StepRulesEntry {
    return Object.hasOwn(this.#steps, stepId) ? (this.#steps[stepId] ?? EMPTY_ENTRY) : EMPTY_ENTRY;
  }

  #update(stepId: string, change: Partial<StepRulesEntry>): void {
    const next = Object.freeze({ ...this.step(stepId), ...change });
    // Built with defineProperty so that a step id such as "__proto__" stays an ordinary entry.
    const steps = { ...this.#steps };
    Object.defineProperty(steps, stepId, {
      value: next,
      enumerable: true,
      writable: true,
      configurable: true,
    });
    this.#steps = Object.freeze(steps);
  }

  reset(versionId: string): void {
    this.#generation += 1;
    this.versionId = versionId;
    this.formFields = [];
    this.formLoading = false;
    this.formError = "";
    this.#steps = {};
    this.#edits.clear();
    this.#loads.clear();
    this.#saves.clear();
  }

  async loadForm(): Promise<void> {
    const generation = this.#generation;
    const sequence = ++this.#formSequence;
    const current = () => generation === this.#generation && sequence === this.#formSequence;
    this.formLoading = true;
    this.formError = "";
    try {
      const form = await this.#deps.loadForm(this.versionId);
      if (current()) {
        this.formFields = Object.freeze([...form.fields]);
      }
    } catch (error) {
      if (current()) {
        this.formError = messageOf(error, FORM_FIELDS_FAILED);
      }
    } finally {
      if (current()) {
        this.formLoading = false;
      }
    }
  }

  /** Loads a step's states once; `force` loads again and wins over local edits. */
  async loadStep(stepId: string, force = false): Promise<void> {
    const entry = this.step(stepId);
    if (!force && (entry.loaded || entry.loading)) {
      return;
    }
    const generation = this.#generation;
    const sequence = (this.#loads.get(stepId) ?? 0) + 1;
    this.#loads.set(stepId, sequence);
    const editsAtStart = this.#edits.get(stepId) ?? 0;
    const current = () => generation === this.#generation && sequence === this.#loads.get(stepId);
    this.#update(stepId, { loading: true, error: "" });
    try {
      const rules = await this.#deps.loadStep(this.versionId, stepId);
      if (!current()) {
        return;
      }
      if (!force && (this.#edits.get(stepId) ?? 0) !== editsAtStart) {
        // The user edited the step while it loaded: the local states win.
        this.#update(stepId, { loading: false, loaded: true });
        return;
      }
      this.#update(stepId, {
        states: frozenStates(rules.fields),
        loading: false,
        loaded: true,
        dirty: false,
      });
    } catch (error) {
      if (current()) {
        this.#update(stepId, { loading: false, error: messageOf(error, STEP_RULES_FAILED) });
      }
    }
  }

  updateLocal(stepId: string, states: Readonly<Record<string, FieldState>>): void {
    this.#edits.set(stepId, (this.#edits.get(stepId) ?? 0) + 1);
    this.#update(stepId, { states: frozenStates(states), dirty: true });
  }

  /** Saves one step; a call while that step's save is in flight gets the same pending save. */
  saveStep(stepId: string): Promise<void> {
    const pending = this.#saves.get(stepId);
    if (pending !== undefined) {
      return pending;
    }
    const save = this.#save(stepId).finally(() => {
      if (this.#saves.get(stepId) === save) {
        this.#saves.delete(stepId);
      }
    });
    this.#saves.set(stepId, save);
    return save;
  }

  async #save(stepId: string): Promise<void> {
    const generation = this.#generation;
    const versionId = this.versionId;
    const editsAtStart = this.#edits.get(stepId) ?? 0;
    const sent = normalizeFieldStates(this.step(stepId).states);
    this.#update(stepId, { saving: true });
    try {
      const saved = await this.#deps.saveStep(versionId, stepId, sent);
      if (generation !== this.#generation) {
        return;
      }
      if ((this.#edits.get(stepId) ?? 0) === editsAtStart) {
        this.#update(stepId, {
          states: frozenStates(saved.fields),
          dirty: false,
          saving: false,
          loaded: true,
        });
      } else {
        this.#update(stepId, { saving: false });
      }
    } catch (error) {
      if (generation === this.#generation) {
        this.#update(stepId, { saving: false });
      }
      throw error;
    }
  }

  /** Saves every dirty step until it stays clean, as long as the store still belongs to the same version. */
  async saveAllDirty(): Promise<void> {
    const generation = this.#generation;
    const dirtySteps = Object.keys(this.#steps).filter((stepId) => this.step(stepId).dirty);
    for (const stepId of dirtySteps) {
      while (generation === this.#generation && this.step(stepId).dirty) {
        await this.saveStep(stepId);
      }
    }
  }
}
