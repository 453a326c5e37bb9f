// The upload queue of one panel and owner: files are checked, queued and sent one at a time. Each queued
// upload keeps one idempotency key and one multipart boundary for all of its tries, so a retry after a
// timeout repeats the same request and the server answers it without storing a second file.

import { newIdempotencyKey } from "../../kit/logic";
import { type UploadTarget, uploadNewFile, uploadNewVersion } from "./api";
import {
  type FileFacts,
  type UploadLimits,
  type UploadResult,
  checkUploadFile,
  fileCountMessage,
  isImageFile,
} from "./model";
import {
  UploadCancelled,
  newBoundary,
  uploadErrorMessage,
  type UploadFile,
  type UploadTransport,
} from "./upload";

export type UploadStatus = "aguardando" | "enviando" | "concluido" | "cancelado" | "falhou";

export interface UploadItem {
  readonly id: string;
  readonly name: string;
  readonly size: number;
  readonly status: UploadStatus;
  readonly percent: number;
  readonly error: string | null;
  readonly previewUrl: string | null;
}

export interface RejectedFile {
  readonly id: string;
  readonly name: string;
  readonly size: number;
  readonly reason: string;
}

/** What the queue hands to the sender for one try of one upload. */
export interface QueuedUpload {
  readonly file: UploadFile;
  readonly target: UploadTarget;
  /** Set when the upload is a new version of a stored file. */
  readonly fileId: string | undefined;
  readonly idempotencyKey: string;
  readonly boundary: string;
  readonly onProgress: (percent: number) => void;
}

export interface RunningUpload {
  readonly result: Promise<UploadResult>;
  cancel(): void;
}

export interface UploadQueueDeps {
  readonly send: (upload: QueuedUpload) => RunningUpload;
  readonly newKey: () => string;
  readonly newBoundary: () => string;
  /** A local address for an image preview, or null. */
  readonly preview: (file: UploadFile) => string | null;
  readonly release: (url: string) => void;
}

/** Sends each try through the upload transport, with the upload's own key and boundary. */
export function transportSender(transport?: UploadTransport): UploadQueueDeps["send"] {
  return (upload) => {
    const extras = {
      idempotencyKey: upload.idempotencyKey,
      boundary: upload.boundary,
      onProgress: upload.onProgress,
      ...(transport === undefined ? {} : { transport }),
    };
    const running =
      upload.fileId === undefined
        ? uploadNewFile(upload.target, upload.file, extras)
        : uploadNewVersion(upload.fileId, upload.file, extras);
    return {
      result: running.start(),
      cancel: () => {
        running.cancel();
      },
    };
  };
}

export const browserQueueDeps: UploadQueueDeps = {
  send: transportSender(),
  newKey: () => newIdempotencyKey(),
  newBoundary: () => newBoundary(),
  preview: (file) => (isImageFile(file) ? URL.createObjectURL(file) : null),
  release: (url) => {
    URL.revokeObjectURL(url);
  },
};

/** How many items one drain sends before it stops. */
export const MAX_DRAIN = 500;

interface Entry {
  readonly file: UploadFile;
  readonly target: UploadTarget;
  readonly fileId: string | undefined;
  readonly idempotencyKey: string;
  readonly boundary: string;
  running: RunningUpload | null;
}

export class UploadQueue {
  items = $state.raw<UploadItem[]>([]);
  rejected = $state.raw<RejectedFile[]>([]);
  /** Uploads finished since the queue was made. */
  doneCount = $state(0);

  readonly #deps: UploadQueueDeps;
  readonly #onUploaded: (result: UploadResult) => void;
  // eslint-disable-next-line svelte/prefer-svelte-reactivity -- the files behind the items; views read `items`
  readonly #entries = new Map<string, Entry>();
  #counter = 0;
  #limits: UploadLimits | null = null;
  #draining = false;
  #disposed = false;

  constructor(
    onUploaded: (result: UploadResult) => void = () => undefined,
    deps: UploadQueueDeps = browserQueueDeps,
  ) {
    this.#onUploaded = onUploaded;
    this.#deps = deps;
  }

  /** Items waiting or being sent. */
  get pendingCount(): number {
    return this.items.filter((item) => item.status === "aguardando" || item.status === "enviando").length;
  }

  /** Queues new files for `target`; `existingCount` files are already stored there. */
  add(files: readonly UploadFile[], target: UploadTarget, limits: UploadLimits, existingCount: number): void {
    this.#limits = limits;
    let count = existingCount + this.pendingCount;
    for (const file of files) {
      const reason = checkUploadFile(facts(file), limits);
      if (reason !== null) {
        this.#reject(file, reason);
      } else if (count >= limits.maxFiles) {
        this.#reject(file, fileCountMessage(limits.maxFiles));
      } else {
        count += 1;
        this.#enqueue(file, target, undefined);
      }
    }
    this.#drain();
  }

