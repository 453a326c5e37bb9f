import { describe, expect, it } from "vitest";
import { type ApiError, errorFromResponse } from "../../core";
import {
  actionRuleSummary,
  actionWindowTitle,
  classifyTaskError,
  isActionBlocked,
  validateActionRules,
} from "./actions";
import { normalizeChecklist, normalizeTaskAction } from "./task";

/** The error the request function raises for this answer. */
function apiError(status: number, code: string, message: string, fields?: unknown): ApiError {
  return errorFromResponse(status, { error: { code, message, ...(fields === undefined ? {} : { fields }) } });
}

describe("validateActionRules", () => {
  const action = (rule: Record<string, unknown>) => normalizeTaskAction({ validations: { campo: rule } });

  it.each([
    { rule: { required: true }, value: undefined, code: "required", message: "Campo obrigatório." },
    { rule: { required: true }, value: "   ", code: "required", message: "Campo obrigatório." },
    { rule: { required: true }, value: { a: 1 }, code: "required", message: "Campo obrigatório." },
    { rule: { minLength: 5 }, value: "", code: null },
    // Code points, not UTF-16 units: four emoji are four characters.
    {
      rule: { minLength: 5 },
      value: "😀😀😀😀",
      code: "min_length",
      message: "Informe ao menos 5 caracteres.",
    },
    { rule: { minLength: 4 }, value: "😀😀😀😀", code: null },
    { rule: { maxLength: 2 }, value: 123, code: "max_length", message: "Informe no máximo 2 caracteres." },
    { rule: { regex: "([a-z" }, value: "abc", code: "regex", message: "Regra de validação inválida." },
    { rule: { regex: "^\\d+$" }, value: "12a", code: "regex", message: "Valor fora do formato esperado." },
    { rule: { regex: "^\\d+$" }, value: 42, code: null },
    { rule: { enum: ["true"] }, value: true, code: null },
    { rule: { enum: ["sim", "não"] }, value: "talvez", code: "enum", message: "Valor não aceito." },
    // The first failure stops: a short value outside the list reports only its length.
    {
      rule: { minLength: 3, enum: ["abcd"] },
      value: "ab",
      code: "min_length",
      message: "Informe ao menos 3 caracteres.",
    },
  ])("$rule with $value gives $code", ({ rule, value, code, message }) => {
    const data = value === undefined ? {} : { campo: value };
    const errors = validateActionRules(action(rule), data);
    expect(errors).toEqual(code === null ? [] : [{ fieldId: "campo", code, message }]);
  });

  it("summarises a rule for the action window", () => {
    const rule = normalizeTaskAction({
      validations: { c: { required: true, minLength: 2, maxLength: 9, regex: "x", enum: ["A", "B"] } },
    }).validations["c"];
    expect(rule && actionRuleSummary(rule)).toBe(
      "obrigatório · mínimo de 2 caracteres · máximo de 9 caracteres · formato definido pela etapa · valores aceitos: A, B",
    );
  });
});

describe("isActionBlocked", () => {
  const checklist = normalizeChecklist([
    { id: "a", required: false, checked: false },
    { id: "b", required: true, checked: true },
  ]);

  it.each([
    { requireChecklist: false, items: checklist, blocked: false },
    { requireChecklist: true, items: checklist, blocked: true },
    { requireChecklist: false, items: normalizeChecklist([{ required: true }]), blocked: true },
    { requireChecklist: true, items: [], blocked: false },
  ])("requireChecklist $requireChecklist → $blocked", ({ requireChecklist, items, blocked }) => {
    expect(isActionBlocked(normalizeTaskAction({ requireChecklist }), items)).toBe(blocked);
  });

  it("titles the window by label, else type", () => {
    expect(actionWindowTitle(normalizeTaskAction({ id: "x", label: "Aprovar" }))).toBe(
      "Confirmar ação: Aprovar",
    );
  });
});

describe("classifyTaskError", () => {
  it.each([
    {
      error: apiError(409, "task_already_completed", "", { completedByName: "Bia", result: "approved" }),
      kind: "completed",
      message: "Outra pessoa concluiu esta tarefa primeiro.",
    },
    { error: apiError(409, "task_already_completed", "Já foi."), kind: "completed", message: "Já foi." },
    {
      error: apiError(409, "checklist_pending", "Pendente", { c1: "Marque." }),
      kind: "checklist",
      message: "",
    },
    {
      error: apiError(403, "field_protected", "Protegido", { valor: "Campo protegido." }),
      kind: "field_protected",
      message: "",
    },
    { error: apiError(403, "forbidden", "Sem acesso."), kind: "forbidden", message: "Sem acesso." },
    { error: apiError(404, "not_found", "Sumiu."), kind: "not_found", message: "Sumiu." },
    {
      error: apiError(400, "justification_required", "Informe.", { justification: "Informe." }),
      kind: "validation",
      message: "",
    },
    {
      error: apiError(422, "validation", "Inválido.", [{ fieldId: "valor", message: "Maior que zero." }]),
      kind: "validation",
      message: "",
    },
    { error: apiError(409, "task_changed", "Mudou."), kind: "other", message: "Mudou." },
    {
      error: new TypeError("Failed to fetch"),
      kind: "other",
      message: "Não foi possível executar a tarefa.",
    },
  ])("$error.message → $kind", ({ error, kind, message }) => {
    const outcome = classifyTaskError(error);
    expect(outcome.kind).toBe(kind);
    expect(outcome.message).toBe(message);
  });

  it("carries the conflict, the item messages and the field errors", () => {
    expect(
      classifyTaskError(
        apiError(409, "task_already_completed", "", { completedByName: "Bia", completedAt: "x" }),
      ).conflict,
    ).toEqual({ completedBy: "", completedByName: "Bia", result: "", completedAt: "x" });
    expect(
      classifyTaskError(apiError(409, "checklist_pending", "P", { c1: "Marque." })).checklistErrors,
    ).toEqual({
      c1: "Marque.",
    });
    expect(
      classifyTaskError(apiError(422, "validation", "I", [{ fieldId: "valor", message: "Maior que zero." }]))
        .fieldErrors,
    ).toEqual([{ fieldId: "valor", code: "validation", message: "Maior que zero." }]);
  });

  it("puts the message in the banner when a field refusal names no field", () => {
    expect(classifyTaskError(apiError(400, "bad", "Confira os dados.")).message).toBe("Confira os dados.");
    expect(classifyTaskError(apiError(409, "checklist_pending", "Checklist pendente.")).message).toBe(
      "Checklist pendente.",
    );
  });
});
