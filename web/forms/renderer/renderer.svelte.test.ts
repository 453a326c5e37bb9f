import { describe, expect, it } from "vitest";
import { ApiError } from "../../core";
import { normalizeFieldState, normalizeFormDefinition, type AutofillResult } from "../model";
import type { FillRequest } from "./fill";
import { type AutofillFailure, FormRendererState, type RendererInputs } from "./renderer.svelte";

const schema = normalizeFormDefinition(
  {
    fields: [
      { id: "cep", type: "text", label: "CEP" },
      { id: "cidade", type: "text", label: "Cidade" },
      { id: "anexos", type: "file", label: "Anexos" },
      {
        id: "itens",
        type: "table",
        label: "Itens",
        props: {
          columns: [{ id: "valor", type: "money", label: "Valor" }],
          maxRows: 3,
          totals: [{ columnId: "valor", operation: "sum", targetFieldId: "total" }],
        },
      },
      { id: "total", type: "money", label: "Total" },
    ],
  },
  "v1",
);

interface PendingFill {
  request: FillRequest;
  signal: AbortSignal;
  answer: (result: Partial<AutofillResult>) => void;
  fail: (error: unknown) => void;
}

const settle = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

function harness(overrides: Partial<RendererInputs> = {}) {
  const fills: PendingFill[] = [];
  const changes: [string, unknown][] = [];
  const failures: AutofillFailure[] = [];
  const inputs: { current: RendererInputs } = {
    current: {
      schema,
      values: {},
      stepRules: undefined,
      readonly: false,
      versionId: "v1",
      stepId: "inicio",
      autofillRules: undefined,
      enableAutofill: true,
      onautofillerror: (failure) => failures.push(failure),
      onchange: (fieldId, value) => changes.push([fieldId, value]),
      ...overrides,
    },
  };
  const state = new FormRendererState(
    () => inputs.current,
    (values) => {
      inputs.current = { ...inputs.current, values };
    },
    (request, signal) =>
      new Promise((resolve, reject) => {
        fills.push({
          request,
          signal,
          answer: (result) => {
            resolve({ patch: {}, skipped: [], ...result });
          },
          fail: reject,
        });
      }),
  );
  return {
    state,
    fills,
    changes,
    failures,
    values: () => inputs.current.values,
    set: (patch: Partial<RendererInputs>) => {
      inputs.current = { ...inputs.current, ...patch };
    },
  };
}

describe("a change made by the person", () => {
  it("marks the field, tells the host and starts a fill run with the new data", () => {
    const { state, fills, changes, values } = harness();
    state.change("cep", "50000-000");
    expect(values()).toEqual({ cep: "50000-000" });
    expect(changes).toEqual([["cep", "50000-000"]]);
    expect(fills.map((fill) => fill.request)).toEqual([
      { versionId: "v1", stepId: "inicio", changedFieldId: "cep", data: { cep: "50000-000" } },
    ]);
    expect(state.touched.has("cep")).toBe(true);
  });

  it.each([
    ["without a version", { versionId: "" }],
    ["with the fill switched off", { enableAutofill: false }],
    ["on a read-only form", { readonly: true }],
  ])("starts no fill run %s", (_case, overrides) => {
    const { state, fills } = harness(overrides);
    state.change("cep", "1");
    expect(fills).toEqual([]);
  });
});

describe("a file list that loaded", () => {
  it("sets the value without marking the field and without a fill run", async () => {
    const { state, fills, values } = harness();
    state.change("anexos", [{ id: "f1", name: "a.pdf" }], "system");
    expect(values()).toEqual({ anexos: [{ id: "f1", name: "a.pdf" }] });
    expect(state.touched.has("anexos")).toBe(false);
    expect(fills).toEqual([]);
    // So a later fill answer may still fill the field under "ifEmpty".
    state.change("cep", "1");
    state.change("anexos", [], "system");
    fills[0]?.answer({ patch: { anexos: [{ id: "f9", name: "modelo.pdf" }] } });
    await settle();
    expect(values()["anexos"]).toEqual([{ id: "f9", name: "modelo.pdf" }]);
  });

  it("in a table cell changes the row without touching the table", () => {
    const { state, fills, values, set } = harness();
    set({ values: { itens: [{ rowId: "r1" }] } });
    state.changeCell(schema.fields[3] ?? expect.fail(), 0, "anexo", [{ id: "f1", name: "x" }], "system");
    expect(values()["itens"]).toEqual([{ rowId: "r1", anexo: [{ id: "f1", name: "x" }] }]);
    expect(state.touched.size).toBe(0);
    expect(fills).toEqual([]);
  });
});

