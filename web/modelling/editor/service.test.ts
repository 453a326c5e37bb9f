import { describe, expect, it } from "vitest";
import type { FieldType, FormField } from "../../forms";
import { normalizeOperation } from "../../integrations";
import {
  duplicateDestinationProblem,
  inputSourceProblem,
  isCompatible,
  outputDestinationProblem,
  resultFieldProblem,
  type ConnectorOperation,
  type ValueType,
} from "./service";

const VALUE_TYPES: readonly ValueType[] = [
  "string",
  "number",
  "integer",
  "boolean",
  "object",
  "array",
  "any",
];

function field(id: string, type: FieldType, label = ""): FormField {
  return { id, type, label, order: 1, props: {}, validations: {} };
}

const fields = [
  field("valor_total", "money", "Valor total"),
  field("titulo", "text", "Título"),
  field("anexo", "file"),
  field("aviso", "info", "Aviso"),
];

function operation(outputs: ConnectorOperation["outputs"]): ConnectorOperation {
  return normalizeOperation({ id: "op", name: "Op", method: "get", path: "/", outputs });
}

describe("field and operation type compatibility", () => {
  const accepted: Record<FieldType, readonly ValueType[]> = {
    text: ["string"],
    number: ["number", "integer"],
    money: ["number", "integer"],
    date: ["string"],
    time: ["string"],
    select: ["string"],
    multiselect: ["array"],
    file: ["string", "array"],
    info: [],
    table: ["array"],
  };
  const cases = Object.entries(accepted).flatMap(([fieldType, types]) =>
    VALUE_TYPES.map(
      (type) => [fieldType as FieldType, type, type === "any" || types.includes(type)] as const,
    ),
  );

  it.each(cases)("%s with %s → %s", (fieldType, type, expected) => {
    expect(isCompatible(fieldType, type)).toBe(expected);
  });
});

describe("input source checks", () => {
  const integer = { name: "valor", type: "integer", required: true } as const;
  const number = { name: "quantia", type: "number", required: false } as const;
  const text = { name: "titulo", type: "string", required: false } as const;

  it.each([
    ["a money field for an integer", integer, "valor_total", ""],
    ["a text field for a number", number, "titulo", "“Título” (text) não corresponde a quantia (number)."],
    [
      "the data. prefix before a field id",
      integer,
      "data.valor_total",
      "O motor lê o identificador do campo, sem o prefixo “data.”: use “valor_total”.",
    ],
    ["the bare data. prefix", text, "data.", "O motor lê o identificador do campo, sem o prefixo “data.”."],
    [
      "a path under a field",
      text,
      "titulo.parte",
      "A origem “titulo.parte” não é resolvível: o motor lê o valor pelo identificador exato do campo e nenhum campo do formulário é um objeto, então o caminho seria enviado como texto literal. Use “titulo” (text) ou uma expressão JSONLogic.",
    ],
    [
      "a path under no field",
      text,
      "cliente.nome",
      "A origem “cliente.nome” não é resolvível: o motor lê o valor pelo identificador exato do campo e nenhum campo do formulário é um objeto, então o caminho seria enviado como texto literal. Use o identificador exato de um campo do formulário ou uma expressão JSONLogic.",
    ],
    [
      "a text that is no field",
      text,
      "Pedido urgente",
      "A origem “Pedido urgente” não é um campo do formulário; o motor enviaria o texto literal.",
    ],
    ["nothing for a required input", integer, undefined, "Mapeie o parâmetro obrigatório “valor”."],
    ["a blank text for a required input", integer, "  ", "Mapeie o parâmetro obrigatório “valor”."],
    ["nothing for an optional input", text, undefined, ""],
    ["a rule object, never checked", integer, { var: "titulo" }, ""],
    ["an info field for anything typed", text, "aviso", "“Aviso” (info) não corresponde a titulo (string)."],
  ])("%s", (_case, input, source, expected) => {
    expect(inputSourceProblem(input, source, fields)).toBe(expected);
  });

  it("judges only the prefix while the form is unknown", () => {
    expect(inputSourceProblem(text, "qualquer", null)).toBe("");
    expect(inputSourceProblem(text, "data.x", null)).toContain("sem o prefixo");
  });
});

describe("output and result checks", () => {
  const total = { name: "total", type: "number", required: true, jsonPath: "$.total" } as const;

  it.each([
    ["a compatible field", "valor_total", ""],
    ["no destination", "", ""],
    ["a field the form lacks", "sumiu", "O campo de destino “sumiu” não existe no formulário."],
    ["an incompatible field", "titulo", "A saída “total” (number) não corresponde a “Título” (text)."],
  ])("destination: %s", (_case, destination, expected) => {
    expect(outputDestinationProblem(total, destination, fields)).toBe(expected);
  });

  it("refuses a field that another output already fills, not the one it fills itself", () => {
    const mapping = { valor_total: "total" };
    expect(duplicateDestinationProblem(mapping, "bruto", "valor_total")).toBe(
      "O campo “valor_total” só pode receber uma saída desta operação. O vínculo não foi salvo.",
    );
    expect(duplicateDestinationProblem(mapping, "total", "valor_total")).toBe("");
    expect(duplicateDestinationProblem(mapping, "bruto", "titulo")).toBe("");
  });

  it.each([
    [
      "the `result` output's type",
      [{ name: "result", type: "array", required: false, jsonPath: "$" }],
      "anexo",
      "",
    ],
    [
      "the object of several outputs",
      [{ name: "id", type: "string", required: false, jsonPath: "$.id" }],
      "titulo",
      "O resultado (object) não corresponde a “Título” (text).",
    ],
    ["the undeclared answer of an operation without outputs", [], "titulo", ""],
    ["a field the form lacks", [], "sumiu", "O campo de resultado “sumiu” não existe."],
  ])("result field: %s", (_case, outputs, target, expected) => {
    expect(resultFieldProblem(target, operation(outputs as ConnectorOperation["outputs"]), fields)).toBe(
      expected,
    );
  });
});
