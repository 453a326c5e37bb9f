import { describe, expect, it } from "vitest";
import { normalizeFormDefinition } from "./form";
import { formSnapshot, isFormChanged, serializeForm } from "./serialize";

const answer = {
  revision: 4,
  fields: [
    {
      id: "b",
      type: "number",
      label: "  Quantidade ",
      order: 20,
      groupId: "g1",
      props: { placeholder: "0", vendorHint: { x: [1, 2] } },
      validations: { min: 0 },
    },
    { id: "a", type: "text", label: "Nome", order: 10, props: {}, validations: {} },
    {
      id: "c",
      type: "select",
      label: "Tipo",
      order: 20,
      validations: { conditional: [{ condition: true }] },
    },
  ],
  groups: [
    { id: "g2", label: " Fim ", order: 9 },
    { id: "g1", label: "Início", order: 2 },
  ],
};

describe("serializeForm", () => {
  it("sorts fields and groups by order, keeping ties in list order, and renumbers them", () => {
    const body = serializeForm(normalizeFormDefinition(answer, "v1"));
    expect(body.fields.map((field) => [field.id, field.order])).toStrictEqual([
      ["a", 1],
      ["b", 2],
      ["c", 3],
    ]);
    expect(body.groups).toStrictEqual([
      { id: "g1", label: "Início", order: 1 },
      { id: "g2", label: "Fim", order: 2 },
    ]);
    expect(body.revision).toBe(4);
  });

  it("writes groupId, props and validations only when they carry something", () => {
    const [first, second, third] = serializeForm(normalizeFormDefinition(answer, "v1")).fields;
    expect(first).toStrictEqual({ id: "a", type: "text", label: "Nome", order: 1 });
    expect(second).toStrictEqual({
      id: "b",
      type: "number",
      label: "Quantidade",
      order: 2,
      groupId: "g1",
      props: { placeholder: "0", vendorHint: { x: [1, 2] } },
      validations: { min: 0 },
    });
    expect(third).toStrictEqual({
      id: "c",
      type: "select",
      label: "Tipo",
      order: 3,
      validations: { conditional: [{ condition: true }] },
    });
  });

  it("leaves out an emptied conditional list and a blank group", () => {
    const definition = normalizeFormDefinition(
      { fields: [{ id: "a", validations: { required: true } }] },
      "v",
    );
    const field = definition.fields[0];
    if (field === undefined) {
      throw new Error("no field");
    }
    field.validations = { conditional: [] };
    field.groupId = "";
    expect(serializeForm(definition).fields[0]).toStrictEqual({ id: "a", type: "text", label: "", order: 1 });
  });

  it("carries unknown props through a load and a save unchanged", () => {
    const props = { help: "Ajuda", futureKey: { deep: [true, null, "x"] }, columns: [{ id: "c", novo: 1 }] };
    const loaded = normalizeFormDefinition({ fields: [{ id: "t", type: "table", props }] }, "v");
    const reloaded = normalizeFormDefinition(JSON.parse(JSON.stringify(serializeForm(loaded))), "v");
    expect(reloaded.fields[0]?.props).toStrictEqual(props);
    expect(serializeForm(reloaded)).toStrictEqual(serializeForm(loaded));
  });
});

describe("isFormChanged", () => {
  type Edit = (definition: ReturnType<typeof normalizeFormDefinition>) => void;
  const edits: [string, Edit, boolean][] = [
    ["nothing", () => undefined, false],
    [
      "blanks around a label",
      (d) => {
        if (d.fields[0]) d.fields[0].label = ` ${d.fields[0].label} `;
      },
      false,
    ],
    [
      "the order numbers without changing the order",
      (d) => {
        for (const f of d.fields) f.order *= 10;
      },
      false,
    ],
    [
      "the revision",
      (d) => {
        d.revision += 1;
      },
      false,
    ],
    [
      "a label",
      (d) => {
        if (d.fields[0]) d.fields[0].label = "Outro";
      },
      true,
    ],
    [
      "the order of two fields",
      (d) => {
        if (d.fields[0]) d.fields[0].order = 99;
      },
      true,
    ],
    [
      "a prop",
      (d) => {
        if (d.fields[0]) d.fields[0].props["help"] = "novo";
      },
      true,
    ],
    [
      "a group label",
      (d) => {
        if (d.groups[0]) d.groups[0].label = "Outro";
      },
      true,
    ],
    [
      "a removed field",
      (d) => {
        d.fields.pop();
      },
      true,
    ],
  ];

  it.each(edits)("after changing %s reports %j", (_name, edit, expected) => {
    const definition = normalizeFormDefinition(answer, "v1");
    const snapshot = formSnapshot(definition);
    edit(definition);
    expect(isFormChanged(definition, snapshot)).toBe(expected);
  });
});
