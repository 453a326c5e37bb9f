// The form builder's working state: the field and group lists, the fill rules and the step field states
// being edited, with one undo history over all of them and the baseline the dirty check compares with.
//
// Each document is a frozen value; an edit builds the next one and records the one it replaced. Edits made
// while the form is locked (not a draft, or while suggestions are applied) change nothing.

import { UndoHistory } from "../../core";
import {
  formSnapshot,
  serializeForm,
  type AutofillRule,
  type FieldState,
  type FieldType,
  type FormDefinition,
  type FormField,
  type FormGroup,
  type RandomSource,
  type SerializedForm,
} from "../model";
import {
  appendField,
  appendGroup,
  changeFieldGroup,
  checkGroupName,
  dropFieldOnField,
  moveFieldWithinGroup,
  moveGroup,
  newField,
  newGroup,
  removeField,
  removeGroup,
  renameGroup,
  replaceField,
  type MoveDirection,
} from "./lists";
import { referencesToField, type FieldReference } from "./references";

export type StepStates = Readonly<Record<string, Readonly<Record<string, FieldState>>>>;

export interface BuilderDocument {
  readonly fields: readonly FormField[];
  readonly groups: readonly FormGroup[];
  readonly fillRules: readonly AutofillRule[];
  readonly stepStates: StepStates;
}

function frozenDocument(doc: BuilderDocument): BuilderDocument {
  return Object.freeze({
    fields: Object.freeze([...doc.fields]),
    groups: Object.freeze([...doc.groups]),
    fillRules: Object.freeze([...doc.fillRules]),
    stepStates: Object.freeze({ ...doc.stepStates }),
  });
}

const EMPTY_DOCUMENT = frozenDocument({ fields: [], groups: [], fillRules: [], stepStates: {} });

// The snapshot text of a document is computed once: documents are frozen, so it cannot go stale.
const snapshotTexts = new WeakMap<BuilderDocument, string>();

function snapshotOf(doc: BuilderDocument): string {
  let text = snapshotTexts.get(doc);
  if (text === undefined) {
    text = formSnapshot({ fields: [...doc.fields], groups: [...doc.groups] });
    snapshotTexts.set(doc, text);
  }
  return text;
}

export type GroupResult = { ok: true; group: FormGroup } | { ok: false; error: string };

export interface FormBuilderOptions {
  random?: RandomSource;
  historyLimit?: number;
}

export class FormBuilderState {
  #doc = $state.raw<BuilderDocument>(EMPTY_DOCUMENT);
  #revision = $state.raw(0);
  #versionId = $state.raw("");
  #baselineText = $state.raw(snapshotOf(EMPTY_DOCUMENT));
  #fillRulesBaseline = $state.raw<readonly AutofillRule[]>(EMPTY_DOCUMENT.fillRules);
  #editable = $state.raw(false);
  #applyingSuggestions = $state.raw(false);
  #loaded = $state.raw(false);
  readonly #history: UndoHistory<BuilderDocument>;
  readonly #random: RandomSource;

