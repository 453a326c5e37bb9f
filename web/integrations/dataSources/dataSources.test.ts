import { describe, expect, it } from "vitest";
import { ApiError, type ApiRequestOptions } from "../../core";
import { IDEMPOTENCY_HEADER, toasts } from "../../kit/logic";
import { DataSourcesScreen, dataSourceQuery } from "./dataSources.svelte";
import {
  type DataSourceDraft,
  dataSourceBody,
  dataSourceDraft,
  dataSourceDraftErrors,
  normalizeDataSource,
  reactivationBody,
} from "./model";

const draft = (changes: Partial<DataSourceDraft>): DataSourceDraft => ({
  ...dataSourceDraft(null),
  name: "Fornecedores",
  ...changes,
});

describe("dataSourceDraftErrors", () => {
  it("collects every error of a fixed source under the server's keys", () => {
    const errors = dataSourceDraftErrors(
      draft({
        name: "  ",
        items: [
          { id: "a", label: "A", data: "[1, 2]" },
          { id: " a ", label: " ", data: "{" },
          { id: "", label: "C", data: "null" },
          { id: "d", label: "D", data: ' {"x": 1} ' },
        ],
        params: [{ name: "", fromFieldId: "f" }],
      }),
    );
    expect(errors).toEqual({
      name: "Informe o nome.",
      "items.0.data": "Informe um objeto JSON válido.",
      "items.1.id": "Identificador duplicado.",
      "items.1.label": "Informe o rótulo.",
      "items.1.data": "JSON inválido.",
      "items.2.id": "Informe o identificador.",
      "items.2.data": "Informe um objeto JSON válido.",
      "params.0.name": "Informe o nome do parâmetro.",
    });
  });

  it("checks a dynamic source's resolver and parameter names, not its hidden items", () => {
    const reserved = "Os nomes q, id e page são reservados para a consulta; escolha outro nome.";
    const errors = dataSourceDraftErrors(
      draft({
        type: "dynamic",
        resolver: " ",
        items: [{ id: "", label: "", data: "{" }],
        params: [
          { name: " q ", fromFieldId: "" },
          { name: "id", fromFieldId: "" },
          { name: "page", fromFieldId: "" },
          { name: "cidade", fromFieldId: "f1" },
          { name: " cidade", fromFieldId: "f2" },
          { name: "query", fromFieldId: "f3" },
        ],
      }),
    );
    expect(errors).toEqual({
      resolver: "Informe o resolvedor dinâmico.",
      "params.0.name": reserved,
      "params.1.name": reserved,
      "params.2.name": reserved,
      "params.4.name": "Parâmetro duplicado.",
    });
  });

  it("counts the name's characters after trimming", () => {
    expect(dataSourceDraftErrors(draft({ name: ` ${"é".repeat(120)} ` }))).toEqual({});
    expect(dataSourceDraftErrors(draft({ name: "x".repeat(121) }))).toEqual({
      name: "O nome deve ter no máximo 120 caracteres.",
    });
  });
});

