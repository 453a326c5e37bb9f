import { describe, expect, it } from "vitest";
import {
  applicationBody,
  applicationDraftErrors,
  codeError,
  createdNotice,
  fromTemplateBody,
  fromTemplateErrors,
  normalizeApplication,
  pendingTypeLabel,
} from "./model";
import {
  normalizeAudience,
  normalizeFlowVersion,
  normalizePublicAccess,
  normalizePublishedVersions,
  publicAccessBody,
} from "../versions/model";
import {
  normalizeCatalogEntry,
  normalizeCategory,
  normalizeTemplate,
  readDrawing,
  templateBody,
} from "../catalog/model";

describe("normalizeApplication", () => {
  it("reads a full answer and keeps only usable published version ids", () => {
    const application = normalizeApplication({
      id: 7,
      code: "compras",
      name: "Compras",
      category: { id: "cat-1", name: "Suprimentos" },
      maintainers: [{ id: "usr-1", name: "Ana" }, "lixo"],
      status: "published",
      versionSelection: "explicit",
      publishedVersionIds: ["v1", "", 3, null],
      pendingConfig: [{ type: "responsible", elementId: "aprovar", message: "Defina" }, 5],
      updatedAt: "2026-03-05T12:00:00Z",
    });
    expect(application).toMatchObject({
      id: "7",
      category: { id: "cat-1", name: "Suprimentos" },
      maintainers: [
        { id: "usr-1", name: "Ana" },
        { id: "", name: "" },
      ],
      status: "published",
      versionSelection: "explicit",
      publishedVersionIds: ["v1"],
      pendingConfig: [
        { type: "responsible", elementId: "aprovar", message: "Defina" },
        { type: "", elementId: "", message: "" },
      ],
      description: "",
      createdAt: "",
    });
  });

  it.each([
    ["archived", "draft"],
    [undefined, "draft"],
    ["unpublished", "unpublished"],
  ])("status %s reads as %s", (status, expected) => {
    expect(normalizeApplication({ status }).status).toBe(expected);
  });

  it.each([["EXPLICIT"], [true], [undefined]])("version selection %s reads as default", (value) => {
    expect(normalizeApplication({ versionSelection: value }).versionSelection).toBe("default");
  });

  it("takes the category id from categoryId when the answer has no category object", () => {
    expect(normalizeApplication({ categoryId: "cat-9", category: null }).category).toEqual({
      id: "cat-9",
      name: "",
    });
  });
});

describe("codes", () => {
  it.each([
    ["", "Informe o código do aplicativo."],
    ["   ", "Informe o código do aplicativo."],
    ["a", "Use de 2 a 64 letras minúsculas, números, hífen ou sublinhado."],
    ["compras.v2", "Use de 2 a 64 letras minúsculas, números, hífen ou sublinhado."],
    ["x".repeat(65), "Use de 2 a 64 letras minúsculas, números, hífen ou sublinhado."],
    ["  Pedido-Simples_2  ", null],
    ["ab", null],
  ])("%j gives %j", (code, message) => {
    expect(codeError(code)).toBe(message);
  });

  it("sends the code trimmed and in lower case, the other texts trimmed", () => {
    const body = applicationBody(
      {
        code: "  Compras-TI ",
        name: " Compras ",
        description: " d ",
        categoryId: " ",
        maintainerUserIds: [" u1 ", ""],
      },
      "create",
    );
    expect(body).toEqual({
      code: "compras-ti",
      name: "Compras",
      description: "d",
      categoryId: "",
      maintainerUserIds: ["u1"],
    });
    expect(fromTemplateBody({ templateId: " t1 ", code: " ABC ", name: " N " })).toEqual({
      templateId: "t1",
      code: "abc",
      name: "N",
    });
  });

  it("leaves the code out of an update and does not check it", () => {
    const draft = { code: "", name: "Nome", description: "", categoryId: "", maintainerUserIds: [] };
    expect(applicationBody(draft, "edit")).not.toHaveProperty("code");
    expect(applicationDraftErrors(draft, "edit")).toEqual({});
  });
});

describe("application dialog checks", () => {
  const valid = { code: "compras", name: "Compras", description: "", categoryId: "", maintainerUserIds: [] };

  it.each([
    [{ name: " " }, { name: "Informe o nome." }],
    [{ name: "n".repeat(81) }, { name: "O nome deve ter no máximo 80 caracteres." }],
    // 500 accented letters fit, counted as characters.
    [{ description: "é".repeat(500) }, {}],
    [{ description: "😀".repeat(501) }, { description: "A descrição deve ter no máximo 500 caracteres." }],
  ])("%j gives %j", (change, errors) => {
    expect(applicationDraftErrors({ ...valid, ...change }, "create")).toEqual(errors);
  });

  it("asks for a template when creating from one", () => {
    expect(fromTemplateErrors({ templateId: "", code: "ab", name: "N" })).toEqual({
      templateId: "Selecione um template.",
    });
  });
});

describe("notices and labels", () => {
  it.each([
    [0, "Aplicativo criado"],
    [1, "Aplicativo criado (1 pendência de configuração)"],
    [2, "Aplicativo criado (2 pendências de configuração)"],
  ])("%i pending items: %s", (count, notice) => {
    const pendingConfig = Array.from({ length: count }, () => ({ type: "", elementId: "", message: "" }));
    expect(createdNotice({ pendingConfig })).toBe(notice);
  });

  it.each([
    ["integration", "Integração"],
    ["responsible", "Responsável"],
    ["deadline", "deadline"],
    ["", "Configuração"],
  ])("pending type %j reads %j", (type, label) => {
    expect(pendingTypeLabel(type)).toBe(label);
  });
});

