import { describe, expect, it } from "vitest";
import { newFieldProps, type FieldType, type FormField } from "../model";
import { emptyConditionalDraft, fieldDraftOf, saveFieldDraft, type FieldDraft } from "./fieldEditor";
import { MIB, readMaxFileSize } from "./numbers";

function fieldOf(type: FieldType, props: FormField["props"] = newFieldProps(type)): FormField {
  return { id: `f_${type}`, type, label: "Campo", order: 1, props, validations: {} };
}

function draftWith(type: FieldType, change: (draft: FieldDraft) => void): FieldDraft {
  const draft = fieldDraftOf(fieldOf(type));
  change(draft);
  return draft;
}

function errorsOf(draft: FieldDraft): Record<string, string> {
  const result = saveFieldDraft(draft);
  return result.ok ? {} : result.errors;
}

describe("field editor checks", () => {
  it.each<[string, FieldType, (draft: FieldDraft) => void, Record<string, string>]>([
    ["blank label", "text", (d) => (d.label = "  "), { label: "Informe o rótulo do campo." }],
    [
      "info without content",
      "info",
      (d) => (d.content = " "),
      { content: "Informe o conteúdo informativo." },
    ],
    [
      "minimum above maximum",
      "number",
      (d) => Object.assign(d.checks, { min: "10", max: "2,5" }),
      { min: "O valor mínimo não pode ser maior que o máximo." },
    ],
    [
      "negative lengths",
      "text",
      (d) => Object.assign(d.checks, { minLength: "-1", maxLength: "-2" }),
      {
        minLength: "O comprimento mínimo não pode ser negativo.",
        maxLength: "O comprimento máximo não pode ser negativo.",
      },
    ],
    [
      "minimum length above maximum",
      "text",
      (d) => Object.assign(d.checks, { minLength: "5", maxLength: "3" }),
      { minLength: "O comprimento mínimo não pode ser maior que o máximo." },
    ],
    ["unreadable number", "number", (d) => (d.checks.max = "dez"), { max: "Informe um número válido." }],
    ["no options", "select", (d) => (d.options = []), { options: "Adicione pelo menos uma opção." }],
    [
      "option without label",
      "multiselect",
      (d) => (d.options = [{ value: "a", label: " " }]),
      { options: "Todas as opções devem ter valor e rótulo." },
    ],
    [
      "repeated option value after trimming",
      "select",
      (d) =>
        (d.options = [
          { value: "a", label: "A" },
          { value: " a ", label: "Outro" },
        ]),
      { options: "Valor de opção duplicado: a." },
    ],
    [
      "options not required with a data source",
      "select",
      (d) => Object.assign(d, { options: [], dataSourceId: "ds1" }),
      {},
    ],
    [
      "a pattern RE2 refuses: lookahead",
      "text",
      (d) => (d.checks.regex = "a(?=b)"),
      { regex: "Expressão regular inválida." },
    ],
    [
      "a pattern RE2 refuses: angle named group",
      "text",
      (d) => (d.checks.regex = "(?<ano>\\d{4})"),
      { regex: "Expressão regular inválida." },
    ],
    ["a pattern RE2 accepts", "text", (d) => (d.checks.regex = "(?P<ano>\\d{4})-\\d{2}"), {}],
    [
      "a conditional entry with bad JSON and its own bad bounds",
      "number",
      (d) => d.conditional.push({ ...emptyConditionalDraft(), condition: "{x", min: "3", max: "1" }),
      {
        "conditional.0.condition": "JSON inválido na condição.",
        "conditional.0.min": "O valor mínimo não pode ser maior que o máximo.",
      },
    ],
  ])("%s", (_name, type, change, expected) => {
    expect(errorsOf(draftWith(type, change))).toEqual(expected);
  });

  it("collects every error and opens the tab of the first kind in order general, options, validations", () => {
    const all = saveFieldDraft(
      draftWith("select", (d) => {
        d.label = "";
        d.options = [];
        d.checks.regex = "(";
      }),
    );
    expect(all).toMatchObject({ ok: false, tab: "general", message: "Confira os campos destacados." });
    expect(Object.keys(all.ok ? {} : all.errors).sort()).toEqual(["label", "options", "regex"]);
    const optionsOnly = saveFieldDraft(draftWith("select", (d) => Object.assign(d, { options: [] })));
    expect(optionsOnly).toMatchObject({ ok: false, tab: "options" });
    const regexOnly = saveFieldDraft(draftWith("text", (d) => (d.checks.regex = "(")));
    expect(regexOnly).toMatchObject({ ok: false, tab: "validations" });
  });
});

