import { describe, expect, it } from "vitest";
import { ApiError } from "../../core";
import {
  ProviderCount,
  type ProviderDraft,
  emptyModelDraft,
  normalizeAiProvider,
  normalizeProviderTestResult,
  parsePrice,
  providerBody,
  providerDraft,
  providerDraftErrors,
  providerSaveFailure,
  providerTestBody,
  supplierLabel,
  testResultLines,
} from "./model";

const model = (id: string, enabled = true) => ({ ...emptyModelDraft(), id, enabled });
const draft = (changes: Partial<ProviderDraft>): ProviderDraft => ({
  ...providerDraft(null),
  name: "Conta principal",
  secret: "sandbox-openai-demo-key",
  models: [model("gpt-4o-mini")],
  ...changes,
});

describe("normalizeAiProvider", () => {
  it("coerces every field and keeps only explicit trues", () => {
    expect(
      normalizeAiProvider({
        id: 7,
        name: "Conta",
        hasSecret: "true",
        active: 1,
        models: [
          { id: "m", enabled: "yes", inputPricePer1k: -2, outputPricePer1k: Number.NaN },
          { id: "n", label: "Nome", enabled: true, inputPricePer1k: 0.5, outputPricePer1k: "1" },
        ],
      }),
    ).toEqual({
      id: "7",
      provider: "openai",
      name: "Conta",
      hasSecret: false,
      active: false,
      createdAt: "",
      updatedAt: "",
      models: [
        { id: "m", label: "", enabled: false, inputPricePer1k: 0, outputPricePer1k: 0 },
        { id: "n", label: "Nome", enabled: true, inputPricePer1k: 0.5, outputPricePer1k: 0 },
      ],
    });
  });

  it.each([
    ["openai", "OpenAI"],
    ["anthropic", "Anthropic"],
    ["outro", "outro"],
  ])("labels the supplier %s as %s", (provider, label) => {
    expect(supplierLabel(normalizeAiProvider({ provider }).provider)).toBe(label);
  });

  it("keeps a test result's texts only when not empty", () => {
    expect(
      normalizeProviderTestResult({
        success: true,
        model: "gpt-4o-mini",
        usage: { inputTokens: 12, outputTokens: "3", cost: 0.01, costEstimated: true },
        error: "",
        response: "simulado",
      }),
    ).toEqual({
      success: true,
      provider: "",
      model: "gpt-4o-mini",
      usage: { inputTokens: 12, outputTokens: 0, cost: 0.01, costEstimated: true },
      response: "simulado",
    });
  });
});

describe("providerDraftErrors", () => {
  it("runs the three checks together", () => {
    expect(providerDraftErrors(draft({ name: " ", secret: " ", models: [] }), true)).toEqual({
      name: "Informe o nome do provedor.",
      secret: "Informe a chave do fornecedor.",
      models: "Informe ao menos um modelo.",
    });
  });

  it.each([
    {
      case: "ids differing in case and a blank",
      ids: ["GPT-4o", "gpt-4o "],
      error: "Identificador de modelo duplicado.",
    },
    {
      case: "a blank id beside a duplicate",
      ids: ["a", "a", "  "],
      error: "Informe o identificador de cada modelo.",
    },
    { case: "distinct ids", ids: ["gpt-4o", "gpt-4o-mini"], error: undefined },
  ])("models: $case", ({ ids, error }) => {
    expect(providerDraftErrors(draft({ models: ids.map((id) => model(id)) }), true)["models"]).toBe(error);
  });

  it("asks for the key only of a new provider", () => {
    expect(providerDraftErrors(draft({ secret: "" }), false)).toEqual({});
    expect(providerDraftErrors(draft({ secret: "" }), true)).toEqual({
      secret: "Informe a chave do fornecedor.",
    });
  });
});

