import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, type ApiRequestOptions } from "../../core";
import type { FieldType, FormField } from "../../forms";
import { normalizeFlowDefinition } from "../model";
import { FlowStore } from "../store";
import { CONNECTORS_FORBIDDEN } from "./service";
import { SOURCE_IDENTIFIER, ServiceSection, fieldChoiceId } from "./service.svelte";

function field(id: string, type: FieldType, label = ""): FormField {
  return { id, type, label, order: 1, props: {}, validations: {} };
}

const fields = [
  field("valor_total", "money", "Valor total"),
  field("titulo", "text", "Título"),
  field("codigo", "text"),
];

const criarPedido = {
  id: "criar_pedido",
  name: "Criar pedido",
  method: "POST",
  path: "/pedidos",
  isWrite: true,
  inputs: [
    { name: "valor", type: "integer", required: true },
    { name: "quantia", type: "number", required: false },
  ],
  outputs: [
    { name: "id", type: "string", required: true, jsonPath: "$.id" },
    { name: "numero", type: "string", required: false, jsonPath: "$.numero" },
  ],
};

interface Call {
  path: string;
  options: ApiRequestOptions;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

/** Every call waits until the test answers it, so the order of answers is the test's to choose. */
function fakeServer() {
  const calls: Call[] = [];
  const request = vi.fn(
    (path: string, options: ApiRequestOptions) =>
      new Promise<unknown>((resolve, reject) => {
        calls.push({ path, options, resolve, reject });
      }),
  );
  const answer = async (path: string, value: unknown, query?: Record<string, unknown>) => {
    const call = calls.find(
      (entry) =>
        entry.path === path &&
        (query === undefined || JSON.stringify(entry.options.query) === JSON.stringify(query)),
    );
    if (call === undefined) throw new Error(`no call to ${path}`);
    calls.splice(calls.indexOf(call), 1);
    call.resolve(value);
    await vi.runAllTimersAsync();
  };
  const fail = async (path: string, error: unknown) => {
    const call = calls.find((entry) => entry.path === path);
    if (call === undefined) throw new Error(`no call to ${path}`);
    calls.splice(calls.indexOf(call), 1);
    call.reject(error);
    await vi.runAllTimersAsync();
  };
  return { calls, request, answer, fail };
}

function harness(config: Record<string, unknown>, formFields: readonly FormField[] | null = fields) {
  const store = new FlowStore();
  store.load(
    normalizeFlowDefinition({
      revision: 1,
      elements: [{ id: "erp", type: "serviceTask", name: "ERP", position: { x: 0, y: 0 }, config }],
      connections: [],
    }),
  );
  const server = fakeServer();
  const section = new ServiceSection(store, "erp", { request: server.request, fields: () => formFields });
  const stored = () => store.elementById("erp")?.config ?? {};
  return { store, section, server, stored };
}

const bound = {
  connectorId: "con-erp",
  operationId: "criar_pedido",
  inputMapping: { valor: "valor_total" },
  outputMapping: { codigo: "id" },
  resultField: "titulo",
  timeoutMs: 5000,
};

const operationsPath = "/connectors/con-erp/operations";

async function withContract(config: Record<string, unknown> = bound) {
  const parts = harness(config);
  parts.section.start();
  await parts.server.answer(operationsPath, [criarPedido]);
  await parts.server.answer(`${operationsPath}/paginator`, { total: 1, pages: 1, perPage: 12 });
  return parts;
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("ServiceSection connector and operation", () => {
  it("another connector empties the operation and every binding in one undo step", () => {
    const { store, section, stored } = harness(bound);
    const depth = store.undoDepth;
    expect(section.chooseConnector("con-crm")).toBe(true);
    expect(stored()).toStrictEqual({ connectorId: "con-crm", timeoutMs: 5000 });
    expect(store.undoDepth).toBe(depth + 1);
    store.undo();
    expect(stored()).toStrictEqual(bound);
  });

  it("searches connectors once typing pauses, and a newer search outlives an older answer", async () => {
    const { section, server } = harness({});
    section.searchConnectors("er");
    await vi.advanceTimersByTimeAsync(199);
    expect(server.request).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    section.searchConnectors("erp");
    await vi.advanceTimersByTimeAsync(200);
    expect(server.calls.map((call) => call.options.query)).toEqual([{ q: "er" }, { q: "erp" }]);
    expect(server.calls[0]?.options.signal?.aborted).toBe(true);
    await server.answer("/connectors/options", [{ id: "con-erp", name: "ERP", slug: "erp" }], { q: "erp" });
    await server.answer("/connectors/options", [{ id: "con-old", name: "Antigo", slug: "antigo" }], {
      q: "er",
    });
    expect(section.connectorChoices).toEqual([{ id: "con-erp", name: "ERP · erp" }]);
  });

  it("keeps a stored connector the list lacks, and says when integrations are not allowed", async () => {
    const { section, server } = harness({ connectorId: "con-x" });
    void section.loadConnectors();
    await server.answer("/connectors/options", []);
    expect(section.connectorChoices).toEqual([{ id: "con-x", name: "Selecionado: con-x" }]);
    void section.loadConnectors();
    await server.fail(
      "/connectors/options",
      new ApiError({ status: 403, code: "forbidden", message: "Proibido", rawPayload: null }),
    );
    expect([section.connectorStatus, section.connectorError]).toEqual(["forbidden", CONNECTORS_FORBIDDEN]);
  });

  it("fetches the stored operation by id only when the page lacks it; a 404 means it is gone", async () => {
    const { section, server } = harness({ connectorId: "con-erp", operationId: "antiga" });
    section.start();
    expect(server.calls.some((call) => call.path.endsWith("/antiga"))).toBe(false);
    await server.answer(operationsPath, [criarPedido]);
    expect(section.contractLoading).toBe(true);
    expect(section.operationChoices.at(-1)).toEqual({ id: "antiga", name: "Selecionada: antiga" });
    await server.fail(
      `${operationsPath}/antiga`,
      new ApiError({ status: 404, code: "not_found", message: "", rawPayload: null }),
    );
    expect([section.operation, section.contractMissing]).toEqual([null, true]);

    expect(section.chooseOperation("criar_pedido")).toBe(true);
    expect(section.operation?.name).toBe("Criar pedido");
    expect(server.calls.some((call) => call.path.endsWith("/criar_pedido"))).toBe(false);
  });
});

describe("ServiceSection operation pages", () => {
  it("a new search goes back to page 1 and the older page's late answer is dropped", async () => {
    const { section, server } = await withContract({ connectorId: "con-erp" });
    section.goToPage(2);
    section.searchOperations("pedido");
    await vi.advanceTimersByTimeAsync(200);
    expect(section.operationPage).toBe(1);
    const pages = server.calls
      .filter((call) => call.path === operationsPath)
      .map((call) => call.options.query);
    expect(pages).toEqual([
      { q: "", page: 2 },
      { q: "pedido", page: 1 },
    ]);
    await server.answer(operationsPath, [{ ...criarPedido, id: "nova", name: "Nova" }], {
      q: "pedido",
      page: 1,
    });
    await server.answer(operationsPath, [{ ...criarPedido, id: "velha", name: "Velha" }], { q: "", page: 2 });
    expect(section.operationChoices.map((choice) => choice.id)).toEqual(["nova"]);
  });
});

describe("ServiceSection bindings", () => {
  it("writes a source that passes its check and refuses one that fails, writing nothing", async () => {
    const { section, stored } = await withContract({ connectorId: "con-erp", operationId: "criar_pedido" });
    const [valor, quantia] = section.operation?.inputs ?? [];
    if (valor === undefined || quantia === undefined) throw new Error("no inputs");

    expect(section.chooseSource(valor, fieldChoiceId("valor_total"))).toBe(true);
    expect(stored()["inputMapping"]).toStrictEqual({ valor: "valor_total" });

    expect(section.chooseSource(quantia, fieldChoiceId("titulo"))).toBe(false);
    expect(section.sourceMessage("quantia")).toBe(
      "“Título” (text) não corresponde a quantia (number). O vínculo não foi salvo.",
    );

    section.chooseSource(valor, SOURCE_IDENTIFIER);
    expect(section.typeIdentifier(valor, "data.valor_total")).toBe(false);
    expect(section.sourceMessage("valor")).toBe(
      "O motor lê o identificador do campo, sem o prefixo “data.”: use “valor_total”. O vínculo não foi salvo.",
    );
    expect(section.chooseSource(valor, "")).toBe(false);
    expect(stored()["inputMapping"]).toStrictEqual({ valor: "valor_total" });
    expect(section.missingRequiredInputs).toEqual([]);
  });

  it("stores a rule only once its text is a non-empty object", async () => {
    const { section, stored } = await withContract({ connectorId: "con-erp", operationId: "criar_pedido" });
    const quantia = section.operation?.inputs[1];
    if (quantia === undefined) throw new Error("no input");
    section.chooseSource(quantia, "mode:rule");
    expect(section.sourceMessage("quantia")).toBe("Informe uma expressão JSONLogic válida.");
    for (const text of ['{"var": ', "{}", "[1]"]) {
      expect(section.typeRule(quantia, text)).toBe(false);
      expect(section.sourceMessage("quantia")).toBe("JSONLogic inválido; a expressão não será salva.");
    }
    expect(section.typeRule(quantia, '{"var": "titulo"}')).toBe(true);
    expect(stored()["inputMapping"]).toStrictEqual({ quantia: { var: "titulo" } });
    expect(section.sourceMode("quantia")).toBe("rule");
    // A binding changed later keeps its place among the others.
    const valor = section.operation?.inputs[0];
    if (valor === undefined) throw new Error("no input");
    section.chooseSource(valor, fieldChoiceId("valor_total"));
    section.typeRule(quantia, '{"var": "codigo"}');
    expect(Object.keys(stored()["inputMapping"] as object)).toEqual(["quantia", "valor"]);
  });

  it("refuses a second output for one field and keeps the earlier binding", async () => {
    const { section, stored } = await withContract();
    const numero = section.operation?.outputs[1];
    if (numero === undefined) throw new Error("no output");
    expect(section.chooseDestination(numero, "codigo")).toBe(false);
    expect(section.outputMessage(numero)).toBe(
      "O campo “codigo” só pode receber uma saída desta operação. O vínculo não foi salvo.",
    );
    expect(stored()["outputMapping"]).toStrictEqual({ codigo: "id" });
    expect(section.destinationChoice("numero")).toBe("codigo");

    expect(section.chooseDestination(numero, "titulo")).toBe(true);
    expect(stored()["outputMapping"]).toStrictEqual({ codigo: "id", titulo: "numero" });
    expect(section.outputMessage(numero)).toBe("");
  });

  it("lists the required outputs and inputs still unbound", async () => {
    const { section } = await withContract({ connectorId: "con-erp", operationId: "criar_pedido" });
    expect(section.missingRequiredInputs).toEqual(["valor"]);
    expect(section.missingRequiredOutputs).toEqual(["id"]);
  });

  it("checks the result field before writing it", async () => {
    const { section, stored } = await withContract();
    expect(section.chooseResultField("codigo")).toBe(false);
    expect(section.resultMessage).toBe(
      "O resultado (object) não corresponde a “codigo” (text). O vínculo não foi salvo.",
    );
    expect(stored()["resultField"]).toBe("titulo");
    expect(section.chooseResultField("")).toBe(true);
    expect(Object.hasOwn(stored(), "resultField")).toBe(false);
  });

  it.each([
    [1500, 1500],
    [12.9, 12],
    [0, undefined],
    [-5, undefined],
    [null, undefined],
  ])("the time limit %j stores %j", (value, expected) => {
    const { section, stored } = harness({ connectorId: "con-erp", timeoutMs: 900 });
    section.setTimeoutMs(value);
    expect(stored()["timeoutMs"]).toBe(expected);
  });
});