describe("categories, templates and catalogue entries", () => {
  it.each([
    [false, false],
    [true, true],
    ["false", true],
    [undefined, true],
  ])("active %j reads as %j", (active, expected) => {
    expect(normalizeCategory({ active }).active).toBe(expected);
    expect(normalizeTemplate({ active }).active).toBe(expected);
  });

  it("reads an unknown template kind as application", () => {
    expect(normalizeTemplate({ kind: "workflow" }).kind).toBe("application");
    expect(normalizeTemplate({ kind: "form" }).kind).toBe("form");
  });

  it("reads a catalogue entry without category", () => {
    expect(normalizeCatalogEntry({ id: "a", name: "Férias" })).toEqual({
      id: "a",
      code: "",
      name: "Férias",
      description: "",
      category: { id: "", name: "" },
    });
  });
});

describe("template drawings", () => {
  it.each([
    ["", { kind: "blank" }],
    ["  \n", { kind: "blank" }],
    ["{oops", { kind: "error", message: "O desenho precisa ser um JSON válido." }],
    ["[1, 2]", { kind: "error", message: "O desenho precisa ser um objeto JSON." }],
    ["null", { kind: "error", message: "O desenho precisa ser um objeto JSON." }],
    ['{"flow": {}}', { kind: "object", payload: { flow: {} } }],
  ])("%j reads as %j", (text, reading) => {
    expect(readDrawing(text)).toEqual(reading);
  });

  const draft = { name: " T ", description: "", kind: "flow" };

  it.each([
    ["an untouched text", '{"a":1}', false, undefined],
    ["a cleared text", "", true, undefined],
    ["an edited list", "[1]", true, undefined],
    ["an edited object", '{"a":1}', true, { a: 1 }],
  ])("%s sends payload %j", (_case, drawing, edited, payload) => {
    const body = templateBody({ ...draft, drawing }, edited);
    expect(body.payload).toEqual(payload);
    expect("payload" in body).toBe(payload !== undefined);
    expect(body.name).toBe("T");
  });
});

describe("versions of the versions screen", () => {
  it.each([
    ["usr-1", { id: "usr-1", name: "" }],
    [
      { id: "usr-2", name: "Bruno" },
      { id: "usr-2", name: "Bruno" },
    ],
    [null, { id: "", name: "" }],
  ])("publishedBy %j reads as %j", (publishedBy, expected) => {
    expect(normalizeFlowVersion({ publishedBy }).publishedBy).toEqual(expected);
  });

  it("keeps the form's version fields and reads the screen's own", () => {
    const version = normalizeFlowVersion({
      id: "v2",
      number: 2,
      status: "frozen",
      isDefault: "true",
      audiences: [{ type: "team", value: "t1", name: "Compras" }],
    });
    expect(version).toMatchObject({
      id: "v2",
      number: 2,
      version: 2,
      status: "draft",
      isDefault: false,
      publishedAt: "",
      audiences: [{ type: "team", id: "t1", name: "Compras" }],
    });
  });

  it.each([
    [{ type: "all", id: "x" }, { type: "all" }],
    [{ type: "everyone" }, { type: "all" }],
    [
      { type: "user", subjectId: "u1" },
      { type: "user", id: "u1" },
    ],
    [
      { type: "role", id: "", value: "r1" },
      { type: "role", id: "r1" },
    ],
    [
      { type: "group", name: "Solicitantes" },
      { type: "group", name: "Solicitantes" },
    ],
  ])("audience %j reads as %j", (value, audience) => {
    expect(normalizeAudience(value)).toEqual(audience);
  });

  it("reads published versions, dropping those without id", () => {
    expect(
      normalizePublishedVersions([
        { id: "v1", number: 1.9, isDefault: true },
        { id: "v2", number: -3 },
        { number: 4 },
        "v5",
      ]),
    ).toEqual([
      { id: "v1", number: 1, isDefault: true },
      { id: "v2", number: 0, isDefault: false },
    ]);
  });
});

describe("public access configuration", () => {
  it("reads flags strictly, trims ids and normalises identification rows", () => {
    const config = normalizePublicAccess({
      enabled: "true",
      allowAttachments: true,
      sharedFieldIds: [" titulo ", 3, "valor"],
      identification: [{ key: " cpf ", label: " CPF ", type: "EMAIL", required: "yes" }, { type: "cep" }],
    });
    expect(config).toEqual({
      enabled: false,
      allowAttachments: true,
      sharedDocuments: false,
      sharedFieldIds: ["titulo", "valor"],
      identification: [
        { key: "cpf", label: "CPF", type: "email", required: false },
        { key: "", label: "", type: "text", required: false },
      ],
    });
  });

  it("sends identification rows normalised", () => {
    const body = publicAccessBody({
      enabled: true,
      allowAttachments: false,
      sharedDocuments: false,
      sharedFieldIds: [" a "],
      identification: [{ key: " k ", label: " L ", type: "date", required: true }],
    });
    expect(body.sharedFieldIds).toEqual(["a"]);
    expect(body.identification).toEqual([{ key: "k", label: "L", type: "date", required: true }]);
  });
});
