import { describe, expect, it } from "vitest";
import { ApiError } from "../../core";
import { normalizeUploadResult } from "./model";
import {
  type QueuedUpload,
  type UploadQueueDeps,
  UploadQueue,
  browserQueueDeps,
  transportSender,
} from "./queue.svelte";
import { TransportFailure, UploadCancelled, type TransportRequest } from "./upload";

const target = { ownerType: "request", ownerId: "r1", fieldId: "anexos" };
const limits = { maxSize: 1000, maxFiles: 5, accept: [".pdf", ".png"] };
const file = (name: string, size = 10): File => new File(["x".repeat(size)], name);
const settle = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/** Every send waits until the test answers it; keys and boundaries are numbered. */
function harness() {
  const sends: { upload: QueuedUpload; resolve: () => void; reject: (error: unknown) => void }[] = [];
  const released: string[] = [];
  let keys = 0;
  const deps: UploadQueueDeps = {
    send: (upload) => {
      let cancel = (): void => undefined;
      const result = new Promise<ReturnType<typeof normalizeUploadResult>>((resolve, reject) => {
        sends.push({
          upload,
          resolve: () => {
            resolve(normalizeUploadResult({}));
          },
          reject,
        });
        cancel = () => {
          reject(new UploadCancelled());
        };
      });
      return {
        result,
        cancel: () => {
          cancel();
        },
      };
    },
    newKey: () => `key-${String(++keys)}`,
    newBoundary: () => `boundary-${String(keys)}`,
    preview: (image) => (image.name.endsWith(".png") ? `blob:${image.name}` : null),
    release: (url) => released.push(url),
  };
  let uploaded = 0;
  const queue = new UploadQueue(() => (uploaded += 1), deps);
  return { queue, sends, released, uploaded: () => uploaded };
}

const statuses = (queue: UploadQueue): string[] => queue.items.map((item) => `${item.name}:${item.status}`);

describe("UploadQueue.add", () => {
  it("counts stored and queued files against maxFiles and refuses the rest", () => {
    const { queue } = harness();
    queue.add([file("a.pdf")], target, limits, 3);
    queue.add([file("b.pdf"), file("c.pdf"), file("d.pdf")], target, limits, 3);
    expect(statuses(queue)).toEqual(["a.pdf:enviando", "b.pdf:aguardando"]);
    expect(queue.rejected).toEqual([
      { id: "recusa-3", name: "c.pdf", size: 10, reason: "Limite de 5 arquivos atingido." },
      { id: "recusa-4", name: "d.pdf", size: 10, reason: "Limite de 5 arquivos atingido." },
    ]);
    expect(queue.items.map((item) => item.id)).toEqual(["envio-1", "envio-2"]);
  });

  it("refuses a file that fails the local checks with the check's reason", () => {
    const { queue } = harness();
    queue.add([file("vazio.pdf", 0), file("grande.pdf", 2000), file("x.exe")], target, limits, 0);
    expect(queue.rejected.map((rejected) => rejected.reason)).toEqual([
      "Arquivo vazio.",
      "Arquivo maior que o limite de 1000 B.",
      "Formato não aceito. Aceitos: .pdf, .png.",
    ]);
    expect(queue.items).toEqual([]);
  });
});

describe("UploadQueue draining", () => {
  it("sends one file at a time and tells the panel of each success", async () => {
    const { queue, sends, uploaded } = harness();
    queue.add([file("a.pdf"), file("b.png")], target, limits, 0);
    expect(sends).toHaveLength(1);
    sends[0]?.upload.onProgress(100);
    expect(queue.items[0]?.percent).toBe(99);
    sends[0]?.resolve();
    await settle();
    expect(statuses(queue)).toEqual(["a.pdf:concluido", "b.png:enviando"]);
    expect(queue.items[0]?.percent).toBe(100);
    expect(sends).toHaveLength(2);
    sends[1]?.resolve();
    await settle();
    expect(queue.doneCount).toBe(2);
    expect(uploaded()).toBe(2);
  });

  it("sends a replacement as a new version of its file, outside the count", () => {
    const { queue, sends } = harness();
    queue.replace(file("v2.pdf"), "f9", target, { ...limits, maxFiles: 0 });
    expect(sends[0]?.upload.fileId).toBe("f9");
  });

  it("marks a failure with its text and a cancellation as cancelled", async () => {
    const { queue, sends } = harness();
    queue.add([file("a.pdf"), file("b.pdf")], target, limits, 0);
    sends[0]?.reject(new ApiError({ status: 413, code: "file_too_large", message: "x", rawPayload: null }));
    await settle();
    queue.cancel("envio-2");
    await settle();
    expect(queue.items.map((item) => [item.status, item.error])).toEqual([
      ["falhou", "Arquivo maior que o limite permitido."],
      ["cancelado", null],
    ]);
  });
});

