import { describe, expect, it, vi } from "vitest";
import { errorFromResponse } from "../core";
import type { DeadlineChangeBody } from "./api";
import { normalizeDeadlineChangeResult } from "./api";
import {
  CHANGE_FAILED,
  DUE_AT_MISSING,
  DUE_AT_NOT_IN_ZONE,
  DUE_AT_PAST,
  DeadlineWindow,
  FIELDS_TO_CHECK,
  JUSTIFICATION_REQUIRED,
  RECALCULATE_FAILED,
} from "./deadline.svelte";

const NOW = Date.parse("2027-01-04T12:00:00Z");

function windowFor(kind: "change" | "recalculate", answers: (Error | undefined)[] = []) {
  const sent: { body: DeadlineChangeBody | string; key: string }[] = [];
  let keys = 0;
  const answer = () => {
    const next = answers.shift();
    return next === undefined
      ? Promise.resolve({ dueAt: "2027-01-10T12:00:00Z", version: 3 })
      : Promise.reject(next);
  };
  const toast = vi.fn();
  const window = new DeadlineWindow(kind, { id: "t1", dueAt: "2027-01-05T12:00:00Z" }, "America/Sao_Paulo", {
    changeDeadline: (_id, body, key) => {
      sent.push({ body, key });
      return answer();
    },
    recalculateDeadline: (_id, justification, key) => {
      sent.push({ body: justification, key });
      return answer();
    },
    version: () => 2,
    reload: () => Promise.resolve(),
    toast,
    now: () => NOW,
    newKey: () => `k${String(++keys)}`,
  });
  return { window, sent, toast };
}

describe("the deadline dialog's checks", () => {
  it.each([
    { dueText: "", justification: "ok", errors: { dueAt: DUE_AT_MISSING } },
    {
      dueText: "2018-11-04T00:30",
      justification: "ok",
      errors: { dueAt: DUE_AT_NOT_IN_ZONE.replace("{zone}", "America/Sao_Paulo") },
    },
    { dueText: "2027-01-04T09:00", justification: "ok", errors: { dueAt: DUE_AT_PAST } },
    { dueText: "2027-01-04T09:01", justification: "   ", errors: { justification: JUSTIFICATION_REQUIRED } },
  ])("$dueText / '$justification' sends nothing", async ({ dueText, justification, errors }) => {
    const { window, sent } = windowFor("change");
    window.dueText = dueText;
    window.justification = justification;
    expect(await window.submit()).toBe(false);
    expect(window.fieldErrors).toEqual(errors);
    expect(window.error).toBe(FIELDS_TO_CHECK);
    expect(sent).toEqual([]);
  });

  it("clears a field's message when it is edited, and the top line with the last one", async () => {
    const { window } = windowFor("change");
    window.dueText = "";
    await window.submit();
    expect(window.fieldErrors).toEqual({ dueAt: DUE_AT_MISSING, justification: JUSTIFICATION_REQUIRED });
    window.edit("justification", "Motivo");
    expect(window.fieldErrors).toEqual({ dueAt: DUE_AT_MISSING });
    expect(window.error).toBe(FIELDS_TO_CHECK);
    window.edit("dueText", "2027-01-06T10:00");
    expect(window).toMatchObject({ fieldErrors: {}, error: null, dueText: "2027-01-06T10:00" });
  });

  it("starts from the current due date on the zone's wall clock, and sends its instant", async () => {
    const { window, sent, toast } = windowFor("change");
    expect(window.dueText).toBe("2027-01-05T09:00");
    window.justification = "Mantido";
    window.dueText = "2027-01-04T09:01";
    expect(await window.submit()).toBe(true);
    expect(sent).toEqual([
      { body: { dueAt: "2027-01-04T12:01:00Z", justification: "Mantido", version: 2 }, key: "k1" },
    ]);
    expect(toast).toHaveBeenCalledWith("Prazo alterado");
    expect(await window.submit()).toBe(false);
    expect(sent).toHaveLength(1);
  });
});

describe("the deadline dialog's failures", () => {
  const fieldsError = errorFromResponse(400, {
    error: {
      code: "validation",
      message: "Dados inválidos.",
      fields: { dueAt: "O prazo deve estar no futuro.", justification: "Informe a justificativa." },
    },
  });

  it.each([
    {
      name: "field errors",
      error: fieldsError,
      fieldErrors: { dueAt: "O prazo deve estar no futuro.", justification: "Informe a justificativa." },
      message: FIELDS_TO_CHECK,
    },
    {
      name: "a closed task",
      error: errorFromResponse(409, {
        error: { code: "task_closed", message: "A tarefa já foi encerrada." },
      }),
      fieldErrors: {},
      message: "A tarefa já foi encerrada.",
    },
    {
      name: "a refusal",
      error: errorFromResponse(403, { error: { code: "forbidden", message: "Sem permissão." } }),
      fieldErrors: {},
      message: "Sem permissão.",
    },
    {
      name: "a network failure",
      error: new TypeError("Failed to fetch"),
      fieldErrors: {},
      message: CHANGE_FAILED,
    },
  ])("shows $name and keeps the key for the same body", async ({ error, fieldErrors, message }) => {
    const { window, sent } = windowFor("change", [error]);
    window.justification = "Motivo";
    await window.submit();
    expect(window.fieldErrors).toEqual(fieldErrors);
    expect(window.error).toBe(message);
    expect(window.stale).toBe(false);
    await window.submit();
    expect(sent.map((entry) => entry.key)).toEqual(["k1", "k1"]);
  });

  it("takes a new key when the body changed after a failure", async () => {
    const { window, sent } = windowFor("recalculate", [new TypeError("Failed to fetch")]);
    window.justification = "Agenda";
    await window.submit();
    expect(window.error).toBe(RECALCULATE_FAILED);
    window.justification = "Agenda nova";
    await window.submit();
    expect(sent).toEqual([
      { body: "Agenda", key: "k1" },
      { body: "Agenda nova", key: "k2" },
    ]);
  });

  it("offers a reload only when the task changed", async () => {
    const { window } = windowFor("change", [
      errorFromResponse(409, { error: { code: "task_changed", message: "Versão antiga." } }),
    ]);
    window.justification = "Motivo";
    await window.submit();
    expect(window.stale).toBe(true);
    await window.reload();
    expect(window).toMatchObject({ stale: false, error: null, justification: "Motivo" });
  });
});

describe("the change's answer", () => {
  it.each([
    [
      { dueAt: "2027-01-10T12:00:00Z", version: 3.7 },
      { dueAt: "2027-01-10T12:00:00Z", version: 3 },
    ],
    [
      { dueAt: "", version: -1 },
      { dueAt: null, version: 0 },
    ],
    [null, { dueAt: null, version: 0 }],
  ])("%j reads as %j", (answer, read) => {
    expect(normalizeDeadlineChangeResult(answer)).toEqual(read);
  });
});
