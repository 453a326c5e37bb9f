import { describe, expect, it } from "vitest";
import { ApiError } from "../../core";
import {
  FileUpload,
  TransportFailure,
  UploadCancelled,
  cleanFilename,
  multipartBody,
  newBoundary,
  uploadErrorMessage,
  uploadPercent,
  xhrTransport,
  type TransportAnswer,
  type TransportRequest,
  type XhrLike,
} from "./upload";

const pdf = (name = "nota.pdf", content = "%PDF-1"): File =>
  new File([content], name, { type: "application/pdf" });

describe("cleanFilename", () => {
  it.each([
    ['C:\\docs\\"a".pdf', "a.pdf"],
    ["/tmp/x/relatório final.pdf", "relatório final.pdf"],
    ["  espaços.txt  ", "espaços.txt"],
    ['linha\r\nquebrada".csv', "linhaquebrada.csv"],
    ["pasta/", "arquivo"],
    ['""', "arquivo"],
  ])("%j is sent as %j", (name, sent) => {
    expect(cleanFilename(name)).toBe(sent);
  });
});

describe("multipart body", () => {
  it("writes the text parts, the file part and the closing boundary byte for byte", async () => {
    const body = multipartBody(
      "----varnelbpmsabc",
      [
        ["ownerType", "request"],
        ["ownerId", "r1"],
      ],
      new File(["abc"], "a\\b.txt", { type: "" }),
    );
    expect(body.type).toBe("multipart/form-data; boundary=----varnelbpmsabc");
    expect(await body.text()).toBe(
      "------varnelbpmsabc\r\n" +
        'Content-Disposition: form-data; name="ownerType"\r\n\r\nrequest\r\n' +
        "------varnelbpmsabc\r\n" +
        'Content-Disposition: form-data; name="ownerId"\r\n\r\nr1\r\n' +
        "------varnelbpmsabc\r\n" +
        'Content-Disposition: form-data; name="file"; filename="b.txt"\r\n' +
        "Content-Type: application/octet-stream\r\n\r\n" +
        "abc\r\n------varnelbpmsabc--\r\n",
    );
  });

  it("makes boundaries of the fixed prefix and ten base-36 characters", () => {
    expect(newBoundary()).toMatch(/^----varnelbpms[0-9a-z]{10}$/);
    expect(newBoundary(() => 0.999)).toBe("----varnelbpmszzzzzzzzzz");
  });
});

describe("uploadPercent", () => {
  it.each([
    [0, 100, 0],
    [49.4, 100, 49],
    [995, 1000, 99],
    [1000, 1000, 99],
    [10, 0, null],
    [10, Number.NaN, null],
  ])("%d of %d is %s", (sent, total, percent) => {
    expect(uploadPercent(sent, total)).toBe(percent);
  });
});

interface Sent {
  request: TransportRequest;
  signal: AbortSignal;
}

/** A transport that records the request and answers when told. */
function controlledTransport() {
  const sent: Sent[] = [];
  let settle: { resolve: (answer: TransportAnswer) => void; reject: (error: unknown) => void } | null = null;
  const transport = (request: TransportRequest, signal: AbortSignal): Promise<TransportAnswer> => {
    sent.push({ request, signal });
    return new Promise((resolve, reject) => {
      settle = { resolve, reject };
      signal.addEventListener("abort", () => {
        reject(new TransportFailure("abort"));
      });
    });
  };
  return {
    transport,
    sent,
    answer: (status: number, body: unknown) => settle?.resolve({ status, text: JSON.stringify(body) }),
    fail: (error: unknown) => settle?.reject(error),
  };
}

describe("FileUpload", () => {
  it("sends the headers, reports progress below 100 until the answer and reads the result", async () => {
    const control = controlledTransport();
    const percents: number[] = [];
    const upload = new FileUpload({
      path: "/files",
      fields: [["ownerType", "request"]],
      file: pdf(),
      boundary: "----varnelbpmsfixed",
      idempotencyKey: "key-1",
      bearerToken: "T1",
      transport: control.transport,
      onProgress: (percent) => percents.push(percent),
    });
    const started = upload.start();
    const { request } = control.sent[0] ?? expect.fail("nothing sent");
    expect(request.url).toBe("/api/files");
    expect(request.timeoutMs).toBe(120_000);
    expect(request.headers).toEqual({
      "Content-Type": "multipart/form-data; boundary=----varnelbpmsfixed",
      Accept: "application/json",
      Authorization: "Bearer T1",
      "Idempotency-Key": "key-1",
    });
    request.onProgress(500, 1000);
    request.onProgress(1000, 1000);
    expect(upload.percent).toBe(99);
    control.answer(201, {
      data: { file: { id: "f1", name: "nota.pdf" }, ref: { fileId: "f1", sha256: "x" } },
    });
    const result = await started;
    expect(result.file.id).toBe("f1");
    expect(result.ref).toEqual({ fileId: "f1", version: 1, sha256: "x" });
    expect(percents).toEqual([50, 99, 100]);
  });

  it("sends no Authorization header for an empty token", async () => {
    const control = controlledTransport();
    const started = new FileUpload({
      path: "/x",
      file: pdf(),
      bearerToken: "",
      transport: control.transport,
    }).start();
    expect(control.sent[0]?.request.headers["Authorization"]).toBeUndefined();
    control.answer(200, {});
    await started;
  });

  it.each([
    [
      "a refusal maps the error body",
      (c: ReturnType<typeof controlledTransport>) =>
        c.answer(413, { error: { code: "file_too_large", message: "Grande." } }),
      { status: 413, code: "file_too_large", message: "Grande." },
    ],
    [
      "a refusal without body takes the status default",
      (c: ReturnType<typeof controlledTransport>) => c.answer(500, null),
      { status: 500, code: "http_500", message: "O serviço está indisponível agora." },
    ],
    [
      "a network failure",
      (c: ReturnType<typeof controlledTransport>) => c.fail(new TransportFailure("network")),
      { status: 0, code: "network_error", message: "Falha de conexão durante o envio." },
    ],
    [
      "a timeout",
      (c: ReturnType<typeof controlledTransport>) => c.fail(new TransportFailure("timeout")),
      {
        status: 0,
        code: "upload_timeout",
        message: "O envio demorou demais e foi interrompido. Tente de novo.",
      },
    ],
  ])("%s becomes an ApiError", async (_case, act, expected) => {
    const control = controlledTransport();
    const started = new FileUpload({ path: "/files", file: pdf(), transport: control.transport }).start();
    act(control);
    const error: unknown = await started.catch((failure: unknown) => failure);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject(expected);
  });

  it("a cancelled upload fails with UploadCancelled and never reaches 100", async () => {
    const control = controlledTransport();
    const upload = new FileUpload({ path: "/files", file: pdf(), transport: control.transport });
    const started = upload.start();
    upload.cancel();
    const error: unknown = await started.catch((failure: unknown) => failure);
    expect(error).toBeInstanceOf(UploadCancelled);
    expect(error).toMatchObject({ name: "UploadCancelled", message: "Envio cancelado." });
    expect(upload.percent).toBe(0);
  });
});

