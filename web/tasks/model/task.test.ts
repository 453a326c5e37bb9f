import { describe, expect, it } from "vitest";
import {
  isReadOnlyStatus,
  normalizeChecklist,
  normalizeTaskAction,
  normalizeTaskConflict,
  normalizeTaskDecision,
  normalizeTaskDetail,
  normalizeTaskSummary,
  taskStatusLabel,
  taskStatusTone,
} from "./task";

describe("normalizeTaskSummary", () => {
  it("reads the request, the step and the revision", () => {
    expect(
      normalizeTaskSummary({
        id: 7,
        request: { id: "r1", number: "REE-0003" },
        app: { id: "a1", name: "Reembolso" },
        stepName: "Aprovar",
        dueAt: "2027-01-05T12:00:00Z",
        deadlineStatus: "near",
        assignee: { id: "u1", name: "Ana" },
        shared: "true",
        version: 3.8,
      }),
    ).toEqual({
      id: "7",
      requestId: "r1",
      requestNumber: "REE-0003",
      app: { id: "a1", name: "Reembolso" },
      step: { id: "", name: "Aprovar" },
      dueAt: "2027-01-05T12:00:00Z",
      status: "pending",
      deadlineStatus: "near",
      assignee: { id: "u1", name: "Ana" },
      shared: false,
      version: 3,
    });
  });

  it.each([0, -2, Number.NaN, "4", null])("reads version %j as 0", (version) => {
    expect(normalizeTaskSummary({ version }).version).toBe(0);
  });
});

describe("normalizeTaskAction", () => {
  it("fills the defaults from the position", () => {
    expect(normalizeTaskAction({}, 1)).toMatchObject({
      id: "action-2",
      type: "complete",
      label: "Ação 2",
      requireSignature: false,
      result: null,
      validations: {},
    });
    expect(normalizeTaskAction({ id: "aprovar", requireSignature: true, result: { ok: 1 } }).label).toBe(
      "aprovar",
    );
  });

  it("reads field rules given as an object or as a list, dropping blank ids", () => {
    const fromList = normalizeTaskAction({
      validations: [
        { field: "motivo", required: true, minLength: 3.7 },
        { id: "codigo", regex: "^A", enum: ["A1", "", 3, "A2"] },
        { field: "  ", required: true },
      ],
    }).validations;
    expect(fromList).toEqual({
      motivo: { required: true, minLength: 3 },
      codigo: { required: false, regex: "^A", enum: ["A1", "A2"] },
    });
    expect(normalizeTaskAction({ validations: { motivo: { maxLength: "9" } } }).validations).toEqual({
      motivo: { required: false },
    });
  });
});

describe("normalizeChecklist", () => {
  it("sorts by order, keeping ties and numbering missing orders by position", () => {
    const items = normalizeChecklist([
      { id: "c", text: "C", order: 2 },
      { text: "sem id" },
      { id: "a", text: "A", order: 1.9 },
    ]);
    expect(items.map((item) => [item.id, item.order])).toEqual([
      ["a", 1],
      ["c", 2],
      ["item-2", 2],
    ]);
  });
});

describe("decision and conflict", () => {
  it("is none when nothing says who or when", () => {
    expect(normalizeTaskDecision({ label: "Aprovar", result: "ok" })).toBeNull();
    expect(normalizeTaskDecision({ actionId: "aprovar" })).toMatchObject({
      actionId: "aprovar",
      result: null,
    });
    expect(normalizeTaskConflict({})).toBeNull();
    expect(normalizeTaskConflict({ completedByName: "Bia", result: { aprovado: true } })).toEqual({
      completedBy: "",
      completedByName: "Bia",
      result: '{"aprovado":true}',
      completedAt: "",
    });
  });
});

describe("normalizeTaskDetail", () => {
  it("reads the step states from rules.fields or from rules itself", () => {
    const hidden = { visible: false };
    expect(normalizeTaskDetail({ form: { rules: { fields: { a: hidden } } } }).form.rules["a"]?.visible).toBe(
      false,
    );
    expect(normalizeTaskDetail({ form: { rules: { a: hidden } } }).form.rules["a"]?.visible).toBe(false);
    expect(normalizeTaskDetail({ form: { rules: { fields: {}, a: hidden } } }).form.rules["a"]?.visible).toBe(
      false,
    );
    expect(normalizeTaskDetail({}).form.rules).toEqual({});
  });

  it("takes the deadline records from the task and keeps only known classification codes", () => {
    const detail = normalizeTaskDetail({
      task: { id: "t1", deadlineHistory: [{ newDueAt: "2027-01-09T00:00:00Z", by: "u1" }] },
      form: { data: { valor: 10 } },
      classificationReview: { code: "classification_other" },
    });
    expect(detail.deadlineHistory).toHaveLength(1);
    expect(detail.form.data).toEqual({ valor: 10 });
    expect(detail.classificationReview).toBeNull();
    expect(
      normalizeTaskDetail({ classificationReview: { code: "classification_ambiguous" } })
        .classificationReview,
    ).toEqual({ code: "classification_ambiguous" });
  });
});

describe("task status", () => {
  it.each([
    ["pending", "Pendente", "neutral", false],
    ["", "Pendente", "neutral", false],
    ["in_progress", "Em andamento", "neutral", false],
    ["waiting_return", "Aguardando retorno", "warn", true],
    ["done", "Concluída", "ontime", true],
    ["finished", "finished", "ontime", true],
    ["canceled", "Cancelada", "late", true],
    ["failed", "Com falha", "late", true],
    ["COMPLETED", "COMPLETED", "neutral", true],
    ["on_hold_now", "on hold now", "neutral", false],
  ])("%j reads %j in %s, read-only %s", (status, label, tone, readOnly) => {
    expect(taskStatusLabel(status)).toBe(label);
    expect(taskStatusTone(status)).toBe(tone);
    expect(isReadOnlyStatus(status)).toBe(readOnly);
  });
});
