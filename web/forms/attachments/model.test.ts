import { describe, expect, it } from "vitest";
import {
  DEFAULT_UPLOAD_LIMITS,
  authorText,
  checkUploadFile,
  fileExtension,
  formatFileSize,
  isImageFile,
  normalizeFileRecord,
  normalizeFileVersion,
  normalizeUploadResult,
  usageKindLabel,
} from "./model";

describe("formatFileSize", () => {
  it.each([
    [Number.NaN, "—"],
    [-1, "—"],
    [Number.POSITIVE_INFINITY, "—"],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "1,5 KB"],
    [1.5 * 1024 * 1024, "1,5 MB"],
    [10 * 1024 * 1024, "10 MB"],
    [1024 ** 3 * 2.25, "2,3 GB"],
    [1024 ** 4, "1.024 GB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe("checkUploadFile", () => {
  const limits = { maxSize: 1024, maxFiles: 5, accept: [".pdf", ".PNG"] };

  it.each([
    [{ name: "a.pdf", size: 10, type: "application/pdf" }, null],
    [{ name: "FOTO.png", size: 10, type: "image/png" }, null],
    [{ name: "a.exe", size: 10, type: "" }, "Formato não aceito. Aceitos: .pdf, .PNG."],
    [{ name: "semextensao", size: 10, type: "" }, "Formato não aceito. Aceitos: .pdf, .PNG."],
    [{ name: ".pdf", size: 10, type: "" }, "Formato não aceito. Aceitos: .pdf, .PNG."],
    [{ name: "a.pdf", size: 2048, type: "" }, "Arquivo maior que o limite de 1 KB."],
    [{ name: "a.pdf", size: 0, type: "" }, "Arquivo vazio."],
    // The extension is checked first.
    [{ name: "a.exe", size: 0, type: "" }, "Formato não aceito. Aceitos: .pdf, .PNG."],
  ])("%o gives %s", (file, reason) => {
    expect(checkUploadFile(file, limits)).toBe(reason);
  });

  it("takes any extension when the list is empty", () => {
    expect(checkUploadFile({ name: "x", size: 1, type: "" }, { ...limits, accept: [] })).toBeNull();
  });

  it("refuses with the default limit in megabytes", () => {
    expect(checkUploadFile({ name: "a.pdf", size: 11 * 1024 * 1024, type: "" }, DEFAULT_UPLOAD_LIMITS)).toBe(
      "Arquivo maior que o limite de 10 MB.",
    );
  });
});

describe("file names and kinds", () => {
  it.each([
    ["relatorio.PDF", ".pdf"],
    ["a.tar.gz", ".gz"],
    [".bashrc", ""],
    ["fim.", ""],
    ["nada", ""],
  ])("the extension of %s is %j", (name, extension) => {
    expect(fileExtension(name)).toBe(extension);
  });

  it.each([
    [{ name: "x.bin", type: "image/heic" }, true],
    [{ name: "foto.WEBP", type: "" }, true],
    [{ name: "doc.pdf", type: "application/pdf" }, false],
  ])("%o is previewed: %s", (file, image) => {
    expect(isImageFile(file)).toBe(image);
  });

  it.each([
    [" Ana ", "u1", "Ana"],
    ["", "ana.souza", "ana.souza"],
    [undefined, "65a1b2c3d4e5f60718293a4b", "—"],
    ["  ", "", "—"],
  ])("author %j with id %j reads %s", (name, id, text) => {
    expect(authorText(name, id)).toBe(text);
  });

  it.each([
    ["Decision", "decisão"],
    ["approval", "aprovação"],
    ["SIGNATURE", "assinatura"],
    ["task", "tarefa"],
    ["review", "review"],
  ])("usage %s is shown as %s", (kind, label) => {
    expect(usageKindLabel(kind)).toBe(label);
  });
});

describe("file normalisers", () => {
  it("give every missing member its default", () => {
    expect(normalizeFileRecord({ id: "f1" })).toEqual({
      id: "f1",
      ownerType: "",
      ownerId: "",
      name: "",
      currentVersion: 1,
      versionsCount: 1,
      size: 0,
      contentType: "",
      createdBy: "",
      createdAt: "",
    });
    expect(normalizeFileVersion({ usedIn: [{ kind: "task" }, 3] })).toEqual({
      fileId: "",
      version: 1,
      name: "",
      size: 0,
      contentType: "",
      sha256: "",
      status: "ready",
      uploadedBy: { id: "", name: "" },
      uploadedAt: "",
      usedIn: [
        { kind: "task", taskId: "", at: "" },
        { kind: "", taskId: "", at: "" },
      ],
    });
  });

  it("read the exact reference of an upload", () => {
    const result = normalizeUploadResult({
      file: { id: "f1", fieldId: "anexos", currentVersion: 2 },
      version: { fileId: "f1", version: 2 },
      ref: { fileId: "f1", version: "2", sha256: "ab" },
    });
    expect(result.file.fieldId).toBe("anexos");
    expect(result.ref).toEqual({ fileId: "f1", version: 1, sha256: "ab" });
  });
});
