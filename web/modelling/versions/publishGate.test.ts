import { describe, expect, it } from "vitest";
import { ApiError } from "../../core";
import { normalizeFlowValidation } from "../model";
import {
  type GateValidation,
  canConfirmPublish,
  flowLinkLabel,
  isBlocked,
  publishFindings,
} from "./publishGate";

const finding = {
  elementId: "aprovar",
  code: "human_task_missing_assignee",
  message: "Sem responsável",
  fix: "Defina",
};

function refusal(init: {
  rawFields?: unknown[];
  fields?: Record<string, string>;
  payloadFields?: unknown;
}): ApiError {
  return new ApiError({
    status: 409,
    code: "publish_blocked",
    message: "Publicação bloqueada.",
    ...(init.rawFields === undefined ? {} : { rawFields: init.rawFields }),
    ...(init.fields === undefined ? {} : { fields: init.fields }),
    rawPayload: { error: { code: "publish_blocked", fields: init.payloadFields } },
  });
}

describe("publishFindings", () => {
  it.each([
    ["the error's list", refusal({ rawFields: [finding] })],
    ["a blocking list inside fields", refusal({ payloadFields: { blocking: [finding] } })],
    ["a fields list inside fields", refusal({ payloadFields: { fields: [finding] } })],
  ])("reads %s", (_case, error) => {
    expect(publishFindings(error)).toEqual([finding]);
  });

  it("gives a finding without message the default text", () => {
    expect(publishFindings(refusal({ rawFields: [{ code: "x" }] }))).toEqual([
      { elementId: "", code: "x", message: "Pendência que impede a publicação.", fix: "" },
    ]);
  });

  it.each([
    [
      "another code",
      new ApiError({ status: 409, code: "conflict", message: "m", rawFields: [finding], rawPayload: null }),
    ],
    [
      "another status",
      new ApiError({
        status: 422,
        code: "publish_blocked",
        message: "m",
        rawFields: [finding],
        rawPayload: null,
      }),
    ],
    ["a network failure", new TypeError("Failed to fetch")],
  ])("is null for %s", (_case, error) => {
    expect(publishFindings(error)).toBeNull();
  });

  it("is an empty list for a refusal without readable findings", () => {
    expect(publishFindings(refusal({ payloadFields: { other: 1 } }))).toEqual([]);
  });
});

describe("the publish gate", () => {
  const ready = (answer: unknown): GateValidation => ({
    status: "ready",
    result: normalizeFlowValidation(answer),
  });

  it.each<[string, GateValidation, boolean, boolean]>([
    ["a warning and no blocking issue", ready({ warnings: [{ message: "Atenção" }] }), false, true],
    ["a blocking issue", ready({ blocking: [{ message: "Falta" }] }), true, false],
    ["a validation still loading", { status: "loading" }, false, false],
    ["a failed validation", { status: "error", message: "x" }, false, false],
  ])("%s: blocked %s, confirmable %s", (_case, validation, blocked, confirmable) => {
    expect(isBlocked(validation, [])).toBe(blocked);
    expect(canConfirmPublish(validation, [])).toBe(confirmable);
  });

  it("a refusal blocks a clean verdict, with findings or without", () => {
    const clean = ready({});
    expect(canConfirmPublish(clean, [finding])).toBe(false);
    expect(isBlocked(clean, [], true)).toBe(true);
    expect(canConfirmPublish(clean, [], true)).toBe(false);
  });

  it.each([
    ["aprovar", "Abrir fluxo · aprovar"],
    ["", "Abrir fluxo · ver validação"],
  ])("the link of element %j reads %j", (elementId, label) => {
    expect(flowLinkLabel(elementId)).toBe(label);
  });
});