  /** Queues `file` as a new version of the stored file `fileId`; the count limit does not apply. */
  replace(file: UploadFile, fileId: string, target: UploadTarget, limits: UploadLimits): void {
    this.#limits = limits;
    const reason = checkUploadFile(facts(file), limits);
    if (reason !== null) {
      this.#reject(file, reason);
    } else {
      this.#enqueue(file, target, fileId);
    }
    this.#drain();
  }

  retry(id: string): void {
    const item = this.#item(id);
    const entry = this.#entries.get(id);
    if (item === undefined || entry === undefined) return;
    if (item.status !== "falhou" && item.status !== "cancelado") return;
    const reason = this.#limits === null ? null : checkUploadFile(facts(entry.file), this.#limits);
    if (reason !== null) {
      this.#update(id, { status: "falhou", error: reason });
      return;
    }
    this.#update(id, { status: "aguardando", percent: 0, error: null });
    this.#drain();
  }

  cancel(id: string): void {
    const item = this.#item(id);
    if (item?.status === "enviando") {
      this.#entries.get(id)?.running?.cancel();
    } else if (item?.status === "aguardando") {
      this.#update(id, { status: "cancelado" });
    }
  }

  dismiss(id: string): void {
    const item = this.#item(id);
    if (item === undefined) return;
    if (item.status === "enviando") this.#entries.get(id)?.running?.cancel();
    this.#forget([item]);
  }

  dismissRejected(id: string): void {
    this.rejected = this.rejected.filter((rejected) => rejected.id !== id);
  }

  clearFinished(): void {
    this.#forget(this.items.filter((item) => item.status === "concluido" || item.status === "cancelado"));
  }

  /** Aborts everything, frees the previews and empties the queue; the queue takes nothing afterwards. */
  dispose(): void {
    this.#disposed = true;
    for (const entry of this.#entries.values()) entry.running?.cancel();
    this.#forget(this.items);
    this.rejected = [];
  }

  #nextId(prefix: string): string {
    this.#counter += 1;
    return `${prefix}-${String(this.#counter)}`;
  }

  #reject(file: UploadFile, reason: string): void {
    this.rejected = [
      ...this.rejected,
      { id: this.#nextId("recusa"), name: file.name, size: file.size, reason },
    ];
  }

  #enqueue(file: UploadFile, target: UploadTarget, fileId: string | undefined): void {
    if (this.#disposed) return;
    const id = this.#nextId("envio");
    this.#entries.set(id, {
      file,
      target,
      fileId,
      idempotencyKey: this.#deps.newKey(),
      boundary: this.#deps.newBoundary(),
      running: null,
    });
    const item: UploadItem = {
      id,
      name: file.name,
      size: file.size,
      status: "aguardando",
      percent: 0,
      error: null,
      previewUrl: this.#deps.preview(file),
    };
    this.items = [...this.items, item];
  }

  #item(id: string): UploadItem | undefined {
    return this.items.find((item) => item.id === id);
  }

  #update(id: string, patch: Partial<Omit<UploadItem, "id">>): void {
    this.items = this.items.map((item) => (item.id === id ? { ...item, ...patch } : item));
  }

  #forget(items: readonly UploadItem[]): void {
    // eslint-disable-next-line svelte/prefer-svelte-reactivity -- a local set, not state a view reads
    const ids = new Set(items.map((item) => item.id));
    for (const item of items) {
      if (item.previewUrl !== null) this.#deps.release(item.previewUrl);
      this.#entries.delete(item.id);
    }
    this.items = this.items.filter((item) => !ids.has(item.id));
  }

  #drain(): void {
    if (this.#draining || this.#disposed) return;
    this.#draining = true;
    void this.#run().finally(() => {
      this.#draining = false;
    });
  }

  async #run(): Promise<void> {
    for (let sent = 0; sent < MAX_DRAIN && !this.#disposed; sent += 1) {
      const next = this.items.find((item) => item.status === "aguardando");
      if (next === undefined) return;
      await this.#send(next.id);
    }
  }

  async #send(id: string): Promise<void> {
    const entry = this.#entries.get(id);
    if (entry === undefined) return;
    this.#update(id, { status: "enviando", percent: 0, error: null });
    const running = this.#deps.send({
      file: entry.file,
      target: entry.target,
      fileId: entry.fileId,
      idempotencyKey: entry.idempotencyKey,
      boundary: entry.boundary,
      onProgress: (percent) => {
        if (this.#entries.get(id) === entry) this.#update(id, { percent: Math.min(percent, 99) });
      },
    });
    entry.running = running;
    try {
      const result = await running.result;
      if (this.#entries.get(id) !== entry) return;
      this.#update(id, { status: "concluido", percent: 100 });
      this.doneCount += 1;
      this.#onUploaded(result);
    } catch (error) {
      if (this.#entries.get(id) !== entry) return;
      this.#update(
        id,
        error instanceof UploadCancelled
          ? { status: "cancelado" }
          : { status: "falhou", error: uploadErrorMessage(error) },
      );
    } finally {
      entry.running = null;
    }
  }
}

function facts(file: UploadFile): FileFacts {
  return { name: file.name, size: file.size, type: file.type };
}