describe("uploadErrorMessage", () => {
  const api = (status: number, code: string, message = "Do servidor."): ApiError =>
    new ApiError({ status, code, message, rawPayload: null });
  it.each([
    [new UploadCancelled(), "Envio cancelado."],
    [api(403, "forbidden"), "Acesso negado: o registro não permite anexar arquivos."],
    [api(415, "file_type_not_allowed"), "Formato não aceito pelo servidor."],
    [api(413, "file_too_large"), "Arquivo maior que o limite permitido."],
    [api(409, "file_count_exceeded"), "Limite de arquivos do registro atingido."],
    [api(422, "other"), "Do servidor."],
    [new TypeError("boom"), "Não foi possível enviar o arquivo."],
  ])("%o reads %s", (error, text) => {
    expect(uploadErrorMessage(error)).toBe(text);
  });
});

// Node has no ProgressEvent; the transport reads only these members.
const progressEvent = (init: Partial<ProgressEvent> = {}): ProgressEvent =>
  ({ lengthComputable: false, loaded: 0, total: 0, ...init }) as ProgressEvent;

class FakeXhr implements XhrLike {
  timeout = 0;
  status = 0;
  responseText = "";
  readonly upload: XhrLike["upload"] = { onprogress: null };
  onload: XhrLike["onload"] = null;
  onerror: XhrLike["onerror"] = null;
  ontimeout: XhrLike["ontimeout"] = null;
  onabort: XhrLike["onabort"] = null;
  readonly headers: Record<string, string> = {};
  opened = "";
  body: Blob | null = null;

  open(method: string, url: string): void {
    this.opened = `${method} ${url}`;
  }
  setRequestHeader(name: string, value: string): void {
    this.headers[name] = value;
  }
  send(body: Blob): void {
    this.body = body;
  }
  abort(): void {
    this.onabort?.(progressEvent());
  }
}

describe("xhrTransport", () => {
  function start(signal = new AbortController().signal) {
    const xhr = new FakeXhr();
    const progress: [number, number][] = [];
    const answer = xhrTransport(() => xhr)(
      {
        url: "/api/files",
        headers: { Accept: "application/json" },
        body: new Blob(["x"]),
        timeoutMs: 120_000,
        onProgress: (sent, total) => progress.push([sent, total]),
      },
      signal,
    );
    return { xhr, progress, answer };
  }

  it("posts the body with its headers and time limit and reads the answer", async () => {
    const { xhr, progress, answer } = start();
    expect(xhr.opened).toBe("POST /api/files");
    expect(xhr.timeout).toBe(120_000);
    expect(xhr.headers).toEqual({ Accept: "application/json" });
    xhr.upload.onprogress?.(progressEvent({ lengthComputable: true, loaded: 1, total: 2 }));
    xhr.upload.onprogress?.(progressEvent({ loaded: 2 }));
    xhr.status = 201;
    xhr.responseText = "{}";
    xhr.onload?.(progressEvent());
    expect(await answer).toEqual({ status: 201, text: "{}" });
    expect(progress).toEqual([[1, 2]]);
  });

  it.each([
    ["network", (xhr: FakeXhr) => xhr.onerror?.(progressEvent())],
    ["timeout", (xhr: FakeXhr) => xhr.ontimeout?.(progressEvent())],
  ] as const)("reports a %s failure", async (kind, act) => {
    const { xhr, answer } = start();
    act(xhr);
    await expect(answer).rejects.toMatchObject({ kind });
  });

  it("aborts the request when the signal fires", async () => {
    const controller = new AbortController();
    const { answer } = start(controller.signal);
    controller.abort();
    await expect(answer).rejects.toMatchObject({ kind: "abort" });
  });
});