describe("the field written by the editor", () => {
  it("trims texts, drops blanks and keeps props it does not show", () => {
    const field = fieldOf("text", {
      help: "x",
      custom: { keep: true },
      inputMode: "lookup",
      dataSourceId: "ds",
    });
    const draft = fieldDraftOf(field);
    expect(draft.lookup).toBe(true);
    Object.assign(draft, {
      label: " Nome ",
      help: "  ",
      placeholder: " Ex. ",
      dataSourceId: "",
      lookup: true,
    });
    Object.assign(draft.checks, { required: true, minLength: "2,9", regex: " ^a " });
    draft.conditional.push({
      ...emptyConditionalDraft(),
      condition: '{"var":"x"}',
      message: "  ",
      maxLength: "4.7",
    });
    const result = saveFieldDraft(draft);
    expect(result).toEqual({
      ok: true,
      field: {
        ...field,
        label: "Nome",
        props: { custom: { keep: true }, placeholder: "Ex." },
        validations: {
          required: true,
          minLength: 2,
          regex: "^a",
          conditional: [{ condition: { var: "x" }, maxLength: 4 }],
        },
      },
    });
  });

  it("sets lookup only for text and select with a data source", () => {
    const lookupOf = (type: FieldType) => {
      const result = saveFieldDraft(
        draftWith(type, (d) => Object.assign(d, { dataSourceId: " ds ", lookup: true })),
      );
      return result.ok ? [result.field.props["dataSourceId"], result.field.props["lookup"]] : "error";
    };
    expect(lookupOf("select")).toEqual(["ds", true]);
    expect(lookupOf("multiselect")).toEqual(["ds", undefined]);
  });

  it("writes a file field's limits, reading the size in MB with a decimal comma", () => {
    const result = saveFieldDraft(
      draftWith("file", (d) =>
        Object.assign(d, { maxSizeMb: "1,5", maxFiles: "0", accept: " .pdf, , .odt " }),
      ),
    );
    expect(result.ok && result.field.props).toEqual({
      maxSize: 1.5 * MIB,
      maxFiles: 1,
      accept: [".pdf", ".odt"],
    });
  });

  it("refuses a size it cannot read instead of replacing it", () => {
    expect(errorsOf(draftWith("file", (d) => (d.maxSizeMb = "1,5 MB")))).toEqual({
      maxSize: "Informe o tamanho máximo em MB (ex.: 1,5).",
    });
  });
});

describe("reading a maximum file size", () => {
  it.each([
    ["10", { bytes: 10 * MIB }],
    ["1,5", { bytes: 1.5 * MIB }],
    [" 0.25 ", { bytes: 0.25 * MIB }],
    ["", {}],
    ["0", { error: "O tamanho máximo deve ser maior que zero." }],
    ["-2", { error: "O tamanho máximo deve ser maior que zero." }],
    ["1.000,5", { error: "Informe o tamanho máximo em MB (ex.: 1,5)." }],
    ["abc", { error: "Informe o tamanho máximo em MB (ex.: 1,5)." }],
  ])("%j", (text, expected) => {
    expect(readMaxFileSize(text)).toEqual(expected);
  });

  it("opens with the stored size in MB", () => {
    expect(fieldDraftOf(fieldOf("file", { maxSize: 1.5 * MIB })).maxSizeMb).toBe("1,5");
  });
});
