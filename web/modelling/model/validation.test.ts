import { describe, expect, it } from "vitest";
import { normalizeFlowValidation } from "./validation";

describe("normalizeFlowValidation", () => {
  it("reads a text blocking list as empty and an empty warning with the default message", () => {
    expect(normalizeFlowValidation({ blocking: "x", warnings: [{}] })).toEqual({
      issues: [
        {
          elementId: "",
          code: "",
          severity: "warning",
          message: "Problema de validação sem descrição.",
          fix: "",
        },
      ],
      blockingCount: 0,
      warningCount: 1,
      valid: true,
    });
  });

  it("lists blocking issues first and reads the alternative member names", () => {
    const result = normalizeFlowValidation({
      warnings: [{ elementID: "t1", suggestion: "Ligue a saída", type: "dangling", message: "Sem saída" }],
      blocking: [{ elementId: "s1", code: "", rule: "no_start", message: "Sem início", fix: "Adicione" }, 5],
    });
    expect(result.issues).toEqual([
      { elementId: "s1", code: "no_start", severity: "blocking", message: "Sem início", fix: "Adicione" },
      {
        elementId: "",
        code: "",
        severity: "blocking",
        message: "Problema de validação sem descrição.",
        fix: "",
      },
      { elementId: "t1", code: "dangling", severity: "warning", message: "Sem saída", fix: "Ligue a saída" },
    ]);
    expect([result.blockingCount, result.warningCount, result.valid]).toEqual([2, 1, false]);
  });

  it.each([null, "erro", []])("reads %j as a valid flow without issues", (answer) => {
    expect(normalizeFlowValidation(answer)).toEqual({
      issues: [],
      blockingCount: 0,
      warningCount: 0,
      valid: true,
    });
  });
});
