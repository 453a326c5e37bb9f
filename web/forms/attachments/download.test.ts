import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../core";
import { browserTimers } from "../../kit/logic";
import { type DownloadEnv, DOWNLOAD_STALL_MS, downloadFile, filenameFromDisposition } from "./download";

describe("filenameFromDisposition", () => {
  it.each([
    [`attachment; filename*=UTF-8''rel%C3%B3rio%20final.pdf`, "relório final.pdf"],
    [`attachment; filename="velho.pdf"; filename*=utf-8''novo%20nome.pdf`, "novo nome.pdf"],
    [`attachment; filename*=UTF-8''%E0%A4%A.pdf`, "reserva.bin"],
    [`attachment; filename="com espaço.txt"`, "com espaço.txt"],
    [`attachment; filename=simples.csv; size=3`, "simples.csv"],
    [`inline`, "reserva.bin"],
  ])("%s names %s", (header, name) => {
    expect(filenameFromDisposition(header, "reserva.bin")).toBe(name);
  });

  it("takes the fallback without a header", () => {
    expect(filenameFromDisposition(null, "reserva.bin")).toBe("reserva.bin");
  });
});

/** A download whose bytes arrive when the test says so; the stream fails when the request is aborted. */
function slowServer(headers: Record<string, string> = {}) {
  let push: ReadableStreamDefaultController<Uint8Array> | null = null;
  const requests: { url: string; init: RequestInit }[] = [];
  const saved: { blob: Blob; name: string }[] = [];
  const env: DownloadEnv = {
    fetch: (url, init) => {
      requests.push({ url, init });
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          push = controller;
          init.signal?.addEventListener("abort", () => {
            controller.error(init.signal?.reason);
          });
        },
      });
      return Promise.resolve(new Response(body, { status: 200, headers }));
    },
    save: (blob, name) => saved.push({ blob, name }),
    token: () => "T1",
    timers: browserTimers,
  };
  return {
    env,
    requests,
    saved,
    send: (text: string) => push?.enqueue(new TextEncoder().encode(text)),
    end: () => push?.close(),
  };
}

describe("downloadFile", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("asks for the version with the token and saves under the server's name", async () => {
    const server = slowServer({ "Content-Disposition": 'attachment; filename="contrato.pdf"' });
    const done = downloadFile("f 1", 2, "arquivo.pdf", server.env);
    await vi.advanceTimersByTimeAsync(0);
    server.send("abc");
    server.end();
    await done;
    expect(server.requests[0]?.url).toBe("/api/files/f%201/download?version=2");
    expect(server.requests[0]?.init.headers).toEqual({ Accept: "*/*", Authorization: "Bearer T1" });
    expect(server.saved.map((file) => file.name)).toEqual(["contrato.pdf"]);
    expect(await server.saved[0]?.blob.text()).toBe("abc");
  });

  it("keeps a download that takes longer than the limit while its bytes keep arriving", async () => {
    const server = slowServer();
    const done = downloadFile("f1", undefined, "", server.env);
    for (let chunk = 0; chunk < 5; chunk += 1) {
      await vi.advanceTimersByTimeAsync(DOWNLOAD_STALL_MS - 1000);
      server.send("x");
    }
    server.end();
    await done;
    expect(server.requests[0]?.url).toBe("/api/files/f1/download");
    expect(server.saved[0]?.name).toBe("arquivo");
    expect(await server.saved[0]?.blob.text()).toBe("xxxxx");
  });

  it("gives up when no byte arrives for the whole limit", async () => {
    const server = slowServer();
    const done = downloadFile("f1", undefined, "a.pdf", server.env);
    const failure = done.catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(1000);
    server.send("x");
    await vi.advanceTimersByTimeAsync(DOWNLOAD_STALL_MS);
    expect(await failure).toMatchObject({ name: "TimeoutError" });
    expect(server.saved).toEqual([]);
  });

  it("turns a refusal into an ApiError from its body", async () => {
    const env: DownloadEnv = {
      ...slowServer().env,
      fetch: () =>
        Promise.resolve(
          new Response(JSON.stringify({ error: { code: "forbidden", message: "Sem acesso." } }), {
            status: 403,
          }),
        ),
    };
    const error: unknown = await downloadFile("f1", undefined, "a", env).catch((failure: unknown) => failure);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 403, code: "forbidden", message: "Sem acesso." });
  });
});
