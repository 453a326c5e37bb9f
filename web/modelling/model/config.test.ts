import { describe, expect, it } from "vitest";
import {
  agentOutputPatch,
  agentPatch,
  connectorPatch,
  expressionModePatch,
  genericMappingPatch,
  normalizeChecklist,
  normalizeTaskAction,
  operationPatch,
  readAgentTask,
  readBusinessRule,
  readCallActivity,
  readEndScope,
  readGenericMapping,
  readHumanTask,
  readMessageEvent,
  readServiceTask,
  readStepFailure,
  readTimerEvent,
  ruleListModePatch,
  scriptTimeoutPatch,
  serializeTaskAction,
  subprocessOutcomePatch,
  targetApplicationPatch,
  timerPatch,
  writeMappingRows,
} from "./config";

describe("step failure handling", () => {
  it.each([
    [{}, { onError: "fail", maxAttempts: 3, failRequest: true }],
    [
      { onError: "retry", maxAttempts: 50 },
      { onError: "retry", maxAttempts: 20, failRequest: true },
    ],
    [
      { onError: "explode", maxAttempts: 0 },
      { onError: "fail", maxAttempts: 3, failRequest: true },
    ],
    [
      { maxAttempts: 4.8, failRequest: "false" },
      { onError: "fail", maxAttempts: 4, failRequest: true },
    ],
    [
      { maxAttempts: "5", failRequest: false },
      { onError: "fail", maxAttempts: 3, failRequest: false },
    ],
    [
      { onError: "error_path", errorPath: "c9", reusableTaskId: "r1" },
      {
        onError: "error_path",
        maxAttempts: 3,
        failRequest: true,
        errorConnectionId: "c9",
        reusableTaskId: "r1",
      },
    ],
    [
      { errorConnectionId: "c1", errorPath: "c9" },
      { onError: "fail", maxAttempts: 3, failRequest: true, errorConnectionId: "c1" },
    ],
  ])("reads %j", (config, expected) => {
    expect(readStepFailure(config)).toEqual(expected);
  });
});