describe("dataSourceBody", () => {
  it("trims a fixed source and parses its attributes, with the active flag only when editing", () => {
    const fixed = draft({
      name: " Cores ",
      items: [
        { id: " r ", label: " Vermelho ", data: '{"hex": "#f00"}' },
        { id: "g", label: "Verde", data: "  " },
      ],
      resolver: "sobra",
      params: [{ name: " p ", fromFieldId: " campo " }],
      active: false,
    });
    const expected = {
      name: "Cores",
      type: "fixed",
      items: [
        { id: "r", label: "Vermelho", data: { hex: "#f00" } },
        { id: "g", label: "Verde" },
      ],
      params: [{ name: "p", fromFieldId: "campo" }],
    };
    expect(dataSourceBody(fixed, false)).toEqual(expected);
    expect(dataSourceBody(fixed, true)).toEqual({ ...expected, active: false });
  });

  it("sends a dynamic source with its resolver and no items, and drops the resolver when it turns fixed", () => {
    const stored = normalizeDataSource({
      id: "ds1",
      name: "ERP",
      type: "dynamic",
      items: [{ id: "x", label: "X" }],
      resolver: "fornecedores_erp",
      params: [{ name: "categoria", fromFieldId: "f1" }],
    });
    const edited = dataSourceDraft(stored);
    expect(dataSourceBody(edited, true)).toEqual({
      name: "ERP",
      type: "dynamic",
      items: [],
      resolver: "fornecedores_erp",
      params: [{ name: "categoria", fromFieldId: "f1" }],
      active: true,
    });
    expect(dataSourceBody({ ...edited, type: "fixed" }, true)).toEqual({
      name: "ERP",
      type: "fixed",
      items: [{ id: "x", label: "X" }],
      params: [{ name: "categoria", fromFieldId: "f1" }],
      active: true,
    });
  });

  it("shows stored attributes as JSON text that reads back to the same object", () => {
    const stored = normalizeDataSource({
      name: "N",
      items: [
        { id: "a", label: "A", data: { n: 1, tags: ["x"] } },
        { id: "b", label: "B" },
      ],
    });
    const edited = dataSourceDraft(stored);
    expect(edited.items.map((item) => item.data === "")).toEqual([false, true]);
    expect(dataSourceBody(edited, true).items).toEqual(stored.items);
  });

  it("reactivates with the stored definition", () => {
    const stored = normalizeDataSource({
      id: "ds1",
      name: "Cores",
      type: "fixed",
      items: [{ id: "r", label: "R", data: { a: 1 } }],
      params: [],
      active: false,
    });
    expect(reactivationBody(stored)).toEqual({
      name: "Cores",
      type: "fixed",
      items: [{ id: "r", label: "R", data: { a: 1 } }],
      params: [],
      active: true,
    });
  });
});

describe("dataSourceQuery", () => {
  it("sends trimmed text and known choices only", () => {
    expect(dataSourceQuery({ q: "  erp ", type: "dynamic", active: "false" })).toEqual({
      q: "erp",
      type: "dynamic",
      active: "false",
    });
    expect(dataSourceQuery({ q: "  ", type: "outro", active: "sim" })).toEqual({});
  });
});

interface Call {
  path: string;
  options: ApiRequestOptions;
}

/** A server holding the given sources; writes answer through `write`. */
function fakeServer(
  sources: Record<string, unknown>[],
  write: (call: Call) => unknown = (call) => ({ id: "new", ...(call.options.body as object) }),
) {
  const calls: Call[] = [];
  const request = (path: string, options: ApiRequestOptions): Promise<unknown> => {
    calls.push({ path, options });
    const method = options.method ?? "GET";
    if (method !== "GET") {
      try {
        return Promise.resolve(write({ path, options }));
      } catch (error) {
        return Promise.reject(error instanceof Error ? error : new Error(String(error)));
      }
    }
    if (path.endsWith("/paginator")) {
      return Promise.resolve({ total: sources.length, pages: 1, page: 1, perPage: 12 });
    }
    return Promise.resolve(sources);
  };
  return { calls, request };
}

