import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ApiRequestOptions } from "../../core";
import { normalizeFlowDefinition } from "../model";
import { FlowStore } from "../store";
import { agentDetail, errorPathChoices } from "./agent";
import { AgentSection } from "./agent.svelte";

interface Call {
  path: string;
  options: ApiRequestOptions;
  resolve: (value: unknown) => void;
}

function harness(config: Record<string, unknown>) {
  const store = new FlowStore();
  store.load(
    normalizeFlowDefinition({
      revision: 1,
      elements: [
        { id: "classificar", type: "agent", name: "Classificar", position: { x: 0, y: 0 }, config },
        { id: "revisar", type: "humanTask", name: "Revisar à mão", position: { x: 200, y: 0 } },
        { id: "fim", type: "endEvent", name: "", position: { x: 400, y: 0 } },
      ],
      connections: [
        { id: "c1", sourceId: "classificar", targetId: "revisar" },
        { id: "c2", sourceId: "classificar", targetId: "fim" },
      ],
    }),
  );
  const calls: Call[] = [];
  const request = vi.fn(
    (path: string, options: ApiRequestOptions) =>
      new Promise<unknown>((resolve) => {
        calls.push({ path, options, resolve });
      }),
  );
  const answer = async (path: string, value: unknown) => {
    const call = calls.find((entry) => entry.path === path);
    if (call === undefined) throw new Error(`no call to ${path}`);
    calls.splice(calls.indexOf(call), 1);
    call.resolve(value);
    await vi.runAllTimersAsync();
  };
  const section = new AgentSection(store, "classificar", { request, fields: () => [] });
  const stored = () => store.elementById("classificar")?.config ?? {};
  return { store, section, calls, request, answer, stored };
}

const agentA = {
  id: "ag-a",
  name: "Triagem",
  inputs: [{ name: "pedido", type: "json", from: "" }],
  outputSchema: { type: "object", properties: { categoria: { type: "string" } } },
};

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("AgentSection", () => {
  it("another agent clears both mappings in one undo step", () => {
    const config = {
      agentId: "ag-a",
      inputMapping: { pedido: "pedido" },
      outputMapping: { categoria: "categoria" },
      errorConnectionId: "c1",
    };
    const { store, section, stored } = harness(config);
    const depth = store.undoDepth;
    expect(section.choose("ag-b")).toBe(true);
    expect(stored()).toStrictEqual({ agentId: "ag-b", errorConnectionId: "c1" });
    expect(store.undoDepth).toBe(depth + 1);
    expect(section.choose("ag-b")).toBe(false);
  });

  it("shows the detail of the agent chosen last, whatever order the answers come in", async () => {
    const { section, answer } = harness({});
    section.choose("ag-a");
    section.choose("ag-b");
    await answer("/agents/ag-b", { id: "ag-b", name: "Resumo", inputs: [] });
    await answer("/agents/ag-a", agentA);
    expect(section.detail?.name).toBe("Resumo");
    expect(section.choices.map((choice) => choice.name)).toEqual(["Sem agente", "Resumo"]);
  });

  it("searches agents once typing has paused for 180 ms", async () => {
    const { section, calls } = harness({});
    section.search("tri");
    await vi.advanceTimersByTimeAsync(179);
    expect(calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map((call) => [call.path, call.options.query])).toEqual([["/agents/options", { q: "tri" }]]);
  });

  it("writes inputs by name, dropping blanks, and gives each field one output", async () => {
    const { section, answer, stored } = harness({ agentId: "ag-a" });
    void section.syncDetail();
    await answer("/agents/ag-a", agentA);
    expect(section.detail?.inputs).toEqual([{ name: "pedido", type: "json", from: "request" }]);
    section.typeInput("pedido", "pedido_json");
    section.chooseDestination("categoria", "tipo");
    section.chooseDestination("resumo", "tipo");
    expect(stored()).toMatchObject({
      inputMapping: { pedido: "pedido_json" },
      outputMapping: { tipo: "resumo" },
    });
    section.typeInput("pedido", "  ");
    expect(Object.hasOwn(stored(), "inputMapping")).toBe(false);
  });

  it("offers the outgoing connections as the error path and drops the legacy key when writing", () => {
    const { section, stored } = harness({ errorPath: "c2" });
    expect(section.errorPathChoices).toEqual([
      { id: "", name: "Sem caminho de erro" },
      { id: "c1", name: "→ Revisar à mão (c1)" },
      { id: "c2", name: "→ fim (c2)" },
    ]);
    expect(section.agent.errorConnectionId).toBe("c2");
    section.chooseErrorPath("c1");
    expect(stored()).toStrictEqual({ errorConnectionId: "c1" });
  });
});

describe("agent detail", () => {
  it("maps the named inputs and the schema's properties, a type outside the list as text", () => {
    const detail = agentDetail({
      id: "ag-x",
      name: "Resumo",
      inputs: [
        { name: "texto", type: "text", from: "" },
        { name: " ", type: "text" },
      ],
      outputSchema: {
        properties: { nota: { type: "date" }, valor: { type: "integer" } },
        required: ["valor", 3],
      },
    });
    expect(detail.inputs).toEqual([{ name: "texto", type: "text", from: "request" }]);
    expect(detail.outputs).toEqual([
      { id: "campo_0", name: "nota", type: "string", required: false },
      { id: "campo_1", name: "valor", type: "integer", required: true },
    ]);
  });
});

describe("error path choices", () => {
  it("keeps a stored error connection that is no longer an outgoing one", () => {
    expect(errorPathChoices([], () => undefined, "c9").at(-1)).toEqual({ id: "c9", name: "c9" });
  });
});
