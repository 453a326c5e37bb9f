import { describe, expect, it } from "vitest";
import { ApiError } from "../../core";
import { listDataSourceOptions, lookupDataSourceItem, searchDataSource } from "./api";
import {
  classifyDataSourceError,
  dataSourceOption,
  dataSourceParamValues,
  normalizeDataSource,
  normalizeDataSourceItem,
} from "./model";

const apiError = (status: number, code: string, message = "", retryable?: boolean): ApiError =>
  new ApiError({
    status,
    code,
    message,
    rawPayload: null,
    ...(retryable === undefined ? {} : { retryable }),
  });

describe("classifyDataSourceError", () => {
  it.each([
    [apiError(404, "http_404"), "not_found", false, "Item não encontrado na fonte de dados."],
    [apiError(400, "not_found", "Sem item."), "not_found", false, "Sem item."],
    [apiError(502, "http_502"), "failed", true, "Falha ao consultar a fonte de dados."],
    [apiError(500, "datasource_failed", "Resolvedor caiu."), "failed", true, "Resolvedor caiu."],
    [apiError(503, "busy", "Ocupado.", true), "failed", true, "Ocupado."],
    [apiError(400, "bad", "Parâmetro inválido."), "error", false, "Parâmetro inválido."],
    [new TypeError("fetch failed"), "error", true, "Não foi possível consultar a fonte de dados."],
  ])("%o is %s (retry %s): %s", (error, kind, retryable, message) => {
    expect(classifyDataSourceError(error)).toEqual({ kind, retryable, message });
  });
});

describe("data-source normalisers", () => {
  it("reads a source with defaults and keeps only object data on items", () => {
    const source = normalizeDataSource({
      id: "ds1",
      name: "Fornecedores",
      type: "other",
      items: [{ id: "a", label: "A", data: [1] }, { id: "b", label: "B", data: { uf: "SP" } }, 3],
      active: 0,
    });
    expect(source).toEqual({
      id: "ds1",
      name: "Fornecedores",
      type: "fixed",
      items: [
        { id: "a", label: "A" },
        { id: "b", label: "B", data: { uf: "SP" } },
        { id: "", label: "" },
      ],
      params: [],
      active: true,
      createdAt: "",
      updatedAt: "",
    });
    expect(dataSourceOption({ ...source, type: "dynamic" })).toEqual({
      value: "ds1",
      label: "Fornecedores (Dinâmica)",
    });
  });

  it("copies an item's data so that later edits do not reach the answer", () => {
    const data = { uf: "SP" };
    const item = normalizeDataSourceItem({ id: "a", label: "A", data });
    data.uf = "RJ";
    expect(item.data).toEqual({ uf: "SP" });
  });
});

describe("dataSourceParamValues", () => {
  it("sends each named field's value as trimmed text and leaves out empty ones", () => {
    const data = { uf: "  SP ", qtd: 3, vazio: "  ", lista: ["a", "b"] };
    expect(
      dataSourceParamValues(
        { estado: "uf", quantidade: " qtd ", nada: "vazio", ausente: "x", tags: "lista" },
        data,
      ),
    ).toEqual({ estado: "SP", quantidade: "3", tags: "a,b" });
  });
});

describe("search and look-up calls", () => {
  it("send the parameters first, then the text or id, keeping a refusal on the page", async () => {
    const calls: [string, unknown][] = [];
    const request = (path: string, options: unknown): Promise<unknown> => {
      calls.push([path, options]);
      return Promise.resolve(
        path.endsWith("/search") ? [{ id: "1", label: "Um" }] : { id: "1", label: "Um" },
      );
    };
    const signal = new AbortController().signal;
    expect(await searchDataSource("d s", "um", { params: { uf: "SP" }, signal }, request)).toEqual([
      { id: "1", label: "Um" },
    ]);
    expect(await lookupDataSourceItem("ds", "1", { params: { uf: "SP" } }, request)).toEqual({
      id: "1",
      label: "Um",
    });
    expect(calls).toEqual([
      ["/data-sources/d%20s/search", { query: { uf: "SP", q: "um" }, silentForbidden: true, signal }],
      ["/data-sources/ds/lookup", { query: { uf: "SP", id: "1" }, silentForbidden: true }],
    ]);
  });
});

describe("listDataSourceOptions", () => {
  it("asks for active sources by name and labels each with its type", async () => {
    const calls: unknown[] = [];
    const options = await listDataSourceOptions(" forn ", undefined, (path, options) => {
      calls.push([path, options]);
      return Promise.resolve([
        { id: "a", name: "Fornecedores", type: "fixed" },
        { id: "b", name: "ERP", type: "dynamic" },
      ]);
    });
    expect(calls).toEqual([
      ["/data-sources", { query: { q: "forn", active: "true" }, silentForbidden: true }],
    ]);
    expect(options).toEqual([
      { value: "a", label: "Fornecedores (Fixa)" },
      { value: "b", label: "ERP (Dinâmica)" },
    ]);
  });
});
