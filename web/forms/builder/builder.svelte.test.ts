import { describe, expect, it } from "vitest";
import type { FormDefinition } from "../model";
import { FormBuilderState } from "./builder.svelte";

const definition: FormDefinition = {
  versionId: "v1",
  revision: 3,
  fields: [
    { id: "nome", type: "text", label: "Nome", order: 1, groupId: "g1", props: {}, validations: {} },
    { id: "valor", type: "money", label: "Valor", order: 2, props: {}, validations: {} },
  ],
  groups: [{ id: "g1", label: "Dados", order: 1 }],
};

function loaded(editable = true): FormBuilderState {
  let seed = 0;
  const builder = new FormBuilderState({ random: () => (seed += 0.13) % 1 });
  builder.load(definition, editable);
  return builder;
}

describe("FormBuilderState", () => {
  it("is clean on load, dirty after an edit and clean again when the edit is undone", () => {
    const builder = loaded();
    expect(builder.dirty).toBe(false);
    builder.moveField("valor", "up");
    // valor has no group: its neighbour in the same group is none, so nothing changed.
    expect(builder.canUndo).toBe(false);
    builder.setFieldGroup("valor", "g1");
    expect(builder.dirty).toBe(true);
    expect(builder.undo()).toBe(true);
    expect(builder.dirty).toBe(false);
    expect(builder.redo()).toBe(true);
    expect(builder.fieldById("valor")?.groupId).toBe("g1");
  });

  it("gives fields added from the palette ids no other field has, last in the list", () => {
    const builder = loaded();
    const first = builder.addField("text");
    const second = builder.addField("text");
    const ids = builder.fields.map((field) => field.id);
    expect(new Set(ids).size).toBe(4);
    expect(ids.slice(2)).toEqual([first?.id, second?.id]);
    expect(builder.fields.map((field) => field.order)).toEqual([1, 2, 3, 4]);
  });

  it("undoes a run of edits with one key as one step", () => {
    const builder = loaded();
    for (const label of ["N", "No", "Nom"]) {
      builder.updateField("nome", (field) => ({ ...field, label }), "label:nome");
    }
    builder.updateField("valor", (field) => ({ ...field, label: "Total" }), "label:valor");
    builder.undo();
    expect(builder.fieldById("nome")?.label).toBe("Nom");
    builder.undo();
    expect(builder.fieldById("nome")?.label).toBe("Nome");
    expect(builder.canUndo).toBe(false);
  });

  it("changes nothing while locked", () => {
    const readOnly = loaded(false);
    expect(readOnly.addField("text")).toBeNull();
    expect(readOnly.removeGroup("g1")).toBe(false);
    expect(readOnly.addGroup("Outro")).toEqual({ ok: false, error: "Formulário somente leitura." });
    const applying = loaded();
    applying.setApplyingSuggestions(true);
    expect(applying.locked).toBe(true);
    expect(applying.removeField("nome")).toBe(false);
    expect(applying.fields).toHaveLength(2);
  });

  it("checks group names and removes a group from its fields", () => {
    const builder = loaded();
    expect(builder.addGroup("  ")).toEqual({ ok: false, error: "Informe o nome do grupo." });
    expect(builder.renameGroup("g1", "")).toBe("Informe o nome do grupo.");
    const added = builder.addGroup(" Anexos ");
    expect(added).toMatchObject({ ok: true, group: { label: "Anexos", order: 2 } });
    builder.removeGroup("g1");
    expect(builder.groups.map((group) => group.label)).toEqual(["Anexos"]);
    expect(builder.fieldById("nome")?.groupId).toBeUndefined();
  });

  it("lists what references a field before it is removed, and the removal can be undone", () => {
    const builder = loaded();
    builder.setFillRules([
      {
        id: "r1",
        trigger: "onChange",
        sourceFieldId: "nome",
        source: { kind: "constant" },
        targets: [{ fieldId: "valor", overwrite: "ifEmpty" }],
      },
    ]);
    expect(builder.referencesTo("nome").map((reference) => reference.kind)).toEqual(["fillRuleSource"]);
    builder.removeField("nome");
    expect(builder.fields.map((field) => `${field.id}:${String(field.order)}`)).toEqual(["valor:1"]);
    builder.undo();
    expect(builder.fieldById("nome")).toBeDefined();
    builder.undo();
    expect(builder.fillRules).toEqual([]);
  });

  it("keeps step states per step through the history", () => {
    const builder = loaded();
    const hidden = { visible: false, editable: true, required: false, availableToRules: true };
    builder.adoptStepStates("s1", { valor: hidden });
    builder.setStepFieldState("s1", "nome", { ...hidden, required: true });
    expect(builder.stepStates["s1"]).toEqual({ valor: hidden, nome: { ...hidden, required: true } });
    builder.undo();
    expect(builder.stepStates["s1"]).toEqual({ valor: hidden });
  });

  it("takes a save's answer as lists, revision and baseline, and sends the loaded revision", () => {
    const builder = loaded();
    builder.addField("number");
    const payload = builder.toPayload();
    expect(payload.revision).toBe(3);
    expect(payload.fields).toHaveLength(3);
    builder.adoptSaved({
      ...definition,
      revision: 4,
      fields: payload.fields.map((field) => ({ props: {}, validations: {}, ...field })),
    });
    expect(builder.revision).toBe(4);
    expect(builder.dirty).toBe(false);
    expect(builder.baselineText).toContain('"campo_number_3_');
  });
});

describe("FormBuilderState with a save in flight", () => {
  const answer = (revision: number, builder: FormBuilderState): FormDefinition => ({
    ...definition,
    revision,
    fields: builder.toPayload().fields.map((field) => ({ props: {}, validations: {}, ...field })),
  });

  it("keeps edits made while saving, unsaved, on the answer's revision", () => {
    const builder = loaded();
    builder.updateField("nome", (field) => ({ ...field, label: "Nome completo" }));
    const sent = answer(4, builder);
    const atSave = builder.snapshotText;
    builder.updateField("valor", (field) => ({ ...field, label: "Total" }));
    builder.adoptSaved(sent, atSave);
    expect(builder.revision).toBe(4);
    expect(builder.fieldById("valor")?.label).toBe("Total");
    expect(builder.dirty).toBe(true);
    builder.undo();
    expect(builder.dirty).toBe(false);
  });

  it("drops the history when the form is replaced by a reload", () => {
    const builder = loaded();
    builder.addField("date");
    builder.replaceForm({ ...definition, revision: 9 });
    expect([builder.canUndo, builder.dirty, builder.revision, builder.fields.length]).toEqual([
      false,
      false,
      9,
      2,
    ]);
  });
});
