import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../core";
import type { DataSourceItem } from "../../integrations";
import {
  type DataSourceCalls,
  LookupBoxState,
  RemoteSelectState,
  SEARCH_DELAY_MS,
} from "./dataSource.svelte";

interface Call {
  kind: "search" | "lookup";
  dataSourceId: string;
  text: string;
  params: Record<string, string>;
  signal: AbortSignal;
  resolve: (answer: unknown) => void;
  reject: (error: unknown) => void;
}

function calls() {
  const made: Call[] = [];
  const record =
    (kind: Call["kind"]) =>
    (dataSourceId: string, text: string, params: Record<string, string>, signal: AbortSignal) =>
      new Promise<never>((resolve, reject) => {
        made.push({
          kind,
          dataSourceId,
          text,
          params,
          signal,
          resolve: resolve as (answer: unknown) => void,
          reject,
        });
      });
  const source: DataSourceCalls = {
    search: record("search"),
    lookup: record("lookup"),
  };
  return { made, source };
}

const context = { dataSourceId: "fornecedores", params: { uf: "PE" } };
const item = (id: string, label: string): DataSourceItem => ({ id, label });
const apiError = (status: number, retryable?: boolean, message = ""): ApiError =>
  new ApiError({
    status,
    code: `http_${String(status)}`,
    message,
    rawPayload: null,
    ...(retryable === undefined ? {} : { retryable }),
  });
const settle = (): Promise<void> => Promise.resolve().then(() => undefined);

describe("LookupBoxState", () => {
  it("consults with the parameters and the value as id, and shows what it found", async () => {
    const { made, source } = calls();
    const lookup = new LookupBoxState(source);
    const done = lookup.consult(context, "42");
    expect(lookup.message).toBe("Consultando fonte de dados…");
    expect(made.map((call) => [call.kind, call.dataSourceId, call.text, call.params])).toEqual([
      ["lookup", "fornecedores", "42", { uf: "PE" }],
    ]);
    made[0]?.resolve(item("42", "Acme"));
    await done;
    expect([lookup.status, lookup.message]).toEqual(["found", "Encontrado: Acme"]);
  });

  it.each([
    [
      apiError(404),
      "not_found",
      "Registro não encontrado. Verifique o identificador para tentar novamente.",
      false,
    ],
    [apiError(502), "failed", "Falha ao consultar a fonte de dados.", true],
    [apiError(400, undefined, "Parâmetro inválido."), "failed", "Parâmetro inválido.", false],
  ])("reports %o as %s", async (error, status, message, retryable) => {
    const { made, source } = calls();
    const lookup = new LookupBoxState(source);
    const done = lookup.consult(context, "42");
    made[0]?.reject(error);
    await done;
    expect([lookup.status, lookup.message, lookup.failure?.retryable]).toEqual([status, message, retryable]);
  });

  it("counts only the latest consultation, goes back to idle on typing, and never consults a blank value", async () => {
    const { made, source } = calls();
    const lookup = new LookupBoxState(source);
    const first = lookup.consult(context, "1");
    const second = lookup.consult(context, "2");
    made[1]?.resolve(item("2", "Dois"));
    made[0]?.resolve(item("1", "Um"));
    await Promise.all([first, second]);
    expect(lookup.message).toBe("Encontrado: Dois");
    lookup.typed();
    expect(lookup.status).toBe("idle");
    await lookup.consult(context, "  ");
    await lookup.consult({ dataSourceId: undefined, params: {} }, "3");
    expect(made).toHaveLength(2);
  });
});

describe("RemoteSelectState", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("searches 180 ms after the last keystroke with the text typed by then", () => {
    const { made, source } = calls();
    const select = new RemoteSelectState(source);
    select.type("ac", () => context);
    vi.advanceTimersByTime(SEARCH_DELAY_MS - 1);
    select.type("acm", () => context);
    vi.advanceTimersByTime(SEARCH_DELAY_MS - 1);
    expect(made).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(made.map((call) => [call.kind, call.text, call.params])).toEqual([
      ["search", "acm", { uf: "PE" }],
    ]);
    expect(select.searching).toBe(true);
  });

  it("searches at once when the empty input is focused the first time, and only reopens afterwards", async () => {
    const { made, source } = calls();
    const select = new RemoteSelectState(source);
    select.focus(context);
    made[0]?.resolve([item("1", "Um")]);
    await settle();
    select.close();
    select.focus(context);
    expect(made).toHaveLength(1);
    expect(select.open).toBe(true);
    expect(select.results).toEqual([item("1", "Um")]);
  });

  it("keeps only the latest search's answer and classifies a failure", async () => {
    const { made, source } = calls();
    const select = new RemoteSelectState(source);
    void select.search(context);
    void select.search(context);
    expect(made[0]?.signal.aborted).toBe(true);
    made[1]?.reject(apiError(503, true));
    made[0]?.resolve([item("velho", "Velho")]);
    await settle();
    expect(select.results).toEqual([]);
    expect(select.failure).toEqual({
      kind: "failed",
      retryable: true,
      message: "Falha ao consultar a fonte de dados.",
    });
    expect(select.searching).toBe(false);
  });

  it("choosing gives the item's id, clears the text and closes the list", async () => {
    const { made, source } = calls();
    const select = new RemoteSelectState(source);
    select.type("ac", () => context);
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    made[0]?.resolve([item("7", "Acme")]);
    await settle();
    expect(select.choose(item("7", "Acme"))).toBe("7");
    expect([select.query, select.open, select.chosenText("7")]).toEqual(["", false, "Acme (7)"]);
  });

  it("resolves a value not among the results, drops the answer when the value changed and ignores failures", async () => {
    const { made, source } = calls();
    const select = new RemoteSelectState(source);
    select.resolve("5", context);
    select.resolve("5", context);
    expect(select.chosenText("5")).toBe("5");
    select.resolve("6", context);
    expect(made.map((call) => [call.text, call.signal.aborted])).toEqual([
      ["5", true],
      ["6", false],
    ]);
    made[0]?.resolve(item("5", "Cinco"));
    made[1]?.reject(apiError(500));
    await settle();
    expect(select.resolved).toBeNull();
    expect(select.chosenText("6")).toBe("6");
  });
});
