// One file sent as a hand-built multipart body, with upload progress. XHR rather than fetch: only XHR reports
// how much of the body has left. The conventions of the one request function are copied: the API base, the
// bearer token, the unwrapped answer and the error record.

import { ApiError, apiUrl, errorFromResponse, session, unwrapData } from "../../core";
import { randomBase36, type RandomSource } from "../model";
import { type UploadResult, normalizeUploadResult } from "./model";

export const UPLOAD_TIMEOUT_MS = 120_000;

/** Raised by `FileUpload.start` when the upload was cancelled. */
export class UploadCancelled extends Error {
  override readonly name = "UploadCancelled";
  constructor() {
    super("Envio cancelado.");
  }
}

export function newBoundary(random: RandomSource = Math.random): string {
  return `----varnelbpms${randomBase36(10, random)}`;
}

/** The name sent for a file: its last path segment, without quotes or line breaks; "arquivo" when nothing is left. */
export function cleanFilename(name: string): string {
  const segment = name.split(/[/\\]/).pop() ?? "";
  const cleaned = segment.replace(/["\r\n]/g, "").trim();
  return cleaned === "" ? "arquivo" : cleaned;
}

export type MultipartFields = readonly (readonly [name: string, value: string])[];

/** What the body needs of the file: its bytes, name and type. */
export interface UploadFile extends Blob {
  readonly name: string;
}

export function multipartContentType(boundary: string): string {
  return `multipart/form-data; boundary=${boundary}`;
}

/** Text parts in order, then the file part, then the closing boundary. */
export function multipartBody(boundary: string, fields: MultipartFields, file: UploadFile): Blob {
  const head = fields
    .map(
      ([name, value]) =>
        `--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`,
    )
    .join("");
  const fileHead =
    `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${cleanFilename(file.name)}"\r\n` +
    `Content-Type: ${file.type === "" ? "application/octet-stream" : file.type}\r\n\r\n`;
  return new Blob([head, fileHead, file, `\r\n--${boundary}--\r\n`], {
    type: multipartContentType(boundary),
  });
}

/** Progress while sending: never 100 before the server has answered. Null when the total is unknown. */
export function uploadPercent(sent: number, total: number): number | null {
  if (!Number.isFinite(total) || total <= 0) return null;
  return Math.min(99, Math.round((sent / total) * 100));
}

export interface TransportRequest {
  readonly url: string;
  readonly headers: Readonly<Record<string, string>>;
  readonly body: Blob;
  readonly timeoutMs: number;
  readonly onProgress: (sent: number, total: number) => void;
}

export interface TransportAnswer {
  readonly status: number;
  readonly text: string;
}

export type TransportFailureKind = "network" | "timeout" | "abort";

/** How the transport says that no answer came. */
export class TransportFailure extends Error {
  readonly kind: TransportFailureKind;
  constructor(kind: TransportFailureKind) {
    super(kind);
    this.name = "TransportFailure";
    this.kind = kind;
  }
}

export type UploadTransport = (request: TransportRequest, signal: AbortSignal) => Promise<TransportAnswer>;

/** The part of XMLHttpRequest the transport uses, so tests can hand in their own. */
export interface XhrLike {
  timeout: number;
  readonly status: number;
  readonly responseText: string;
  readonly upload: { onprogress: ((event: ProgressEvent) => void) | null };
  onload: ((event: ProgressEvent) => void) | null;
  onerror: ((event: ProgressEvent) => void) | null;
  ontimeout: ((event: ProgressEvent) => void) | null;
  onabort: ((event: ProgressEvent) => void) | null;
  open(method: string, url: string): void;
  setRequestHeader(name: string, value: string): void;
  send(body: Blob): void;
  abort(): void;
}

export function xhrTransport(create: () => XhrLike = () => new XMLHttpRequest()): UploadTransport {
  return (request, signal) =>
    new Promise<TransportAnswer>((resolve, reject) => {
      if (signal.aborted) {
        reject(new TransportFailure("abort"));
        return;
      }
      const xhr = create();
      const onAbort = (): void => {
        xhr.abort();
      };
      const settle = (): void => {
        signal.removeEventListener("abort", onAbort);
      };
      xhr.open("POST", request.url);
      xhr.timeout = request.timeoutMs;
      for (const [name, value] of Object.entries(request.headers)) {
        xhr.setRequestHeader(name, value);
      }
      xhr.upload.onprogress = (event) => {
        if (event.lengthComputable) request.onProgress(event.loaded, event.total);
      };
      xhr.onload = () => {
        settle();
        resolve({ status: xhr.status, text: xhr.responseText });
      };
      xhr.onerror = () => {
        settle();
        reject(new TransportFailure("network"));
      };
      xhr.ontimeout = () => {
        settle();
        reject(new TransportFailure("timeout"));
      };
      xhr.onabort = () => {
        settle();
        reject(new TransportFailure("abort"));
      };
      signal.addEventListener("abort", onAbort, { once: true });
      xhr.send(request.body);
    });
}

export interface FileUploadOptions<T> {
  /** Server path, e.g. "/files" or "/files/{id}/versions". */
  readonly path: string;
  /** Text parts, sent before the file in this order. */
  readonly fields?: MultipartFields;
  readonly file: UploadFile;
  /** Kept by the caller across retries, so that a repeated upload has the same body. */
  readonly boundary?: string;
  /** One per queued upload: the server answers a retry of the same upload with its first answer. */
  readonly idempotencyKey?: string;
  /** Sent instead of the session's token; "" sends none. */
  readonly bearerToken?: string;
  readonly onProgress?: (percent: number) => void;
  /** Reads the unwrapped answer; an UploadResult by default. */
  readonly read?: (answer: unknown) => T;
  readonly transport?: UploadTransport;
}

/** A body read as JSON; an empty or unreadable one is null, as the request function reads it. */
export function parseJsonBody(text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

function transportError(kind: TransportFailureKind): Error {
  switch (kind) {
    case "abort":
      return new UploadCancelled();
    case "timeout":
      return new ApiError({
        status: 0,
        code: "upload_timeout",
        message: "O envio demorou demais e foi interrompido. Tente de novo.",
        rawPayload: null,
      });
    case "network":
      return new ApiError({
        status: 0,
        code: "network_error",
        message: "Falha de conexão durante o envio.",
        rawPayload: null,
      });
  }
}

/** One upload of one file; `start` once, `cancel` at any time. */
export class FileUpload<T = UploadResult> {
  readonly #options: FileUploadOptions<T>;
  readonly #controller = new AbortController();
  #percent = 0;

  constructor(options: FileUploadOptions<T>) {
    this.#options = options;
  }

  get percent(): number {
    return this.#percent;
  }

  async start(): Promise<T> {
    const options = this.#options;
    const boundary = options.boundary ?? newBoundary();
    const headers: Record<string, string> = {
      "Content-Type": multipartContentType(boundary),
      Accept: "application/json",
    };
    const token = options.bearerToken ?? session.jwt;
    if (token !== null && token !== "") headers["Authorization"] = `Bearer ${token}`;
    if (options.idempotencyKey !== undefined) headers["Idempotency-Key"] = options.idempotencyKey;
    const transport = options.transport ?? xhrTransport();
    let answer: TransportAnswer;
    try {
      answer = await transport(
        {
          url: apiUrl(options.path),
          headers,
          body: multipartBody(boundary, options.fields ?? [], options.file),
          timeoutMs: UPLOAD_TIMEOUT_MS,
          onProgress: (sent, total) => {
            const percent = uploadPercent(sent, total);
            if (percent !== null) this.#report(percent);
          },
        },
        this.#controller.signal,
      );
    } catch (error) {
      throw error instanceof TransportFailure ? transportError(error.kind) : error;
    }
    const body = parseJsonBody(answer.text);
    if (answer.status < 200 || answer.status > 299) {
      throw errorFromResponse(answer.status, body);
    }
    const read = options.read ?? (normalizeUploadResult as (answer: unknown) => T);
    const result = read(unwrapData(body));
    this.#report(100);
    return result;
  }

  cancel(): void {
    this.#controller.abort();
  }

  #report(percent: number): void {
    this.#percent = percent;
    this.#options.onProgress?.(percent);
  }
}

export const UPLOAD_FAILED = "Não foi possível enviar o arquivo.";

/** The text shown for a failed upload. */
export function uploadErrorMessage(error: unknown): string {
  if (error instanceof UploadCancelled) return "Envio cancelado.";
  if (!(error instanceof ApiError)) return UPLOAD_FAILED;
  if (error.status === 403) return "Acesso negado: o registro não permite anexar arquivos.";
  switch (error.code) {
    case "file_type_not_allowed":
      return "Formato não aceito pelo servidor.";
    case "file_too_large":
      return "Arquivo maior que o limite permitido.";
    case "file_count_exceeded":
      return "Limite de arquivos do registro atingido.";
    default:
      return error.message;
  }
}
