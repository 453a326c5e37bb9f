import { describe, expect, it } from "vitest";
import type { Marker } from "./docx";
import {
  TABLE_MAPPING_MESSAGE,
  VALUE_MAPPING_MESSAGE,
  buildTemplateMapping,
  mappingError,
  normalizeDocumentTemplate,
  templateDraft,
  templateDraftError,
  type TemplateMapping,
} from "./model";

const markers: Marker[] = [
  { raw: "cliente", kind: "value", key: "cliente" },
  { raw: "row:itens", kind: "row", key: "itens" },
  { raw: "itens.valor", kind: "cell", key: "itens", column: "valor" },
  { raw: "itens .valor", kind: "cell", key: "itens", column: "valor" },
  { raw: "itens.qtd", kind: "cell", key: "itens", column: "qtd" },
  { raw: "notas.texto", kind: "cell", key: "notas", column: "texto" },
  { raw: "data", kind: "value", key: "data" },
];

describe("buildTemplateMapping", () => {
  it("keeps what the current version mapped under the same keys and leaves new markers empty", () => {
    const current = {
      placeholders: [
        { key: "cliente", source: "campo_cliente", required: true },
        { key: "antigo", source: "x", required: true },
      ],
      tables: [
        { key: "itens", tableFieldId: "tabela_itens", columns: [{ key: "valor", columnId: "col_valor" }] },
      ],
    };
    expect(buildTemplateMapping(markers, current)).toEqual({
      placeholders: [
        { key: "cliente", source: "campo_cliente", required: true },
        { key: "data", source: "", required: false },
      ],
      tables: [
        {
          key: "itens",
          tableFieldId: "tabela_itens",
          columns: [
            { key: "valor", columnId: "col_valor" },
            { key: "qtd", columnId: "" },
          ],
        },
        { key: "notas", tableFieldId: "", columns: [{ key: "texto", columnId: "" }] },
      ],
    });
    expect(buildTemplateMapping(markers, null).placeholders[0]).toEqual({
      key: "cliente",
      source: "",
      required: false,
    });
  });
});

describe("mappingError", () => {
  const mapping = (source: string, tableFieldId: string, columnId: string): TemplateMapping => ({
    placeholders: [{ key: "cliente", source, required: false }],
    tables: [{ key: "itens", tableFieldId, columns: [{ key: "valor", columnId }] }],
  });
  it.each<[string, TemplateMapping, string | null]>([
    ["complete", mapping("c", "t", "v"), null],
    ["blank source", mapping("  ", "t", "v"), VALUE_MAPPING_MESSAGE],
    ["blank table field", mapping("c", "", "v"), TABLE_MAPPING_MESSAGE],
    ["blank column id", mapping("c", "t", " "), TABLE_MAPPING_MESSAGE],
    ["value checked before tables", mapping("", "", "v"), VALUE_MAPPING_MESSAGE],
    [
      "a table without columns needs its field too",
      { placeholders: [], tables: [{ key: "itens", tableFieldId: "", columns: [] }] },
      TABLE_MAPPING_MESSAGE,
    ],
  ])("%s", (_name, given, expected) => {
    expect(mappingError(given)).toBe(expected);
  });
});

describe("templateDraftError", () => {
  const mapping: TemplateMapping = { placeholders: [], tables: [] };
  it.each<
    [string, Partial<ReturnType<typeof templateDraft>>, boolean, TemplateMapping | null, string | null]
  >([
    ["blank name", { name: "  " }, true, mapping, "Informe o nome do modelo."],
    ["81 code points", { name: "😀".repeat(81) }, true, mapping, "O nome deve ter no máximo 80 caracteres."],
    ["80 astral code points fit", { name: "😀".repeat(80) }, true, mapping, null],
    [
      "long description",
      { name: "a", description: "é".repeat(501) },
      true,
      mapping,
      "A descrição deve ter no máximo 500 caracteres.",
    ],
    ["no output", { name: "a", outputs: [] }, true, mapping, "Selecione ao menos um formato de saída."],
    ["new without file", { name: "a" }, true, null, "Selecione o arquivo DOCX do modelo."],
    ["existing without file", { name: "a" }, false, null, null],
    [
      "file with unmapped value",
      { name: "a" },
      false,
      { placeholders: [{ key: "k", source: "", required: false }], tables: [] },
      VALUE_MAPPING_MESSAGE,
    ],
  ])("%s", (_name, change, isNew, chosen, expected) => {
    expect(templateDraftError({ ...templateDraft(null), ...change }, isNew, chosen)).toBe(expected);
  });

  it("starts a new template with both outputs", () => {
    expect(templateDraft(null).outputs).toEqual(["pdf", "docx"]);
  });
});

describe("normalizeDocumentTemplate", () => {
  it("drops unknown outputs, reads active only when true and a missing version as none", () => {
    const template = normalizeDocumentTemplate({
      id: "t1",
      name: "Contrato",
      outputs: ["pdf", "html", "pdf", "docx"],
      currentVersion: -2,
      active: "true",
    });
    expect(template).toMatchObject({
      outputs: ["pdf", "docx"],
      currentVersion: 0,
      active: false,
      description: "",
    });
    expect(template.version).toBeUndefined();
    const detailed = normalizeDocumentTemplate({
      id: "t1",
      currentVersion: 2,
      active: true,
      version: {
        id: "v2",
        version: 2,
        file: { fileId: "f1", version: 3, sha256: "ab" },
        placeholders: [{ key: "a" }],
      },
    });
    expect(detailed.version).toMatchObject({
      version: 2,
      file: { fileId: "f1", version: 3, sha256: "ab" },
      placeholders: [{ key: "a", source: "", required: false }],
      tables: [],
    });
  });
});
