import { describe, expect, it } from "vitest";
import { normalizeAiProvider } from "../providers/model";
import {
  type AgentDraft,
  type OutputFieldRow,
  addOutputRow,
  agentBody,
  agentDraft,
  agentDraftErrors,
  buildOutputSchema,
  chooseProvider,
  findDuplicateOutputName,
  latestRunText,
  normalizeAgent,
  normalizeAgentExecution,
  parseOutputSchema,
  parseRetries,
  providerChoices,
} from "./model";

const row = (name: string, changes: Partial<OutputFieldRow> = {}): OutputFieldRow => ({
  id: "campo_0",
  name,
  type: "string",
  required: false,
  ...changes,
});

const input = (name: string) => ({ name, type: "text" as const, from: "request" });

const draft = (changes: Partial<AgentDraft>): AgentDraft => ({
  ...agentDraft(null),
  name: "Classificador",
  providerId: "p1",
  model: "gpt-4o-mini",
  ...changes,
});

describe("parseOutputSchema", () => {
  it.each([
    { case: "not an object", value: "x", rows: [] },
    { case: "a list", value: [], rows: [] },
    { case: "properties not an object", value: { type: "object", properties: [] }, rows: [] },
  ])("gives no rows for $case", ({ value, rows }) => {
    expect(parseOutputSchema(value)).toEqual(rows);
  });

  it("reads one row per property in order, unknown types as text, required by name", () => {
    expect(
      parseOutputSchema({
        type: "object",
        properties: {
          categoria: { type: "string", description: "lost" },
          prazo: { type: "date" },
          total: { type: "integer" },
          itens: { items: {} },
        },
        required: ["total", 3, null, "categoria", "ausente"],
      }),
    ).toEqual([
      { id: "campo_0", name: "categoria", type: "string", required: true },
      { id: "campo_1", name: "prazo", type: "string", required: false },
      { id: "campo_2", name: "total", type: "integer", required: true },
      { id: "campo_3", name: "itens", type: "string", required: false },
    ]);
  });
});

describe("buildOutputSchema", () => {
  it("keys trimmed names, drops blank rows and lists the required in row order", () => {
    expect(
      buildOutputSchema([
        row(" valor ", { type: "number", required: true }),
        row("  "),
        row("categoria", { required: true }),
        row("aprovado", { type: "boolean" }),
      ]),
    ).toEqual({
      type: "object",
      properties: { valor: { type: "number" }, categoria: { type: "string" }, aprovado: { type: "boolean" } },
      required: ["valor", "categoria"],
      additionalProperties: false,
    });
  });

  it.each([
    { case: "no rows", rows: [] },
    { case: "only blank names", rows: [row(""), row("   ")] },
  ])("gives no schema for $case", ({ rows }) => {
    expect(buildOutputSchema(rows)).toBeUndefined();
  });

  it("leaves out an empty required list and survives a round trip", () => {
    const schema = buildOutputSchema([row("a"), row("b", { type: "array" })]);
    expect(schema).not.toHaveProperty("required");
    expect(parseOutputSchema(schema).map(({ name, type }) => [name, type])).toEqual([
      ["a", "string"],
      ["b", "array"],
    ]);
  });

  it("builds a property named like a prototype member as a plain key", () => {
    const schema = buildOutputSchema([row("__proto__"), row("constructor")]);
    expect(Object.keys(schema?.properties ?? {})).toEqual(["__proto__", "constructor"]);
    expect(JSON.stringify(schema?.properties)).toBe(
      '{"__proto__":{"type":"string"},"constructor":{"type":"string"}}',
    );
  });
});

describe("findDuplicateOutputName", () => {
  it.each([
    { names: ["categoria", " categoria "], found: "categoria" },
    { names: ["a", "", " ", "b", "b", "a"], found: "b" },
    { names: ["", "  ", "Categoria", "categoria"], found: "" },
    { names: [], found: "" },
  ])("$names → $found", ({ names, found }) => {
    expect(findDuplicateOutputName(names.map((name) => row(name)))).toBe(found);
  });
});

describe("agentDraftErrors", () => {
  it("shows every error at once under its key", () => {
    expect(
      agentDraftErrors(
        draft({
          name: " ",
          providerId: "",
          model: " ",
          instructions: "x".repeat(8001),
          inputs: [input("pedido"), input(" pedido ")],
          outputs: [row("categoria"), row(" categoria ")],
        }),
      ),
    ).toEqual({
      name: "Informe o nome do agente.",
      providerId: "Informe o provedor do agente.",
      model: "Informe o modelo do agente.",
      instructions: "Use no máximo 8000 caracteres.",
      inputs: "Já existe uma entrada com esse nome.",
      output: "Já existe um campo de saída com esse nome.",
    });
  });

  it.each([
    {
      case: "a blank input name",
      changes: { inputs: [input("a"), input(" ")] },
      inputs: "Informe o nome de cada entrada.",
    },
    {
      case: "output fields with no input",
      changes: { outputs: [row("categoria")] },
      inputs: "Informe ao menos uma entrada para o agente.",
    },
    {
      case: "blank output names with no input",
      changes: { outputs: [row(""), row(" ")] },
      inputs: "Informe ao menos uma entrada para o agente.",
      output: "Informe o nome de cada campo de saída.",
    },
    { case: "8000 characters after trimming", changes: { instructions: ` ${"é".repeat(8000)} ` } },
    { case: "inputs without outputs", changes: { inputs: [input("pedido")] } },
  ])("$case", ({ changes, inputs, output }) => {
    const errors = agentDraftErrors(draft(changes));
    expect(errors["inputs"]).toBe(inputs);
    expect(errors["output"]).toBe(output);
    expect(Object.keys(errors).filter((key) => key !== "inputs" && key !== "output")).toEqual([]);
  });
});

