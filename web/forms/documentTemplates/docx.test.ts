import { describe, expect, it } from "vitest";
import { DOCX_MESSAGES, MAX_DOCUMENT_PART_BYTES, markersOfRuns, readDocxMarkers, textRuns } from "./docx";

// A minimal ZIP writer: local headers, central directory and end record, enough for the reader to walk.
interface Entry {
  readonly name: string;
  readonly data: Uint8Array<ArrayBuffer>;
  readonly method?: number;
  /** Declared size when it should differ from the real one. */
  readonly declaredSize?: number;
}

async function deflateRaw(data: Uint8Array<ArrayBuffer>): Promise<Uint8Array<ArrayBuffer>> {
  const stream = new Blob([data]).stream().pipeThrough(new CompressionStream("deflate-raw"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

async function zip(entries: readonly Entry[]): Promise<Uint8Array<ArrayBuffer>> {
  const encoder = new TextEncoder();
  const locals: Uint8Array<ArrayBuffer>[] = [];
  const centrals: Uint8Array<ArrayBuffer>[] = [];
  let offset = 0;
  for (const entry of entries) {
    const method = entry.method ?? 8;
    const stored = method === 8 ? await deflateRaw(entry.data) : entry.data;
    const name = encoder.encode(entry.name);
    const size = entry.declaredSize ?? entry.data.length;
    const local = new Uint8Array(30 + name.length + stored.length);
    const lv = new DataView(local.buffer);
    lv.setUint32(0, 0x04034b50, true);
    lv.setUint16(8, method, true);
    lv.setUint32(18, stored.length, true);
    lv.setUint32(22, size, true);
    lv.setUint16(26, name.length, true);
    local.set(name, 30);
    local.set(stored, 30 + name.length);
    const central = new Uint8Array(46 + name.length);
    const cv = new DataView(central.buffer);
    cv.setUint32(0, 0x02014b50, true);
    cv.setUint16(10, method, true);
    cv.setUint32(20, stored.length, true);
    cv.setUint32(24, size, true);
    cv.setUint16(28, name.length, true);
    cv.setUint32(42, offset, true);
    central.set(name, 46);
    locals.push(local);
    centrals.push(central);
    offset += local.length;
  }
  const directorySize = centrals.reduce((sum, part) => sum + part.length, 0);
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, entries.length, true);
  ev.setUint16(10, entries.length, true);
  ev.setUint32(12, directorySize, true);
  ev.setUint32(16, offset, true);
  return new Uint8Array(await new Blob([...locals, ...centrals, end]).arrayBuffer());
}

function documentXml(runs: readonly string[]): Uint8Array<ArrayBuffer> {
  const body = runs.map(
    (run, i) => `<w:r><w:t${i % 2 === 1 ? ' xml:space="preserve"' : ""}>${run}</w:t></w:r>`,
  );
  return new TextEncoder().encode(
    `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="x"><w:body><w:p>${body.join("")}</w:p></w:body></w:document>`,
  );
}

function docx(bytes: Uint8Array<ArrayBuffer>, name = "modelo.docx"): File {
  return new File([bytes], name);
}

async function docxOf(runs: readonly string[], method = 8): Promise<File> {
  return docx(
    await zip([
      { name: "[Content_Types].xml", data: new TextEncoder().encode("<Types/>") },
      { name: "word/document.xml", data: documentXml(runs), method },
    ]),
  );
}

interface TableCase {
  readonly name: string;
  readonly runs: string[];
  readonly markers: unknown[];
}

const sources = import.meta.glob<string>("../../../conformance/docx/markers.json", {
  eager: true,
  query: "?raw",
  import: "default",
});
const table = Object.values(sources).flatMap((text) => JSON.parse(text) as TableCase[]);

describe("readDocxMarkers", () => {
  it("has the shared table", () => {
    expect(table.length).toBeGreaterThan(0);
  });

  it.each(table.map((c) => [c.name, c] as const))("shared table: %s", async (_name, c) => {
    expect(await readDocxMarkers(await docxOf(c.runs))).toEqual(c.markers);
  });

  it("reads value, row and cell markers per run, in order and without repeats, whether deflated or stored", async () => {
    const runs = [
      "Cliente: {{ cliente }}",
      "{{row:itens}}",
      "{{itens.valor}} e {{itens.valor}}",
      "{{cliente}}",
    ];
    const expected = [
      { raw: "cliente", kind: "value", key: "cliente" },
      { raw: "row:itens", kind: "row", key: "itens" },
      { raw: "itens.valor", kind: "cell", key: "itens", column: "valor" },
    ];
    expect(await readDocxMarkers(await docxOf(runs, 8))).toEqual(expected);
    expect(await readDocxMarkers(await docxOf(runs, 0))).toEqual(expected);
  });

  it.each([
    ["empty and malformed markers are ignored", ["{{}} {{ }} {{.x}} {{a.}} {{row:}} {{row: }}"], []],
    ["a marker split across runs is not one", ["{{cli", "ente}}"], []],
    [
      "escaped text is unescaped, &amp; last",
      ["{{a&amp;lt;b}} {{x&lt;y}}"],
      [
        { raw: "a&lt;b", kind: "value", key: "a&lt;b" },
        { raw: "x<y", kind: "value", key: "x<y" },
      ],
    ],
    [
      "a cell splits at the first dot and trims both sides",
      ["{{ itens . valor.total }}"],
      [{ raw: "itens . valor.total", kind: "cell", key: "itens", column: "valor.total" }],
    ],
  ])("%s", async (_name, runs, expected) => {
    expect(await readDocxMarkers(await docxOf(runs))).toEqual(expected);
  });

  it("takes only w:t elements, with or without attributes", () => {
    const xml =
      '<w:p><w:tab/><w:t>{{a}}</w:t><w:tbl>{{b}}</w:tbl><w:t xml:space="preserve">{{c}}</w:t></w:p>';
    expect(textRuns(xml)).toEqual(["{{a}}", "{{c}}"]);
    expect(markersOfRuns(textRuns(xml)).map((m) => m.raw)).toEqual(["a", "c"]);
  });

  it("refuses files it cannot or must not read, with the reason", async () => {
    const text = new TextEncoder();
    const many = Array.from({ length: 513 }, (_, i) => ({
      name: `f${String(i)}.xml`,
      data: text.encode("x"),
      method: 0,
    }));
    const noDocument = await zip([{ name: "word/styles.xml", data: text.encode("<x/>") }]);
    const bzip = await zip([{ name: "word/document.xml", data: text.encode("<x/>"), method: 12 }]);
    const declaredHuge = await zip([
      { name: "word/document.xml", data: text.encode("<x/>"), declaredSize: MAX_DOCUMENT_PART_BYTES + 1 },
    ]);
    const good = await zip([{ name: "word/document.xml", data: documentXml(["{{a}}"]) }]);
    const brokenDirectory = good.slice();
    new DataView(brokenDirectory.buffer).setUint32(
      new DataView(good.buffer).getUint32(good.length - 6, true),
      0,
      true,
    );
    const cases: [string, File, string][] = [
      ["wrong extension", docx(good, "modelo.pdf"), DOCX_MESSAGES.notDocx],
      ["not a zip", docx(text.encode("isto não é um zip, apenas texto")), DOCX_MESSAGES.invalid],
      ["513 entries", docx(await zip(many)), DOCX_MESSAGES.unreadable],
      ["broken directory", docx(brokenDirectory), DOCX_MESSAGES.brokenDirectory],
      ["no document part", docx(noDocument), DOCX_MESSAGES.missingPart],
      ["unsupported method", docx(bzip), DOCX_MESSAGES.unsupportedMethod],
      ["declared over the limit", docx(declaredHuge), DOCX_MESSAGES.badPart],
      ["truncated data", docx(good.subarray(0, 40)), DOCX_MESSAGES.invalid],
    ];
    for (const [name, file, message] of cases) {
      await expect(readDocxMarkers(file), name).rejects.toThrow(message);
    }
    expect(await readDocxMarkers(docx(good, "MODELO.DOCX"))).toEqual([{ raw: "a", kind: "value", key: "a" }]);
  });

  it("refuses a file over 32 MB before reading it", async () => {
    const file = {
      name: "x.docx",
      size: 32 * 1024 * 1024 + 1,
      arrayBuffer: () => Promise.reject(new Error("read")),
    };
    await expect(readDocxMarkers(file)).rejects.toThrow(DOCX_MESSAGES.tooLarge);
  });

  it("stops inflating a part that lies about its size once it passes 16 MB", async () => {
    const bomb = await zip([
      { name: "word/document.xml", data: new Uint8Array(MAX_DOCUMENT_PART_BYTES + 1024), declaredSize: 100 },
    ]);
    expect(bomb.length).toBeLessThan(100_000);
    await expect(readDocxMarkers(docx(bomb))).rejects.toThrow(DOCX_MESSAGES.inflatedTooLarge);
  });
});
