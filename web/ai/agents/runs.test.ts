import { describe, expect, it } from "vitest";
import { ApiError, type ApiRequestOptions } from "../../core";
import { normalizeAgent, normalizeAgentExecution } from "./model";
import {
  configurationEntries,
  limitsBody,
  limitsDraft,
  limitsOf,
  normalizeAgentUsage,
  periodWord,
  resultText,
  runRequestText,
  usageBar,
} from "./runs";
import { LimitsDialog, RunHistory } from "./runs.svelte";

const plain = (value: number) => String(value);

describe("usageBar", () => {
  it.each([
    { used: 250, limit: 1000, label: "250 de 1000", percent: 25, late: false },
    { used: 1000, limit: 1000, label: "1000 de 1000", percent: 100, late: true },
    { used: 1500, limit: 1000, label: "1500 de 1000", percent: 100, late: true },
    { used: 1, limit: 3, label: "1 de 3", percent: 33, late: false },
    { used: 400, limit: 0, label: "400 de sem limite", percent: 0, late: false },
  ])("$label", ({ used, limit, label, percent, late }) => {
    expect(usageBar(used, limit, plain)).toMatchObject({ label, percent, late });
  });

  it.each([
    ["month", "mensal"],
    ["day", "diário"],
    ["", "diário"],
  ])("the period %j is %s", (period, word) => {
    expect(periodWord(normalizeAgentUsage({ limits: { period } }).limits.period)).toBe(word);
  });
});

describe("the limits a save sends", () => {
  it.each([
    { typed: { periodCost: "1,5" }, sent: { periodCost: 1.5 } },
    { typed: { periodCost: "-3" }, sent: { periodCost: 0 } },
    {
      typed: { maxTokensPerRun: "1200.9", periodTokens: "abc" },
      sent: { maxTokensPerRun: 1200, periodTokens: 0 },
    },
    { typed: { periodTokens: " 50000 " }, sent: { periodTokens: 50000 } },
  ])("$typed", ({ typed, sent }) => {
    const draft = {
      ...limitsDraft({ maxTokensPerRun: 0, periodTokens: 0, periodCost: 0, onExceed: "fail" }),
      ...typed,
    };
    expect(limitsOf(draft)).toMatchObject(sent);
  });

  it("carries the whole stored agent, its schema as stored, and its revision", () => {
    const schema = { type: "object", properties: { a: { type: "string", description: "kept" } } };
    const agent = normalizeAgent({
      id: "ag1",
      name: "Triagem",
      instructions: "Classifique.",
      providerId: "p1",
      model: "m",
      inputs: [{ name: "pedido", type: "json", from: "dados" }],
      outputSchema: schema,
      onFailure: { retries: 2, then: "error_path" },
      active: true,
      revision: 7,
    });
    const limits = {
      maxTokensPerRun: 100,
      periodTokens: 0,
      periodCost: 1.5,
      onExceed: "human_review" as const,
    };
    expect(limitsBody(agent, limits)).toEqual({
      name: "Triagem",
      instructions: "Classifique.",
      providerId: "p1",
      model: "m",
      inputs: [{ name: "pedido", type: "json", from: "dados" }],
      outputSchema: schema,
      onFailure: { retries: 2, then: "error_path" },
      active: true,
      limits,
      revision: 7,
    });
  });
});

describe("a run's texts", () => {
  it.each([
    { request: { id: "r1", number: "2027-0004" }, text: "Solicitação 2027-0004" },
    { request: { id: "r1", number: "" }, text: "Solicitação r1" },
    { request: {}, text: "Solicitação —" },
  ])("$text", ({ request, text }) => {
    expect(runRequestText(normalizeAgentExecution({ request }))).toBe(text);
  });

  it("lists the snapshot's entries that are present, texts as they are and others as JSON", () => {
    const run = normalizeAgentExecution({
      agentRevision: 3,
      configSnapshot: { model: "gpt-4o-mini", instructions: "Classifique.", limits: { periodCost: 1 } },
    });
    expect(configurationEntries(run)).toEqual([
      { label: "Modelo", text: "gpt-4o-mini" },
      { label: "Revisão do agente", text: "3" },
      { label: "Instruções", text: "Classifique." },
      { label: "Limites usados", text: '{\n  "periodCost": 1\n}' },
    ]);
    expect(configurationEntries(normalizeAgentExecution({})).map((entry) => entry.text)).toEqual(["—", "—"]);
  });

  it.each([
    { run: { error: "Tempo esgotado.", output: { a: 1 } }, kind: "error" },
    { run: { output: { categoria: "simulado" } }, kind: "output" },
    { run: { output: {} }, kind: "none" },
    { run: {}, kind: "none" },
  ])("the result of $run is $kind", ({ run, kind }) => {
    expect(resultText(normalizeAgentExecution(run)).kind).toBe(kind);
  });
});

describe("the card dialogs", () => {
  it("saves limits with the stored agent and hands the saved one back", async () => {
    const bodies: unknown[] = [];
    const saved: string[] = [];
    const request = (path: string, options: ApiRequestOptions): Promise<unknown> => {
      if (path === "/ai/usage")
        return Promise.resolve({ limits: { periodTokens: 1000, used: { tokens: 10 } } });
      bodies.push(options.body);
      return Promise.resolve({ id: "ag1", revision: 8 });
    };
    const dialog = new LimitsDialog((agent) => saved.push(`${agent.id}@${String(agent.revision)}`), request);
    await dialog.open(normalizeAgent({ id: "ag1", name: "Triagem", revision: 7 }));
    expect(dialog.usage?.limits.used.tokens).toBe(10);
    dialog.draft.periodCost = "2,5";
    await dialog.save();
    expect(bodies).toMatchObject([{ name: "Triagem", revision: 7, limits: { periodCost: 2.5 } }]);
    expect([saved, dialog.agent]).toEqual([["ag1@8"], null]);
  });

  it("keeps the dialog open with the limits error under the routing", async () => {
    const request = (path: string): Promise<unknown> =>
      path === "/ai/usage"
        ? Promise.reject(new Error("rede"))
        : Promise.reject(
            new ApiError({
              status: 422,
              code: "validation_failed",
              message: "Limites inválidos.",
              fields: { limits: "Use valores positivos." },
              rawPayload: null,
            }),
          );
    const dialog = new LimitsDialog(() => undefined, request);
    await dialog.open(normalizeAgent({ id: "ag1" }));
    expect(dialog.usageError).toBe("Não foi possível carregar o consumo do agente.");
    await dialog.save();
    expect([dialog.message, dialog.fieldError, dialog.agent?.id]).toEqual([
      "Limites inválidos.",
      "Use valores positivos.",
      "ag1",
    ]);
  });

  it("keeps the listed copy of a run whose detail fails to load", async () => {
    const history = new RunHistory(() => Promise.reject(new Error("rede")));
    const run = normalizeAgentExecution({ id: "x1", status: "success" });
    await history.showDetail(run);
    expect([history.detail?.id, history.detailError]).toEqual([
      "x1",
      "Não foi possível atualizar o detalhe da execução: Não foi possível carregar a execução.",
    ]);
  });
});