describe("choosing a provider", () => {
  const providers = [
    normalizeAiProvider({
      id: "p1",
      models: [
        { id: "off", enabled: false },
        { id: "gpt-4o-mini", label: "", enabled: true },
      ],
    }),
    normalizeAiProvider({ id: "p2", models: [{ id: "claude", enabled: false }] }),
  ];

  it("takes the first enabled model, or none, and then the save is refused", () => {
    const edited = draft({ model: "" });
    chooseProvider(edited, providers, "p1");
    expect(edited.model).toBe("gpt-4o-mini");
    chooseProvider(edited, providers, "p2");
    expect(edited.model).toBe("");
    expect(agentDraftErrors(edited)).toEqual({ model: "Informe o modelo do agente." });
  });
});

describe("providerChoices", () => {
  const providers = [normalizeAiProvider({ id: "p1", name: "Conta" })];

  it.each([
    { case: "a listed provider", current: { id: "p1", name: "Conta" }, ids: ["p1"] },
    { case: "none", current: null, ids: ["p1"] },
    { case: "one beyond the first page", current: { id: "p9", name: "Antiga" }, ids: ["p1", "p9"] },
  ])("$case", ({ current, ids }) => {
    expect(providerChoices(providers, current).map((choice) => choice.id)).toEqual(ids);
  });

  it("names a provider that is gone", () => {
    expect(providerChoices([], { id: "p9", name: "" })).toEqual([{ id: "p9", name: "Provedor removido" }]);
  });
});

describe("parseRetries", () => {
  it.each([
    ["2.7", 2],
    ["2,7", 2],
    ["-1", 0],
    ["", 0],
    ["abc", 0],
    ["Infinity", 0],
    [" 3 ", 3],
  ])("%j → %d", (text, value) => {
    expect(parseRetries(text)).toBe(value);
  });
});

describe("agentBody", () => {
  it("trims, fills a blank origin, sends the revision and carries no schema without output rows", () => {
    const body = agentBody(
      draft({
        name: " Classificador ",
        instructions: "  Classifique.  ",
        model: " gpt-4o-mini ",
        inputs: [{ name: " pedido ", type: "json", from: "  " }],
        retries: "2.7",
        then: "human_review",
      }),
      4,
    );
    expect(body).toEqual({
      name: "Classificador",
      instructions: "Classifique.",
      providerId: "p1",
      model: "gpt-4o-mini",
      inputs: [{ name: "pedido", type: "json", from: "request" }],
      onFailure: { retries: 2, then: "human_review" },
      limits: { maxTokensPerRun: 0, periodTokens: 0, periodCost: 0, onExceed: "fail" },
      active: true,
      revision: 4,
    });
    expect(agentBody(draft({ outputs: [row("a")] }))).toHaveProperty(
      "outputSchema.properties.a.type",
      "string",
    );
  });

  it("keeps a stored agent's limits and gives new output rows fresh ids", () => {
    const agent = normalizeAgent({
      id: "ag1",
      limits: { maxTokensPerRun: 500, periodTokens: 1000, periodCost: 2.5, onExceed: "error_path" },
      outputSchema: { type: "object", properties: { a: { type: "string" }, b: { type: "number" } } },
    });
    const edited = agentDraft(agent);
    edited.outputs.splice(0, 1);
    addOutputRow(edited);
    expect(edited.outputs.map((item) => item.id)).toEqual(["campo_1", "campo_2"]);
    expect(agentBody(edited).limits).toEqual({
      maxTokensPerRun: 500,
      periodTokens: 1000,
      periodCost: 2.5,
      onExceed: "error_path",
    });
  });
});

describe("normalizeAgent", () => {
  it("defaults what is missing and falls back on unknown values", () => {
    const agent = normalizeAgent({
      id: 5,
      provider: { id: "p1" },
      inputs: [{ name: "x", type: "date", from: "" }, null],
      onFailure: { retries: "2", then: "retry" },
      limits: { onExceed: "human_review" },
      outputSchema: "texto",
      active: "true",
      revision: 3,
    });
    expect(agent).toMatchObject({
      id: "5",
      provider: { id: "p1", name: "" },
      inputs: [
        { name: "x", type: "text", from: "request" },
        { name: "", type: "text", from: "request" },
      ],
      onFailure: { retries: 0, then: "fail" },
      limits: { maxTokensPerRun: 0, periodTokens: 0, periodCost: 0, onExceed: "human_review" },
      active: false,
      revision: 3,
    });
    expect(agent).not.toHaveProperty("outputSchema");
  });
});

describe("a card's latest run", () => {
  const time = (at: string) => `às ${at}`;

  it.each([
    { run: undefined, text: "Nunca executado" },
    { run: { at: "10h", request: { id: "r1", number: "2027-0001" } }, text: "às 10h · 2027-0001" },
    { run: { at: "11h", request: { id: "r1", number: "" } }, text: "às 11h" },
  ])("$text", ({ run, text }) => {
    expect(latestRunText(run === undefined ? undefined : normalizeAgentExecution(run), time)).toBe(text);
  });

  it("reads an unknown status as a failure", () => {
    expect(normalizeAgentExecution({ status: "timeout" }).status).toBe("error");
  });
});
