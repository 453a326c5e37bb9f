import { describe, expect, it } from "vitest";
import { ApiError } from "../../core";
import { normalizeFlowValidation, type FlowValidationResult } from "../model";
import { VALIDATION_FAILED, ValidationStore } from "./validation.svelte";

interface Call {
  versionId: string;
  signal: AbortSignal;
  resolve(result: FlowValidationResult): void;
  reject(error: unknown): void;
}

function harness() {
  const calls: Call[] = [];
  const store = new ValidationStore(
    (versionId, signal) =>
      new Promise<FlowValidationResult>((resolve, reject) => {
        calls.push({ versionId, signal, resolve, reject });
      }),
  );
  return { store, calls };
}

const result = normalizeFlowValidation({
  blocking: [{ elementId: "a", code: "no_exit", message: "Sem saída" }],
  warnings: [
    { elementId: "a", code: "deadline_missing", message: "Sem prazo" },
    { elementId: "b", message: "Nome curto" },
  ],
});

describe("ValidationStore", () => {
  it("starts idle and stores a result", async () => {
    const { store, calls } = harness();
    expect([store.status, store.issues, store.hasBlocking]).toEqual(["idle", [], false]);
    const load = store.load("v1");
    expect(store.status).toBe("loading");
    calls[0]?.resolve(result);
    await load;
    expect([store.status, store.blockingCount, store.warningCount, store.hasBlocking]).toEqual([
      "ready",
      1,
      2,
      true,
    ]);
    expect(store.issuesFor("a").map((issue) => issue.code)).toEqual(["no_exit", "deadline_missing"]);
    expect([store.markerFor("a"), store.markerFor("b"), store.markerFor("c")]).toEqual([
      "blocking",
      "warning",
      null,
    ]);
  });

  it("keeps only the latest load and cancels the earlier one", async () => {
    const { store, calls } = harness();
    const first = store.load("v1");
    const second = store.load("v1");
    expect(calls[0]?.signal.aborted).toBe(true);
    calls[1]?.resolve(normalizeFlowValidation({}));
    calls[0]?.resolve(result);
    await Promise.all([first, second]);
    expect(store.issues).toEqual([]);
    expect(store.status).toBe("ready");
  });

  it.each([
    [
      "a 403",
      new ApiError({ status: 403, code: "forbidden", message: "Sem acesso", rawPayload: null }),
      true,
      "Sem acesso",
    ],
    [
      "another server error",
      new ApiError({ status: 500, code: "x", message: "", rawPayload: null }),
      false,
      VALIDATION_FAILED,
    ],
    ["a network failure", new TypeError("Failed to fetch"), false, VALIDATION_FAILED],
  ])("reports %s", async (_case, error, forbidden, message) => {
    const { store, calls } = harness();
    const load = store.load("v1");
    calls[0]?.reject(error);
    await load;
    expect([store.status, store.forbidden, store.error, store.result]).toEqual([
      "error",
      forbidden,
      message,
      null,
    ]);
  });

  it("ignores a failure that arrives after a reset", async () => {
    const { store, calls } = harness();
    const load = store.load("v1");
    store.reset();
    calls[0]?.reject(new DOMException("aborted", "AbortError"));
    await load;
    expect([store.status, store.error]).toEqual(["idle", ""]);
  });
});
