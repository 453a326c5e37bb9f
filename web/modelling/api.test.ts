// The flow calls, with the request function replaced: what each call sends and how its answer is read.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { apiRequest, type ApiRequestOptions } from "../core";
import { loadElementTypes, loadFlow, loadFlowValidation, saveFlow, validateExpression } from "./api";

vi.mock("../core/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../core/api")>()),
  apiRequest: vi.fn(),
}));

const request = vi.mocked(apiRequest);

function sent(): [string, ApiRequestOptions | undefined] {
  const call = request.mock.calls[0];
  if (call === undefined) {
    throw new Error("no call was made");
  }
  return [call[0], call[1]];
}

beforeEach(() => {
  request.mockReset();
  request.mockResolvedValue(null);
});

describe("calls", () => {
  const signal = new AbortController().signal;
  const payload = { revision: 2, elements: [], connections: [] };
  it.each([
    ["load flow", () => loadFlow("v/1"), "/app-versions/v%2F1/flow", {}],
    [
      "load flow for display",
      () => loadFlow("v1", { silentForbidden: true, signal }),
      "/app-versions/v1/flow",
      { silentForbidden: true, signal },
    ],
    ["save flow", () => saveFlow("v1", payload), "/app-versions/v1/flow", { method: "PUT", body: payload }],
    [
      "load catalogue",
      () => loadElementTypes({ silentForbidden: true }),
      "/flow/element-types",
      { silentForbidden: true },
    ],
    [
      "load validation",
      () => loadFlowValidation("v 1", signal),
      "/app-versions/v%201/validation",
      { silentForbidden: true, signal },
    ],
    [
      "check an expression",
      () => validateExpression("v1", { var: "a" }, signal),
      "/expressions/validate",
      { method: "POST", body: { versionId: "v1", expression: { var: "a" } }, signal },
    ],
  ])("%s", async (_case, call, path, options) => {
    await call();
    expect(sent()).toEqual([path, options]);
  });
});

describe("answers", () => {
  it("reads the flow through its normaliser", async () => {
    request.mockResolvedValue({ revision: "7", elements: [{ id: "a" }], connections: "none" });
    await expect(loadFlow("v1")).resolves.toEqual({
      revision: 0,
      elements: [{ id: "a", type: "", name: "", position: { x: 0, y: 0 }, size: { w: 120, h: 80 } }],
      connections: [],
    });
  });

  it("reads the saved flow with its new revision", async () => {
    request.mockResolvedValue({ revision: 8, elements: [], connections: [], updatedAt: "agora" });
    await expect(saveFlow("v1", { revision: 7, elements: [], connections: [] })).resolves.toMatchObject({
      revision: 8,
      updatedAt: "agora",
    });
  });

  it.each([
    ["catalogue", () => loadElementTypes(), { types: [] }, []],
    [
      "validation",
      () => loadFlowValidation("v1"),
      "x",
      { issues: [], blockingCount: 0, warningCount: 0, valid: true },
    ],
  ])("normalises a malformed %s answer", async (_case, call, answer, expected) => {
    request.mockResolvedValue(answer);
    await expect(call()).resolves.toEqual(expected);
  });

  it("reads an expression check", async () => {
    request.mockResolvedValue({
      valid: false,
      error: { message: "Operador desconhecido" },
      referencedFields: ["a"],
    });
    await expect(validateExpression("v1", {})).resolves.toEqual({
      valid: false,
      error: { position: "$", message: "Operador desconhecido" },
      referencedFields: ["a"],
    });
  });

  it("passes failures on unchanged", async () => {
    const failure = new Error("conflict");
    request.mockRejectedValue(failure);
    await expect(saveFlow("v1", { revision: 1, elements: [], connections: [] })).rejects.toBe(failure);
  });
});
