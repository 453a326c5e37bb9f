// Reads the markers of a DOCX template in the page, before anything is sent: a small ZIP walk to the
// document part, an inflate that stops at the size limit, then the text runs of the part.

export const MAX_TEMPLATE_FILE_BYTES = 32 * 1024 * 1024;
export const MAX_DOCUMENT_PART_BYTES = 16 * 1024 * 1024;
export const MAX_ZIP_ENTRIES = 512;
const EOCD_SEARCH_BYTES = 65557;
const EOCD_SIGNATURE = 0x06054b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const LOCAL_SIGNATURE = 0x04034b50;
const CENTRAL_HEADER_BYTES = 46;
const LOCAL_HEADER_BYTES = 30;
const EOCD_BYTES = 22;
const DOCUMENT_PART = "word/document.xml";

export const DOCX_MESSAGES = {
  notDocx: "Envie um arquivo .docx.",
  tooLarge: "O modelo do documento excede o limite de 32 MB.",
  invalid: "O arquivo enviado não é um DOCX válido.",
  unreadable: "O pacote DOCX não pode ser lido.",
  brokenDirectory: "O pacote DOCX não pôde ser lido.",
  badPart: "A parte word/document.xml excede o tamanho permitido ou está inválida.",
  inflatedTooLarge: "A parte word/document.xml excede 16 MB descompactada.",
  unsupportedMethod: "O arquivo DOCX usa uma compactação não suportada.",
  missingPart: "O DOCX não contém a parte word/document.xml.",
} as const;

/** A refusal of the chosen file, with the message the editor shows. */
export class DocxReadError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "DocxReadError";
  }
}

export type MarkerKind = "value" | "row" | "cell";

export interface Marker {
  readonly raw: string;
  readonly kind: MarkerKind;
  readonly key: string;
  readonly column?: string;
}

/** What the reader needs of the chosen file. */
export interface DocxSource {
  readonly name: string;
  readonly size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** The marker a `{{…}}` text stands for, or null when it is empty or malformed. */
export function parseMarker(inner: string): Marker | null {
  const raw = inner.trim();
  if (raw === "") return null;
  if (raw.startsWith("row:")) {
    const key = raw.slice(4).trim();
    return key === "" ? null : { raw, kind: "row", key };
  }
  const dot = raw.indexOf(".");
  if (dot >= 0) {
    const key = raw.slice(0, dot).trim();
    const column = raw.slice(dot + 1).trim();
    return key === "" || column === "" ? null : { raw, kind: "cell", key, column };
  }
  return { raw, kind: "value", key: raw };
}

export function unescapeXmlText(text: string): string {
  return text
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&amp;/g, "&");
}

/** Markers of the given run texts (already unescaped): one run at a time, first appearance, no repeats. */
export function markersOfRuns(runs: readonly string[]): Marker[] {
  const seen = new Set<string>();
  const markers: Marker[] = [];
  for (const run of runs) {
    for (const match of run.matchAll(/\{\{([^{}]*)\}\}/g)) {
      const marker = parseMarker(match[1] ?? "");
      if (marker === null || seen.has(marker.raw)) continue;
      seen.add(marker.raw);
      markers.push(marker);
    }
  }
  return markers;
}

/** The texts of the `w:t` elements of a document part, unescaped, in document order. */
export function textRuns(xml: string): string[] {
  const runs: string[] = [];
  for (const match of xml.matchAll(/<w:t(?:\s[^>]*)?>([\s\S]*?)<\/w:t>/g)) {
    runs.push(unescapeXmlText(match[1] ?? ""));
  }
  return runs;
}

export function markersOfDocumentXml(xml: string): Marker[] {
  return markersOfRuns(textRuns(xml));
}

function fail(message: string): never {
  throw new DocxReadError(message);
}

interface PartLocation {
  readonly method: number;
  readonly compressedSize: number;
  readonly uncompressedSize: number;
  readonly localOffset: number;
}