describe("human task", () => {
  it.each([
    [{}, "user", "shared"],
    [{ assigneeType: "expression", assignmentMode: "individual" }, "rule", "individual"],
    [{ assigneeType: "group", assignmentMode: "Individual" }, "user", "shared"],
  ])("reads assignment of %j", (config, assigneeType, assignmentMode) => {
    expect(readHumanTask(config)).toMatchObject({ assigneeType, assignmentMode, actions: [], checklist: [] });
  });

  it.each([
    [
      "the stored rule first",
      { assigneeType: "rule", assigneeRule: { var: "a" }, assignee: '{"var":"b"}' },
      { var: "a" },
    ],
    ["the assignee text as JSON", { assigneeType: "rule", assignee: '{"var":"b"}' }, { var: "b" }],
    ["nothing from text that is not JSON", { assigneeType: "rule", assignee: "{oops" }, undefined],
    ["nothing for another type", { assigneeType: "user", assigneeRule: { var: "a" } }, undefined],
  ])("takes %s as the assignee rule", (_case, config, rule) => {
    expect(readHumanTask(config).assigneeRule).toEqual(rule);
  });

  it.each([
    [{}, 0, { id: "action_1", type: "complete", label: "Concluir" }],
    [{ type: "aprovar" }, 1, { id: "action_2", type: "complete", label: "Concluir" }],
    [{ type: "reject", label: "" }, 0, { type: "reject", label: "Rejeitar" }],
    [{ id: "a", type: "return", label: "Voltar" }, 0, { id: "a", type: "return", label: "Voltar" }],
    [
      { requireJustification: "true", requireChecklist: 1 },
      0,
      { requireJustification: false, requireChecklist: false },
    ],
    [{ returnTargetElementId: "t1" }, 0, { returnToElementId: "t1" }],
    [{ returnToElementId: "t2", returnTargetElementId: "t1" }, 0, { returnToElementId: "t2" }],
  ])("reads the action %j at %d", (value, position, expected) => {
    expect(normalizeTaskAction(value, position)).toMatchObject(expected);
  });

  it("reads validations from a map or from a list naming the field", () => {
    const fromMap = normalizeTaskAction({
      validations: {
        nome: { required: true, minLength: "3", maxLength: 10.9 },
        " ": { required: true },
        x: 5,
      },
    });
    expect(fromMap.validations).toEqual({ nome: { required: true, maxLength: 10 } });
    const fromList = normalizeTaskAction({
      validations: [
        { fieldId: " ", field: "cpf", id: "ignored", regex: "  ^\\d+$ ", enum: [" a ", "", 3, "b"] },
        { id: "email", minLength: 0.5, maxLength: null },
        { regex: "x" },
        "junk",
      ],
    });
    expect(fromList.validations).toEqual({
      cpf: { required: false, regex: "^\\d+$", enum: ["a", "b"] },
      email: { required: false },
    });
  });

  it("writes an action with only the optional members that say something", () => {
    const action = normalizeTaskAction({
      id: "a1",
      type: "approve",
      returnTargetElementId: "t1",
      result: "  ",
      validations: { email: { required: false } },
    });
    expect(serializeTaskAction(action)).toEqual({
      id: "a1",
      type: "approve",
      label: "Aprovar",
      requireJustification: false,
      requireChecklist: false,
    });
    const giveBack = normalizeTaskAction({
      type: "return",
      returnToElementId: " t1 ",
      result: " devolvido ",
      validations: { email: { required: true } },
    });
    expect(serializeTaskAction(giveBack)).toMatchObject({
      returnToElementId: "t1",
      result: "devolvido",
      validations: { email: { required: true } },
    });
  });

  it("reads checklist items sorted by order, with legacy texts and fallbacks", () => {
    expect(
      normalizeChecklist([
        { id: "b", text: "  ", instruction: " Conferir CPF ", order: 5, required: true },
        { text: "Assinar", instructions: "  no rodapé  ", order: -1 },
        null,
        { id: "a", text: "Primeiro", order: 0.4 },
      ]),
    ).toEqual([
      { id: "a", text: "Primeiro", instructions: "", order: 0, required: false },
      { id: "chk_2", text: "Assinar", instructions: "no rodapé", order: 2, required: false },
      { id: "chk_3", text: "", instructions: "", order: 3, required: false },
      { id: "b", text: "Conferir CPF", instructions: "", order: 5, required: true },
    ]);
  });
});

describe("generic mapping", () => {
  it("reads objects and lists of pairs, showing non-texts as JSON", () => {
    expect(
      readGenericMapping({
        inputMapping: { valor: "campo_1", regra: { var: "x" } },
        outputMapping: [{ to: "destino", from: "decision" }, "junk"],
        resultField: "  resultado ",
      }),
    ).toEqual({
      inputMapping: [
        { key: "valor", source: "campo_1" },
        { key: "regra", source: '{"var":"x"}' },
      ],
      outputMapping: [{ key: "destino", source: "decision" }],
      resultField: "resultado",
    });
  });

  it.each([
    [[{ key: "a", source: "campo" }], { a: "campo" }],
    [[{ key: "a", source: ' {"var": "x"} ' }], { a: { var: "x" } }],
    [[{ key: "a", source: "[1, 2]" }], { a: [1, 2] }],
    [[{ key: "a", source: "{not json" }], { a: "{not json" }],
    [[{ key: "  ", source: "x" }], undefined],
    [[], undefined],
  ])("writes %j as %j", (rows, stored) => {
    expect(writeMappingRows(rows)).toEqual(stored);
  });

  it("removes a blank result field", () => {
    expect(genericMappingPatch({ resultField: "  " })).toEqual({ resultField: undefined });
    expect(genericMappingPatch({ inputMapping: [] })).toEqual({ inputMapping: undefined });
  });
});