describe("table rows", () => {
  const table = schema.fields[3] ?? expect.fail();

  it("adds rows up to maxRows and writes the totals as cells change", () => {
    const { state, values } = harness();
    state.seed();
    for (let count = 0; count < 4; count += 1) state.addRow(table);
    const rows = values()["itens"] as { rowId: string }[];
    expect(rows).toHaveLength(3);
    expect(new Set(rows.map((row) => row.rowId)).size).toBe(3);
    state.changeCell(table, 1, "valor", 12.5);
    state.changeCell(table, 2, "valor", 0.5);
    expect(values()["total"]).toBe(13);
    state.removeRow(table, 1);
    expect(values()["total"]).toBe(0.5);
    expect(state.touched.has("itens")).toBe(true);
  });
});

describe("fill runs", () => {
  it("use only the latest run's answer and abort the older one", async () => {
    const { state, fills, values } = harness();
    state.change("cep", "1");
    state.change("cep", "12");
    expect(fills[0]?.signal.aborted).toBe(true);
    fills[1]?.answer({ patch: { cidade: "Recife" } });
    fills[0]?.answer({ patch: { cidade: "Velha" } });
    await settle();
    expect(values()).toEqual({ cep: "12", cidade: "Recife" });
  });

  it("merge into the data as it is when the answer arrives", async () => {
    const { state, fills, values, set } = harness();
    state.change("cep", "1");
    set({ values: { ...values(), total: 3 } });
    fills[0]?.answer({ patch: { cidade: "Recife", cep: "999" } });
    await settle();
    expect(values()).toEqual({ cep: "1", total: 3, cidade: "Recife" });
  });

  it("show a failure in the banner, tell the host, and retry with the banner's field", async () => {
    const { state, fills, failures, values } = harness();
    state.change("cep", "1");
    fills[0]?.fail(
      new ApiError({ status: 502, code: "x", message: "Serviço fora.", retryable: false, rawPayload: null }),
    );
    await settle();
    expect(state.banner).toEqual({ message: "Serviço fora.", retryable: false, changedFieldId: "cep" });
    state.change("cidade", "x");
    expect(state.banner).toBeNull();
    fills[1]?.fail(new TypeError("Failed to fetch"));
    await settle();
    expect(failures).toEqual([
      { message: "Serviço fora.", retryable: false },
      { message: "Não foi possível executar o preenchimento automático.", retryable: true },
    ]);
    state.retryAutofill();
    expect(fills[2]?.request).toMatchObject({ changedFieldId: "cidade", data: values() });
  });

  it("report nothing for a run cancelled by leaving the form", async () => {
    const { state, fills, failures } = harness();
    state.change("cep", "1");
    state.dispose();
    expect(fills[0]?.signal.aborted).toBe(true);
    fills[0]?.fail(new DOMException("aborted", "AbortError"));
    await settle();
    expect(state.banner).toBeNull();
    expect(failures).toEqual([]);
  });

  it("leave alone a field the server said holds a value typed by hand, even once it is empty", async () => {
    const { state, fills, values, set } = harness();
    state.change("cep", "1");
    fills[0]?.answer({ patch: { cep: "1" }, skipped: [{ fieldId: "cidade", reason: "manual_value_kept" }] });
    await settle();
    set({ values: { ...values(), cidade: "" } });
    state.change("cep", "2");
    fills[1]?.answer({ patch: { cidade: "Recife" } });
    await settle();
    expect(values()["cidade"]).toBe("");
  });

  it("ignore a patch for a field hidden in the step", async () => {
    const { state, fills, values } = harness({
      stepRules: { cidade: normalizeFieldState({ visible: false }) },
    });
    state.change("cep", "1");
    fills[0]?.answer({ patch: { cidade: "Recife" } });
    await settle();
    expect(values()).toEqual({ cep: "1" });
  });
});

describe("the initial fill", () => {
  it("runs once per key on a copy of the data, and again once it can run after it could not", () => {
    const { state, fills, set } = harness({ values: { cep: "1" } });
    state.syncInitialFill();
    state.syncInitialFill();
    expect(fills.map((fill) => fill.request.changedFieldId)).toEqual([""]);
    expect(fills[0]?.request.data).toEqual({ cep: "1" });
    set({ readonly: true });
    state.syncInitialFill();
    set({ readonly: false });
    state.syncInitialFill();
    set({ stepId: "outra" });
    state.syncInitialFill();
    expect(fills.map((fill) => fill.request.stepId)).toEqual(["inicio", "inicio", "outra"]);
  });
});