/** Finds the document part in the central directory. */
function locateDocumentPart(bytes: Uint8Array<ArrayBuffer>): PartLocation {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let eocd = -1;
  const lowest = Math.max(0, bytes.length - EOCD_SEARCH_BYTES);
  for (let at = bytes.length - EOCD_BYTES; at >= lowest; at--) {
    if (view.getUint32(at, true) === EOCD_SIGNATURE) {
      eocd = at;
      break;
    }
  }
  if (eocd < 0) fail(DOCX_MESSAGES.invalid);
  const entries = view.getUint16(eocd + 10, true);
  let offset = view.getUint32(eocd + 16, true);
  if (entries > MAX_ZIP_ENTRIES || offset > bytes.length) fail(DOCX_MESSAGES.unreadable);
  const decoder = new TextDecoder();
  for (let index = 0; index < entries; index++) {
    if (offset + CENTRAL_HEADER_BYTES > bytes.length || view.getUint32(offset, true) !== CENTRAL_SIGNATURE) {
      fail(DOCX_MESSAGES.brokenDirectory);
    }
    const method = view.getUint16(offset + 10, true);
    const compressedSize = view.getUint32(offset + 20, true);
    const uncompressedSize = view.getUint32(offset + 24, true);
    const nameLength = view.getUint16(offset + 28, true);
    const extraLength = view.getUint16(offset + 30, true);
    const commentLength = view.getUint16(offset + 32, true);
    const localOffset = view.getUint32(offset + 42, true);
    const next = offset + CENTRAL_HEADER_BYTES + nameLength + extraLength + commentLength;
    if (next > bytes.length) fail(DOCX_MESSAGES.brokenDirectory);
    const name = decoder.decode(
      bytes.subarray(offset + CENTRAL_HEADER_BYTES, offset + CENTRAL_HEADER_BYTES + nameLength),
    );
    if (name === DOCUMENT_PART) return { method, compressedSize, uncompressedSize, localOffset };
    offset = next;
  }
  return fail(DOCX_MESSAGES.missingPart);
}

/** The stored bytes of the part, checked against the limit and the file's bounds. */
function partData(bytes: Uint8Array<ArrayBuffer>, part: PartLocation): Uint8Array<ArrayBuffer> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (
    part.uncompressedSize > MAX_DOCUMENT_PART_BYTES ||
    part.localOffset + LOCAL_HEADER_BYTES > bytes.length ||
    view.getUint32(part.localOffset, true) !== LOCAL_SIGNATURE
  ) {
    fail(DOCX_MESSAGES.badPart);
  }
  const nameLength = view.getUint16(part.localOffset + 26, true);
  const extraLength = view.getUint16(part.localOffset + 28, true);
  const start = part.localOffset + LOCAL_HEADER_BYTES + nameLength + extraLength;
  const end = start + part.compressedSize;
  if (end > bytes.length) fail(DOCX_MESSAGES.badPart);
  return bytes.subarray(start, end);
}

/** Inflates raw deflate data, reading chunk by chunk and stopping as soon as the output passes `limit`. */
export async function inflateLimited(data: Uint8Array<ArrayBuffer>, limit: number): Promise<Uint8Array> {
  const stream = new Blob([data]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
  const reader = stream.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.byteLength;
      if (total > limit) fail(DOCX_MESSAGES.inflatedTooLarge);
      chunks.push(value);
    }
  } catch (error) {
    if (error instanceof DocxReadError) throw error;
    fail(DOCX_MESSAGES.badPart);
  } finally {
    reader.cancel().catch(() => undefined);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.byteLength;
  }
  return out;
}

/** The markers of a DOCX template, or a `DocxReadError` with the reason the file is refused. */
export async function readDocxMarkers(file: DocxSource): Promise<Marker[]> {
  if (!file.name.toLowerCase().endsWith(".docx")) fail(DOCX_MESSAGES.notDocx);
  if (file.size > MAX_TEMPLATE_FILE_BYTES) fail(DOCX_MESSAGES.tooLarge);
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (bytes.length > MAX_TEMPLATE_FILE_BYTES) fail(DOCX_MESSAGES.tooLarge);
  const part = locateDocumentPart(bytes);
  const stored = partData(bytes, part);
  let content: Uint8Array;
  if (part.method === 0) content = stored;
  else if (part.method === 8) content = await inflateLimited(stored, MAX_DOCUMENT_PART_BYTES);
  else return fail(DOCX_MESSAGES.unsupportedMethod);
  if (content.byteLength > MAX_DOCUMENT_PART_BYTES) fail(DOCX_MESSAGES.inflatedTooLarge);
  return markersOfDocumentXml(new TextDecoder().decode(content));
}