describe("DataSourcesScreen", () => {
  it("refuses a draft with errors without calling the server", async () => {
    const server = fakeServer([]);
    const screen = new DataSourcesScreen(server.request);
    screen.showDialog(null);
    screen.addParam();
    await screen.submit();
    expect([screen.message, screen.errors, screen.dialogOpen]).toEqual([
      "Confira os campos destacados.",
      { name: "Informe o nome.", "params.0.name": "Informe o nome do parâmetro." },
      true,
    ]);
    expect(server.calls).toEqual([]);
  });

  it("creates with an idempotency key, then searches for the new source and shows it first", async () => {
    const server = fakeServer([{ id: "old", name: "Cores antigas" }]);
    const screen = new DataSourcesScreen(server.request);
    screen.showDialog(null);
    screen.draft.name = " Cores ";
    screen.addItem();
    screen.draft.items[0] = { id: "r", label: "Vermelho", data: "" };
    await screen.submit();

    const post = server.calls.find((call) => call.options.method === "POST");
    expect(post?.path).toBe("/data-sources");
    expect(post?.options.body).toEqual({
      name: "Cores",
      type: "fixed",
      items: [{ id: "r", label: "Vermelho" }],
      params: [],
    });
    expect(post?.options.headers?.[IDEMPOTENCY_HEADER]).toMatch(/.+/);
    expect(screen.list.filters).toEqual({ q: "Cores" });
    expect(server.calls.at(-1)?.options.query).toMatchObject({ q: "Cores" });
    expect(screen.list.items.map((item) => item.id)).toEqual(["new", "old"]);
    expect([screen.dialogOpen, toasts.current?.text]).toEqual([false, "Fonte de dados criada"]);
  });

  it("places the server's field errors under their controls and keeps the dialog open", async () => {
    const refusal = new ApiError({
      status: 422,
      code: "validation_error",
      message: "Dados inválidos.",
      fields: { "params.0.name": "Parâmetro duplicado." },
      rawPayload: null,
    });
    const server = fakeServer([], () => {
      throw refusal;
    });
    const screen = new DataSourcesScreen(server.request);
    screen.showDialog(null);
    screen.draft.name = "ERP";
    screen.draft.type = "dynamic";
    screen.draft.resolver = "fornecedores_erp";
    screen.addParam();
    screen.draft.params[0] = { name: "cat", fromFieldId: "f" };
    await screen.submit();
    expect([screen.dialogOpen, screen.saving, screen.message, screen.errors]).toEqual([
      true,
      false,
      "Confira os campos destacados.",
      { "params.0.name": "Parâmetro duplicado." },
    ]);
  });

  it("inactivates after confirmation and tells a refusal with the server's message", async () => {
    const stored = { id: "ds1", name: "Cores", type: "fixed", items: [], active: true };
    let refuse = false;
    const server = fakeServer([stored], (call) => {
      if (refuse) {
        throw new ApiError({ status: 409, code: "conflict", message: "Fonte em uso.", rawPayload: null });
      }
      expect(call).toMatchObject({ path: "/data-sources/ds1", options: { method: "DELETE" } });
      stored.active = false;
      return stored;
    });
    const screen = new DataSourcesScreen(server.request);
    await screen.list.showPage(1);
    const source = screen.list.items[0];
    if (source === undefined) throw new Error("the list holds the source");

    screen.activation.ask(source);
    await screen.activation.confirm();
    expect([screen.activation.inactivating, screen.list.items[0]?.active, toasts.current?.text]).toEqual([
      null,
      false,
      "Fonte de dados inativada",
    ]);

    refuse = true;
    screen.activation.ask(source);
    await screen.activation.confirm();
    expect([toasts.current?.text, toasts.current?.tone]).toEqual(["Fonte em uso.", "danger"]);
  });

  it("reactivates with the stored definition and tells a failure with its own text", async () => {
    const stored = { id: "ds1", name: "ERP", type: "dynamic", resolver: "r", params: [], active: false };
    const writes: Call[] = [];
    let fail = false;
    const server = fakeServer([stored], (call) => {
      if (fail) throw new Error("rede");
      writes.push(call);
      stored.active = true;
      return stored;
    });
    const screen = new DataSourcesScreen(server.request);
    await screen.list.showPage(1);
    const source = screen.list.items[0];
    if (source === undefined) throw new Error("the list holds the source");

    await screen.activation.reactivate(source);
    expect(writes.map((call) => [call.path, call.options.method, call.options.body])).toEqual([
      [
        "/data-sources/ds1",
        "PUT",
        { name: "ERP", type: "dynamic", items: [], resolver: "r", params: [], active: true },
      ],
    ]);
    expect([screen.list.items[0]?.active, toasts.current?.text]).toEqual([true, "Fonte de dados reativada"]);

    fail = true;
    await screen.activation.reactivate(source);
    expect([toasts.current?.text, toasts.current?.tone]).toEqual([
      "Não foi possível reativar a fonte.",
      "danger",
    ]);
  });
});