describe("UploadQueue.retry", () => {
  it("repeats a timed-out upload with the same idempotency key and body boundary", async () => {
    const { queue, sends } = harness();
    queue.add([file("a.pdf")], target, limits, 0);
    sends[0]?.reject(
      new ApiError({
        status: 0,
        code: "upload_timeout",
        message: "O envio demorou demais.",
        rawPayload: null,
      }),
    );
    await settle();
    expect(queue.items[0]?.status).toBe("falhou");
    queue.retry("envio-1");
    expect(queue.items[0]?.status).toBe("enviando");
    queue.add([file("b.pdf")], target, limits, 0);
    sends[1]?.resolve();
    await settle();
    expect(
      sends.map((send) => [send.upload.file.name, send.upload.idempotencyKey, send.upload.boundary]),
    ).toEqual([
      ["a.pdf", "key-1", "boundary-1"],
      ["a.pdf", "key-1", "boundary-1"],
      ["b.pdf", "key-2", "boundary-2"],
    ]);
  });

  it("sends the retry as the same request: the same Idempotency-Key header and the same body", async () => {
    const requests: TransportRequest[] = [];
    const timedOut = () => Promise.reject(new TransportFailure("timeout"));
    const stored = () =>
      Promise.resolve({ status: 201, text: JSON.stringify({ data: { file: { id: "f1" } } }) });
    const queue = new UploadQueue(undefined, {
      ...browserQueueDeps,
      preview: () => null,
      send: transportSender((request) => {
        requests.push(request);
        return requests.length === 1 ? timedOut() : stored();
      }),
    });
    queue.add([file("a.pdf")], target, limits, 0);
    await settle();
    expect(queue.items[0]?.error).toBe("O envio demorou demais e foi interrompido. Tente de novo.");
    queue.retry("envio-1");
    await settle();
    expect(queue.items[0]?.status).toBe("concluido");
    const [first, second] = requests;
    expect(first?.headers["Idempotency-Key"]).toMatch(/.+/);
    expect(second?.headers).toEqual(first?.headers);
    expect(await second?.body.text()).toBe(await first?.body.text());
  });

  it("checks a cancelled file again against the limits in force", async () => {
    const { queue, sends } = harness();
    queue.add([file("a.pdf", 500)], target, limits, 0);
    queue.cancel("envio-1");
    await settle();
    queue.add([], target, { ...limits, maxSize: 100 }, 0);
    queue.retry("envio-1");
    expect(queue.items[0]).toMatchObject({ status: "falhou", error: "Arquivo maior que o limite de 100 B." });
    expect(sends).toHaveLength(1);
  });

  it("does nothing for a file that is queued, sending or done", () => {
    const { queue, sends } = harness();
    queue.add([file("a.pdf"), file("b.pdf")], target, limits, 0);
    queue.retry("envio-1");
    queue.retry("envio-2");
    expect(sends).toHaveLength(1);
  });
});

describe("UploadQueue clean-up", () => {
  it("frees previews as items go, and takes nothing after dispose", async () => {
    const { queue, sends, released } = harness();
    queue.add([file("a.png"), file("b.png"), file("c.png")], target, limits, 0);
    sends[0]?.resolve();
    await settle();
    queue.cancel("envio-3");
    queue.clearFinished();
    expect(statuses(queue)).toEqual(["b.png:enviando"]);
    expect(released).toEqual(["blob:a.png", "blob:c.png"]);
    queue.dispose();
    await settle();
    expect(queue.items).toEqual([]);
    expect(released).toEqual(["blob:a.png", "blob:c.png", "blob:b.png"]);
    queue.add([file("d.pdf")], target, limits, 0);
    expect(queue.items).toEqual([]);
    expect(sends).toHaveLength(2);
  });

  it("dismisses one refusal or one item", () => {
    const { queue } = harness();
    queue.add([file("a.exe"), file("b.pdf")], target, limits, 0);
    queue.dismissRejected("recusa-1");
    queue.dismiss("envio-2");
    expect(queue.rejected).toEqual([]);
    expect(queue.items).toEqual([]);
  });
});
