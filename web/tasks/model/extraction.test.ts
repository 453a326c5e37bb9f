import { describe, expect, it } from "vitest";
import { extractedStatusLabel, normalizeExtraction, parseExtractedValue, suggestedCount } from "./extraction";

describe("parseExtractedValue", () => {
  it.each([
    { extracted: ["a"], edited: '["a", 1]', type: "multiselect", result: { ok: false, problem: "json" } },
    { extracted: ["a"], edited: '["a","b"]', type: "multiselect", result: { ok: true, value: ["a", "b"] } },
    { extracted: '["x"]', edited: undefined, type: "multiselect", result: { ok: true, value: ["x"] } },
    { extracted: "x", edited: undefined, type: "multiselect", result: { ok: false, problem: "json" } },
    { extracted: [], edited: '[{"a":1}]', type: "table", result: { ok: true, value: [{ a: 1 }] } },
    { extracted: [], edited: "[[1]]", type: "table", result: { ok: false, problem: "json" } },
    { extracted: "12,5", edited: undefined, type: "number", result: { ok: true, value: "12,5" } },
    { extracted: "12", edited: " 12,5 ", type: "money", result: { ok: true, value: 12.5 } },
    { extracted: "12", edited: "  ", type: "number", result: { ok: true, value: "" } },
    { extracted: "12", edited: "doze", type: "number", result: { ok: false, problem: "number" } },
    { extracted: "12", edited: "1.234,56", type: "money", result: { ok: false, problem: "number" } },
    { extracted: { a: 1 }, edited: '{"a":2}', type: "text", result: { ok: true, value: { a: 2 } } },
    { extracted: { a: 1 }, edited: "[1]", type: "text", result: { ok: false, problem: "json" } },
    { extracted: [1], edited: "{}", type: "number", result: { ok: false, problem: "json" } },
    { extracted: "Rua A", edited: " Rua B ", type: "text", result: { ok: true, value: " Rua B " } },
  ])("$type: $extracted edited to $edited", ({ extracted, edited, type, result }) => {
    expect(parseExtractedValue(extracted, edited, type)).toEqual(result);
  });
});

describe("extractions", () => {
  it("reads the file and counts the values that need review", () => {
    const extraction = normalizeExtraction({
      id: "e1",
      file: { fileId: "f1", name: "nota.pdf", version: "2" },
      values: [
        { fieldId: "a", status: "suggested" },
        { fieldId: "b", status: "applied", value: 3 },
      ],
    });
    expect(extraction.file).toEqual({ fileId: "f1", name: "nota.pdf", version: 0 });
    expect(extraction.values[0]?.value).toBeNull();
    expect(suggestedCount([extraction, extraction])).toBe(2);
  });

  it.each([
    ["applied", "Aplicado automaticamente"],
    ["suggested", "Exige conferência"],
    ["corrected", "Corrigido"],
    ["confirmed", "Conferido"],
  ])("%s reads %s", (status, label) => {
    expect(extractedStatusLabel(status)).toBe(label);
  });
});
