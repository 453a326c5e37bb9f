// The form calls, with the request function replaced: what each call sends and how its answer is read.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiRequest, type ApiRequestOptions } from "../../core";
import {
  autofillSaveFailure,
  createVersion,
  listVersions,
  loadAutofill,
  loadForm,
  loadStepRules,
  loadVersion,
  runAutofill,
  saveAutofill,
  saveForm,
  saveStepRules,
  validateFormOnServer,
} from "../api";
import { normalizeFormDefinition } from "./form";

vi.mock("../../core/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../core/api")>()),
  apiRequest: vi.fn(),
}));

const request = vi.mocked(apiRequest);

function answerWith(body: unknown): void {
  request.mockResolvedValue(body);
}

function sent(): [string, ApiRequestOptions | undefined] {
  const call = request.mock.calls[0];
  if (call === undefined) {
    throw new Error("no call was made");
  }
  return [call[0], call[1]];
}

beforeEach(() => {
  request.mockReset();
});

describe("calls", () => {
  const signal = new AbortController().signal;
  it.each([
    ["load form", () => loadForm("v/1"), "/app-versions/v%2F1/form", {}],
    [
      "load form for display",
      () => loadForm("v1", { silentForbidden: true }),
      "/app-versions/v1/form",
      { silentForbidden: true },
    ],
    [
      "validate",
      () => validateFormOnServer("v1", { a: 1 }),
      "/app-versions/v1/form/validate",
      { method: "POST", body: { data: { a: 1 } } },
    ],
    [
      "load step states",
      () => loadStepRules("v1", "passo 2"),
      "/app-versions/v1/form/step-rules/passo%202",
      {},
    ],
    [
      "save step states",
      () =>
        saveStepRules("v1", "s", {
          a: { visible: false, editable: true, required: false, availableToRules: true },
        }),
      "/app-versions/v1/form/step-rules/s",
      {
        method: "PUT",
        body: { fields: { a: { visible: false, editable: true, required: false, availableToRules: true } } },
      },
    ],
    [
      "load fill rules",
      () => loadAutofill("v1", { silentForbidden: true }),
      "/app-versions/v1/form/autofill",
      { silentForbidden: true },
    ],
    [
      "save fill rules",
      () => saveAutofill("v1", []),
      "/app-versions/v1/form/autofill",
      { method: "PUT", body: { rules: [] } },
    ],
    [
      "run fill rules with defaults",
      () => runAutofill("v1", { data: { a: 1 } }),
      "/app-versions/v1/form/autofill",
      { method: "POST", body: { stepId: "", changedFieldId: "", data: { a: 1 } } },
    ],
    [
      "run fill rules with a signal",
      () => runAutofill("v1", { stepId: "s", changedFieldId: "a", data: {} }, signal),
      "/app-versions/v1/form/autofill",
      { method: "POST", body: { stepId: "s", changedFieldId: "a", data: {} }, signal },
    ],
    ["load version", () => loadVersion("v#1"), "/app-versions/v%231", {}],
    [
      "list versions",
      () => listVersions("app 1", 3),
      "/applications/app%201/versions",
      { query: { page: 3 } },
    ],
    [
      "create version",
      () => createVersion("a1", { changeDescription: " Nova ", basedOnVersionId: " " }),
      "/applications/a1/versions",
      { method: "POST", body: { changeDescription: "Nova" } },
    ],
  ])("%s", async (_name, call, path, options) => {
    answerWith(null);
    await call();
    expect(sent()).toStrictEqual([path, options]);
  });
});

describe("answers", () => {
  it("reads a loaded form with the call's version id", async () => {
    answerWith({ versionId: "outra", revision: 2, fields: [{ id: "a", type: "checkbox" }] });
    const form = await loadForm("v1");
    expect(form.versionId).toBe("v1");
    expect(form.revision).toBe(2);
    expect(form.fields[0]?.type).toBe("text");
  });

  it("saves the serialised form with its revision and reads the answer for the same version", async () => {
    const definition = normalizeFormDefinition(
      {
        revision: 3,
        fields: [
          { id: "b", order: 2, label: " B " },
          { id: "a", order: 1 },
        ],
      },
      "v9",
    );
    answerWith({ revision: 4, fields: [] });
    const saved = await saveForm(definition);
    expect(sent()).toStrictEqual([
      "/app-versions/v9/form",
      {
        method: "PUT",
        body: {
          revision: 3,
          fields: [
            { id: "a", type: "text", label: "", order: 1 },
            { id: "b", type: "text", label: "B", order: 2 },
          ],
          groups: [],
        },
      },
    ]);
    expect(saved).toStrictEqual({ versionId: "v9", revision: 4, fields: [], groups: [] });
  });

  it.each([
    ["validate", () => validateFormOnServer("v", {}), { valid: false, errors: [], totals: {} }],
    ["step states", () => loadStepRules("v", "s"), { stepId: "", fields: {} }],
    ["fill rules", () => loadAutofill("v"), { rules: [] }],
    ["a fill run", () => runAutofill("v", { data: {} }), { patch: {}, skipped: [] }],
    ["a version list", () => listVersions("a"), []],
  ])("reads an unusable answer for %s as the empty record", async (_name, call, expected) => {
    answerWith("lixo");
    await expect(call()).resolves.toStrictEqual(expected);
  });
});

describe("autofillSaveFailure", () => {
  const error = (code: string, message: string, path?: string[]) =>
    new ApiError({ status: 422, code, message, rawPayload: null, ...(path === undefined ? {} : { path }) });

  it.each([
    [
      "a cycle shows its path after the message",
      error("autofill_cycle", "Ciclo detectado.", ["a", "", "b", "a"]),
      { message: "Ciclo detectado. (a → b → a)", cyclePath: ["a", "b", "a"] },
    ],
    [
      "a cycle without a path",
      error("autofill_cycle", "Ciclo detectado.", []),
      { message: "Ciclo detectado.", cyclePath: [] },
    ],
    [
      "a path on another error is not a cycle",
      error("validation", "Regra inválida.", ["a"]),
      { message: "Regra inválida.", cyclePath: [] },
    ],
    [
      "an error without message",
      error("validation", ""),
      { message: "Não foi possível salvar as regras.", cyclePath: [] },
    ],
    [
      "a failure that is not the server's",
      new TypeError("Failed to fetch"),
      { message: "Não foi possível salvar as regras.", cyclePath: [] },
    ],
  ])("%s", (_name, failure, expected) => {
    expect(autofillSaveFailure(failure)).toStrictEqual(expected);
  });
});