  constructor(options: FormBuilderOptions = {}) {
    this.#random = options.random ?? Math.random;
    this.#history = new UndoHistory<BuilderDocument>(
      options.historyLimit === undefined ? {} : { limit: options.historyLimit },
    );
  }

  // ---- State ----

  get fields(): readonly FormField[] {
    return this.#doc.fields;
  }

  get groups(): readonly FormGroup[] {
    return this.#doc.groups;
  }

  get fillRules(): readonly AutofillRule[] {
    return this.#doc.fillRules;
  }

  get stepStates(): StepStates {
    return this.#doc.stepStates;
  }

  get revision(): number {
    return this.#revision;
  }

  get versionId(): string {
    return this.#versionId;
  }

  /** The serialised text of the form as last loaded or saved. */
  get baselineText(): string {
    return this.#baselineText;
  }

  get editable(): boolean {
    return this.#editable;
  }

  get applyingSuggestions(): boolean {
    return this.#applyingSuggestions;
  }

  /** No structural edits: not a draft, or suggestions are being applied. */
  get locked(): boolean {
    return !this.#editable || this.#applyingSuggestions;
  }

  /** The fields and groups differ from the baseline; fill rules and step states are saved on their own. */
  get dirty(): boolean {
    if (!this.#loaded) return false;
    const baseline = this.#history.baseline;
    if (
      baseline !== undefined &&
      baseline.fields === this.#doc.fields &&
      baseline.groups === this.#doc.groups
    ) {
      return false;
    }
    return snapshotOf(this.#doc) !== this.#baselineText;
  }

  get fillRulesDirty(): boolean {
    return (
      this.#doc.fillRules !== this.#fillRulesBaseline &&
      JSON.stringify(this.#doc.fillRules) !== JSON.stringify(this.#fillRulesBaseline)
    );
  }

  get canUndo(): boolean {
    return !this.locked && this.#history.canUndo;
  }

  get canRedo(): boolean {
    return !this.locked && this.#history.canRedo;
  }

  fieldById(id: string): FormField | undefined {
    return this.#doc.fields.find((field) => field.id === id);
  }

  // ---- Loading and saving ----

  /** A freshly loaded form (and the version's draft status): the history starts over. */
  load(definition: FormDefinition, editable: boolean): void {
    this.#versionId = definition.versionId;
    this.#editable = editable;
    this.#history.clear();
    this.#adopt(definition, { ...this.#doc, fillRules: [], stepStates: {} });
    this.#fillRulesBaseline = this.#doc.fillRules;
    this.#loaded = true;
  }

  /** The snapshot text of the working lists, to hand to `adoptSaved` when a save starts. */
  get snapshotText(): string {
    return snapshotOf(this.#doc);
  }

  /**
   * A save's answer becomes the lists, the revision and the baseline. When the lists changed while the
   * save was in flight (their text is no longer `snapshotAtSave`), those edits are kept and stay unsaved.
   */
  adoptSaved(definition: FormDefinition, snapshotAtSave?: string): void {
    if (snapshotAtSave !== undefined && snapshotOf(this.#doc) !== snapshotAtSave) {
      this.#revision = definition.revision;
      const saved = frozenDocument({ ...this.#doc, fields: definition.fields, groups: definition.groups });
      this.#baselineText = snapshotOf(saved);
      this.#history.setBaseline(saved);
      return;
    }
    this.#adopt(definition, this.#doc);
  }

  /** A reloaded revision or applied suggestions replace the form; the steps before it are dropped. */
  replaceForm(definition: FormDefinition): void {
    this.#history.clear();
    this.#adopt(definition, this.#doc);
  }

  /** Fill rules as loaded or saved; the editor starts from them. */
  adoptFillRules(rules: readonly AutofillRule[]): void {
    this.#doc = frozenDocument({ ...this.#doc, fillRules: rules });
    this.#fillRulesBaseline = this.#doc.fillRules;
  }

  /** Step field states as loaded or saved. */
  adoptStepStates(stepId: string, states: Readonly<Record<string, FieldState>>): void {
    this.#doc = frozenDocument({
      ...this.#doc,
      stepStates: { ...this.#doc.stepStates, [stepId]: { ...states } },
    });
  }

  setApplyingSuggestions(applying: boolean): void {
    this.#applyingSuggestions = applying;
  }

  /** The body of a save: the working lists serialised with the loaded revision. */
  toPayload(): SerializedForm {
    return serializeForm({
      versionId: this.#versionId,
      revision: this.#revision,
      fields: [...this.#doc.fields],
      groups: [...this.#doc.groups],
    });
  }

  #adopt(definition: FormDefinition, rest: BuilderDocument): void {
    const doc = frozenDocument({ ...rest, fields: definition.fields, groups: definition.groups });
    this.#doc = doc;
    this.#revision = definition.revision;
    this.#baselineText = snapshotOf(doc);
    this.#history.setBaseline(doc);
  }

  // ---- History ----

  undo(): boolean {
    if (this.locked) return false;
    const previous = this.#history.undo(this.#doc);
    if (previous === undefined) return false;
    this.#doc = previous;
    return true;
  }

  redo(): boolean {
    if (this.locked) return false;
    const next = this.#history.redo(this.#doc);
    if (next === undefined) return false;
    this.#doc = next;
    return true;
  }

  /** Applies a change; nothing is recorded when locked or when the change gives back equal lists. */
  #apply(change: Partial<BuilderDocument>, coalesceKey?: string): boolean {
    if (this.locked) return false;
    const next = frozenDocument({ ...this.#doc, ...change });
    if (JSON.stringify(next) === JSON.stringify(this.#doc)) return false;
    this.#history.record(this.#doc, coalesceKey);
    this.#doc = next;
    return true;
  }

  // ---- Fields ----

  /** A new field of the type from the palette, last, optionally in a group; null when locked. */
  addField(type: FieldType, groupId?: string): FormField | null {
    if (this.locked) return null;
    const field = newField(type, this.#doc, this.#random, groupId);
    this.#apply({ fields: appendField(this.#doc.fields, field) });
    return this.fieldById(field.id) ?? null;
  }

  /** A field written by the editor: replaces the one with its id, or goes last when it is new. */
  saveField(field: FormField): boolean {
    const exists = this.#doc.fields.some((item) => item.id === field.id);
    return this.#apply({
      fields: exists ? replaceField(this.#doc.fields, field) : appendField(this.#doc.fields, field),
    });
  }

  /**
   * An edit of one field in place (a label typed on its card, say). Edits with the same key in a row,
   * e.g. `label:<id>`, undo as one step.
   */
  updateField(fieldId: string, change: (field: FormField) => FormField, coalesceKey?: string): boolean {
    const field = this.fieldById(fieldId);
    if (field === undefined) return false;
    return this.#apply({ fields: replaceField(this.#doc.fields, change(field)) }, coalesceKey);
  }

  /** What still points at the field, to list before its removal is confirmed. */
  referencesTo(fieldId: string): FieldReference[] {
    return referencesToField(fieldId, {
      fields: this.#doc.fields,
      fillRules: this.#doc.fillRules,
      stepStates: this.#doc.stepStates,
    });
  }

  removeField(fieldId: string): boolean {
    return this.#apply({ fields: removeField(this.#doc.fields, fieldId) });
  }

  moveField(fieldId: string, direction: MoveDirection): boolean {
    return this.#apply({ fields: moveFieldWithinGroup(this.#doc, fieldId, direction) });
  }

  dropField(draggedId: string, targetId: string): boolean {
    return this.#apply({ fields: dropFieldOnField(this.#doc, draggedId, targetId) });
  }

  /** A field dropped on a group, or its group chosen on the card; blank takes it out of its group. */
  setFieldGroup(fieldId: string, groupId: string): boolean {
    return this.#apply({ fields: changeFieldGroup(this.#doc.fields, fieldId, groupId) });
  }

  // ---- Groups ----

  addGroup(name: string): GroupResult {
    const error = checkGroupName(name);
    if (error !== null) return { ok: false, error };
    const group = newGroup(this.#doc.groups, name, this.#random);
    if (!this.#apply({ groups: appendGroup(this.#doc.groups, group) })) {
      return { ok: false, error: "Formulário somente leitura." };
    }
    return { ok: true, group: this.#doc.groups.find((item) => item.id === group.id) ?? group };
  }

  renameGroup(groupId: string, name: string): string | null {
    const error = checkGroupName(name);
    if (error !== null) return error;
    this.#apply({ groups: renameGroup(this.#doc.groups, groupId, name) });
    return null;
  }

  moveGroup(groupId: string, direction: MoveDirection): boolean {
    return this.#apply({ groups: moveGroup(this.#doc.groups, groupId, direction) });
  }

  removeGroup(groupId: string): boolean {
    return this.#apply(removeGroup(this.#doc, groupId));
  }

  // ---- Fill rules and step states ----

  setFillRules(rules: readonly AutofillRule[]): boolean {
    return this.#apply({ fillRules: rules });
  }

  /** The state of one field in one step; the step's other fields keep theirs. */
  setStepFieldState(stepId: string, fieldId: string, state: FieldState): boolean {
    const step = { ...(this.#doc.stepStates[stepId] ?? {}), [fieldId]: { ...state } };
    return this.#apply({ stepStates: { ...this.#doc.stepStates, [stepId]: step } }, undefined);
  }
}