describe("service task", () => {
  it("reads its mappings, dropping sources of the wrong shape", () => {
    expect(
      readServiceTask({
        connectorId: "k1",
        inputMapping: { a: "campo", b: { var: "x" }, c: {}, d: 4 },
        outputMapping: { destino: "saida", outro: 1 },
        timeoutMs: 1500.7,
      }),
    ).toEqual({
      connectorId: "k1",
      inputMapping: { a: "campo", b: { var: "x" } },
      outputMapping: { destino: "saida" },
      timeoutMs: 1500,
    });
    expect(readServiceTask({ timeoutMs: 0 }).timeoutMs).toBeUndefined();
  });

  it("clears the operation and the mappings when the connector changes, and nothing when it stays", () => {
    const config = { connectorId: "k1", operationId: "o1", inputMapping: { a: "b" }, resultField: "r" };
    expect(connectorPatch(config, "k2")).toEqual({
      connectorId: "k2",
      operationId: undefined,
      inputMapping: undefined,
      outputMapping: undefined,
      resultField: undefined,
    });
    expect(connectorPatch(config, "k1")).toEqual({});
    expect(operationPatch(config, "o2")).toEqual({
      operationId: "o2",
      inputMapping: undefined,
      outputMapping: undefined,
      resultField: undefined,
    });
  });
});

describe("business rule task", () => {
  it("reads the mode from whether rules is a list, and outputs in either shape", () => {
    expect(readBusinessRule({ expression: { "==": [1, 1] } })).toEqual({
      mode: "expression",
      expression: { "==": [1, 1] },
      rules: [],
      hitPolicy: "first",
    });
    expect(
      readBusinessRule({
        hitPolicy: "collect",
        rules: [
          { condition: { var: "a" }, result: "ok", outputs: { campo: '{"var":"x"}' } },
          { output: [{ to: "destino", from: "valor" }] },
        ],
      }),
    ).toEqual({
      mode: "rules",
      rules: [
        { condition: { var: "a" }, result: "ok", outputs: { campo: { var: "x" } } },
        { outputs: { destino: "valor" } },
      ],
      hitPolicy: "collect",
    });
  });

  it("switches between single expression and rule list", () => {
    expect(expressionModePatch({ rules: [], hitPolicy: "collect" })).toEqual({
      expression: { "==": [{ var: "valor" }, 100] },
      rules: undefined,
      hitPolicy: undefined,
    });
    expect(expressionModePatch({ expression: { var: "kept" } })["expression"]).toEqual({ var: "kept" });
    expect(ruleListModePatch({ expression: { var: "a" } })).toEqual({
      expression: undefined,
      hitPolicy: "first",
      rules: [{ condition: { "==": [{ var: "campo" }, "valor"] }, result: "aprovado" }],
    });
    expect(ruleListModePatch({ rules: [{ result: 1 }], hitPolicy: "collect" })).toMatchObject({
      rules: [{ result: 1 }],
      hitPolicy: "collect",
    });
  });
});

describe("expression task timeout", () => {
  it.each([
    ["2000", 2000],
    ["99999", 30000],
    ["1500.9", 1500],
    ["", undefined],
    ["0", undefined],
    ["-5", undefined],
    ["abc", undefined],
  ])("writes %j as %j", (text, timeout) => {
    expect(scriptTimeoutPatch(text)).toEqual({ timeoutMs: timeout });
  });
});

describe("agent step", () => {
  it("clears both mappings when another agent is chosen", () => {
    expect(agentPatch({ agentId: "a1", inputMapping: { x: "y" } }, "a2")).toEqual({
      agentId: "a2",
      inputMapping: undefined,
      outputMapping: undefined,
    });
  });

  it("gives an output one destination and a destination one output", () => {
    const config = { outputMapping: { campoA: "resumo", campoB: "nota" } };
    expect(agentOutputPatch(config, "resumo", "campoC")).toEqual({
      outputMapping: { campoB: "nota", campoC: "resumo" },
    });
    expect(agentOutputPatch(config, "resumo", "campoB")).toEqual({ outputMapping: { campoB: "resumo" } });
    expect(agentOutputPatch({ outputMapping: { campoA: "resumo" } }, "resumo", undefined)).toEqual({
      outputMapping: undefined,
    });
  });

  it("reads the legacy error path", () => {
    expect(readAgentTask({ errorPath: "c3" }).errorConnectionId).toBe("c3");
  });
});