describe("providerBody", () => {
  it("sends no key for an edit where none was typed", () => {
    const stored = normalizeAiProvider({
      id: "p1",
      name: "Conta",
      hasSecret: true,
      active: true,
      models: [],
    });
    expect(providerBody({ ...providerDraft(stored), models: [model("m")] })).not.toHaveProperty("secret");
  });

  it("trims what it sends and reads the prices", () => {
    expect(
      providerBody(
        draft({
          name: "  Conta  ",
          secret: "  sandbox-openai-demo-key ",
          models: [
            { id: " gpt-4o ", label: " GPT ", enabled: false, inputPrice: "0,0025", outputPrice: "-1" },
          ],
        }),
      ),
    ).toEqual({
      provider: "openai",
      name: "Conta",
      secret: "sandbox-openai-demo-key",
      active: true,
      models: [{ id: "gpt-4o", label: "GPT", enabled: false, inputPricePer1k: 0.0025, outputPricePer1k: 0 }],
    });
  });

  it.each([
    ["0,0025", 0.0025],
    [" 1.5 ", 1.5],
    ["-3", 0],
    ["", 0],
    ["abc", 0],
    ["1e400", 0],
    ["1.000,5", 0],
  ])("reads the price %j as %d", (text, value) => {
    expect(parsePrice(text)).toBe(value);
  });
});

describe("providerTestBody", () => {
  it.each([
    { case: "all disabled", models: [model("a", false), model("b", false)], body: {} },
    { case: "no models", models: [], body: {} },
    { case: "first enabled", models: [model("a", false), model(" b "), model("c")], body: { model: "b" } },
  ])("$case", ({ models, body }) => {
    expect(providerTestBody(models)).toEqual(body);
  });
});

describe("a test result's lines", () => {
  const money = (value: number) => `R$ ${value.toFixed(2)}`;

  it.each([
    {
      result: {
        success: true,
        model: "gpt-4o-mini",
        usage: { inputTokens: 9, outputTokens: 2, cost: 1, costEstimated: true },
      },
      lines: [
        "Conexão bem-sucedida.",
        "Modelo gpt-4o-mini · entrada 9 tokens · saída 2 tokens · custo estimado R$ 1.00",
      ],
    },
    {
      result: {
        success: false,
        model: "",
        usage: { inputTokens: 0, outputTokens: 0, cost: 0, costEstimated: false },
        error: "Chave recusada.",
      },
      lines: [
        "A conexão falhou.",
        "Modelo — · entrada 0 tokens · saída 0 tokens · custo estimado R$ 0.00",
        "Chave recusada.",
      ],
    },
  ])("$lines.0", ({ result, lines }) => {
    expect(testResultLines(normalizeProviderTestResult(result), money)).toEqual(lines);
  });
});

describe("providerSaveFailure", () => {
  it("keeps the server's message and the fields it places", () => {
    const error = new ApiError({
      status: 422,
      code: "validation_failed",
      message: "Dados inválidos.",
      fields: { name: "Nome em uso.", secret: "Chave curta.", other: "?" },
      rawPayload: null,
    });
    expect(providerSaveFailure(error)).toEqual({
      message: "Dados inválidos.",
      fields: { name: "Nome em uso.", secret: "Chave curta." },
    });
    expect(providerSaveFailure(new Error("rede"))).toEqual({
      message: "Não foi possível salvar o provedor. Tente novamente.",
      fields: {},
    });
  });
});

describe("ProviderCount", () => {
  it("takes the unfiltered total over the pages seen", () => {
    const count = new ProviderCount();
    count.pageSeen({ page: 1, q: "x" }, 5);
    count.pageSeen({ page: 1 }, 1);
    expect(count.count).toBe(1);
    count.paginatorSeen({ q: "x" }, 9);
    expect(count.count).toBe(1);
    count.paginatorSeen({ q: "" }, 2);
    expect([count.count, count.noticeShown]).toEqual([2, true]);
  });

  it("asks for the total once while filtered, again only after a failure", () => {
    const count = new ProviderCount();
    expect(count.startLookup({ page: 1 })).toBe(false);
    expect(count.startLookup({ page: 1, q: "a" })).toBe(true);
    expect(count.startLookup({ page: 1, q: "b" })).toBe(false);
    count.lookupFailed();
    expect(count.startLookup({ page: 1, q: "b" })).toBe(true);
    count.paginatorSeen({}, 1);
    expect(count.startLookup({ page: 1, q: "c" })).toBe(false);
  });
});
