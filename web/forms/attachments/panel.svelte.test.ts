import { describe, expect, it } from "vitest";
import { ApiError, type ApiRequestOptions } from "../../core";
import { listAllFiles } from "./api";
import { type FileRecord, normalizeUploadResult } from "./model";
import { AttachmentsPanelState, type PanelDeps } from "./panel.svelte";
import { UploadQueue } from "./queue.svelte";

const target = { ownerType: "request", ownerId: "r1", fieldId: "anexos" };

/** The file list of one owner, twelve a page, as the server answers it. */
function server(count: number, failing = false) {
  const calls: string[] = [];
  const files = Array.from({ length: count }, (_, index) => ({
    id: `f${String(index + 1)}`,
    name: `${String(index + 1)}.pdf`,
  }));
  const request = (path: string, options: ApiRequestOptions): Promise<unknown> => {
    const query = options.query ?? {};
    calls.push(`${path}?page=${String(query["page"] ?? "")}&fieldId=${String(query["fieldId"] ?? "")}`);
    if (failing)
      return Promise.reject(new ApiError({ status: 403, code: "forbidden", message: "x", rawPayload: null }));
    if (path.endsWith("/paginator")) {
      return Promise.resolve({ total: count, pages: Math.max(1, Math.ceil(count / 12)), perPage: 12 });
    }
    const page = Number(query["page"]);
    return Promise.resolve(files.slice((page - 1) * 12, page * 12));
  };
  return { calls, request, store: (name: string) => files.push({ id: name, name }) };
}

function panelFor(count: number, failing = false) {
  const backend = server(count, failing);
  const reported: FileRecord[][] = [];
  let finish: (() => void) | null = null;
  const deps: PanelDeps = {
    request: backend.request,
    listAll: (owner, signal) => listAllFiles(owner, signal, backend.request),
    newQueue: (onUploaded) =>
      new UploadQueue(onUploaded, {
        send: () => ({
          result: new Promise((resolve) => {
            finish = () => {
              backend.store("novo.pdf");
              resolve(normalizeUploadResult({}));
            };
          }),
          cancel: () => undefined,
        }),
        newKey: () => "k",
        newBoundary: () => "b",
        preview: () => null,
        release: () => undefined,
      }),
    download: () => Promise.resolve(),
  };
  const panel = new AttachmentsPanelState(() => ({ onfiles: (files) => reported.push(files) }), deps);
  return { panel, reported, calls: backend.calls, finish: () => finish?.() };
}

describe("AttachmentsPanelState: the files reported for a field's value", () => {
  it("are every file of the owner and field, not only the page on screen", async () => {
    const { panel, reported, calls } = panelFor(14);
    await panel.open(target);
    expect(panel.list.items).toHaveLength(12);
    expect(reported.map((files) => files.length)).toEqual([14]);
    expect(reported[0]?.map((file) => file.id)).toEqual(
      Array.from({ length: 14 }, (_, index) => `f${String(index + 1)}`),
    );
    expect(calls.every((call) => call.endsWith("fieldId=anexos"))).toBe(true);
  });

  it("are the page itself when one page holds them all, with no further call", async () => {
    const { panel, reported, calls } = panelFor(3);
    await panel.open(target);
    expect(reported.map((files) => files.length)).toEqual([3]);
    expect(calls).toEqual(["/files?page=1&fieldId=anexos", "/files/paginator?page=&fieldId=anexos"]);
  });

  it("are not reported when the list failed, so the value keeps what it had", async () => {
    const { panel, reported } = panelFor(3, true);
    await panel.open(target);
    expect(panel.list.error).toBe("Acesso negado: você não tem permissão para ver os anexos deste registro.");
    expect(reported).toEqual([]);
  });
});

describe("AttachmentsPanelState.count", () => {
  it("adds the uploads finished since the list loaded, once: the reload that follows counts them itself", async () => {
    const { panel, reported, finish } = panelFor(3);
    await panel.open(target);
    expect(panel.count).toBe(3);
    panel.upload([new File(["x"], "novo.pdf")], { maxSize: 100, maxFiles: 5, accept: [".pdf"] });
    finish();
    await Promise.resolve();
    await Promise.resolve();
    expect(panel.queue.doneCount).toBe(1);
    expect(panel.count).toBe(4);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(panel.list.items).toHaveLength(4);
    expect(panel.count).toBe(4);
    expect(reported.map((files) => files.length)).toEqual([3, 4]);
  });
});