describe("events", () => {
  it.each([
    [{}, "branch"],
    [{ scope: "Process" }, "branch"],
    [{ scope: "process" }, "process"],
  ])("reads the end scope of %j", (config, scope) => {
    expect(readEndScope(config)).toBe(scope);
  });

  it.each([
    [{ mode: "wait", outputMapping: { a: "b" } }, "catch", [{ key: "a", source: "b" }]],
    [{ mode: "other", outputMapping: { a: "b" } }, "publish", []],
  ])("reads the message event %j", (config, mode, outputMapping) => {
    expect(readMessageEvent(config)).toMatchObject({ mode, outputMapping });
  });

  it.each([
    ["the current keys", { mode: "duration", value: "PT2H" }, { mode: "duration", value: "PT2H" }],
    ["the legacy mode", { timerMode: "date", date: "2026-01-01" }, { mode: "date", value: "2026-01-01" }],
    ["a date key", { date: "2026-02-02" }, { mode: "date", value: "2026-02-02" }],
    ["a datetime key", { datetime: "2026-02-02T10:00" }, { mode: "datetime", value: "2026-02-02T10:00" }],
    ["nothing", {}, { mode: "duration", value: "" }],
    ["a legacy duration", { duration: "P1D" }, { mode: "duration", value: "P1D" }],
    [
      "a target date",
      { mode: "datetime", targetDate: "2026-03-03T08:00" },
      { mode: "datetime", value: "2026-03-03T08:00" },
    ],
  ])("reads a timer from %s", (_case, config, expected) => {
    expect(readTimerEvent(config)).toEqual({ ...expected, timezone: "UTC" });
  });

  it("drops the legacy timer keys on any edit", () => {
    expect(timerPatch({ mode: "date", value: "2026-01-01", timezone: "America/Sao_Paulo" })).toEqual({
      mode: "date",
      value: "2026-01-01",
      timezone: "America/Sao_Paulo",
      timerMode: undefined,
      date: undefined,
      datetime: undefined,
      formFieldId: undefined,
      duration: undefined,
      targetDate: undefined,
    });
  });
});

describe("called processes", () => {
  it("reads legacy keys and trimmed mapping pairs", () => {
    expect(
      readCallActivity({
        applicationCode: "COMPRAS",
        versionId: "v9",
        inputMapping: [{ from: " a ", to: " b " }, { from: " ", to: "c" }, 1],
        resumeWhen: "never",
        onCancel: "ignore",
      }),
    ).toEqual({
      targetAppCode: "COMPRAS",
      targetVersionId: "v9",
      inputMapping: [{ from: "a", to: "b" }],
      outputMapping: [],
      resumeWhen: "completed",
      onFailure: "fail",
      onCancel: "ignore",
    });
  });

  it("removes every older target key when an application is chosen", () => {
    expect(targetApplicationPatch("RH")).toEqual({
      targetAppCode: "RH",
      targetVersionId: undefined,
      targetApplicationId: undefined,
      applicationId: undefined,
      applicationCode: undefined,
      versionId: undefined,
    });
  });

  it("keeps onError and the error path in step with the outcome options", () => {
    expect(subprocessOutcomePatch("error_path", "fail", "c1")).toEqual({
      onFailure: "error_path",
      onCancel: "fail",
      onError: "error_path",
      errorConnectionId: "c1",
    });
    expect(subprocessOutcomePatch("ignore", "fail")).toEqual({
      onFailure: "ignore",
      onCancel: "fail",
      onError: undefined,
      errorConnectionId: undefined,
      errorPath: undefined,
    });
  });
});
