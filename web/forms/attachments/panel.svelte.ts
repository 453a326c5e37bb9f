// The attachment panel of one owner (and field): the paged file list, the upload queue, the file count and
// the downloads of its cards. Whoever keeps the owner's files as a value (a file field) is given the
// complete list, all pages of it, not the page on screen.

import { ApiError, apiRequest } from "../../core";
import { PagedList, errorMessage, pageCount, type RequestFunction } from "../../kit/logic";
import { type UploadTarget, FILES_RESOURCE, fileListQuery, listAllFiles } from "./api";
import { downloadFile } from "./download";
import { type FileRecord, type UploadLimits, authorText, normalizeFileRecord } from "./model";
import { UploadQueue } from "./queue.svelte";
import type { UploadFile } from "./upload";

export const FILES_FORBIDDEN = "Acesso negado: você não tem permissão para ver os anexos deste registro.";
export const FILES_LOAD_FAILED = "Não foi possível carregar os anexos.";

export interface PanelCallbacks {
  /** Told after every list load with every file of the owner (and field). */
  readonly onfiles?: ((files: FileRecord[]) => void) | undefined;
  /** Told when the versions window found who sent a file's current version: file id → name. */
  readonly onauthors?: ((names: Record<string, string>) => void) | undefined;
}

export interface PanelDeps {
  readonly request?: RequestFunction;
  readonly listAll: (target: UploadTarget, signal: AbortSignal) => Promise<FileRecord[]>;
  readonly newQueue: (onUploaded: () => void) => UploadQueue;
  readonly download: (fileId: string, version: number | undefined, fallbackName: string) => Promise<void>;
}

export const browserPanelDeps: PanelDeps = {
  listAll: (target, signal) => listAllFiles(target, signal),
  newQueue: (onUploaded) => new UploadQueue(onUploaded),
  download: (fileId, version, fallbackName) => downloadFile(fileId, version, fallbackName),
};

function sameTarget(a: UploadTarget | null, b: UploadTarget): boolean {
  return a !== null && a.ownerType === b.ownerType && a.ownerId === b.ownerId && a.fieldId === b.fieldId;
}

/** A copy of a message map without one key. */
export function withoutEntry(record: Readonly<Record<string, string>>, key: string): Record<string, string> {
  return Object.fromEntries(Object.entries(record).filter(([name]) => name !== key));
}

export function fileDownloadError(error: unknown): string {
  if (error instanceof ApiError && error.status === 403) return "Acesso negado a este arquivo.";
  return errorMessage(error, "Não foi possível baixar o arquivo.");
}

export class AttachmentsPanelState {
  readonly list: PagedList<FileRecord>;
  queue: UploadQueue;
  /** File id → the failure of its last download. */
  downloadErrors = $state.raw<Record<string, string>>({});
  /** File id → the name of whoever sent its current version, as the versions window found it. */
  resolvedAuthors = $state.raw<Record<string, string>>({});
  /** The queue's finished count when the list on screen was asked for. */
  #doneAtLoad = $state(0);

  readonly #deps: PanelDeps;
  readonly #callbacks: () => PanelCallbacks;
  #target: UploadTarget | null = null;
  #everyFile: AbortController | null = null;

  constructor(callbacks: () => PanelCallbacks = () => ({}), deps: PanelDeps = browserPanelDeps) {
    this.#deps = deps;
    this.#callbacks = callbacks;
    const request = deps.request ?? apiRequest;
    this.list = new PagedList<FileRecord>({
      resource: FILES_RESOURCE,
      normalize: normalizeFileRecord,
      failureText: (error) =>
        error instanceof ApiError && error.status === 403
          ? FILES_FORBIDDEN
          : errorMessage(error, FILES_LOAD_FAILED),
      silentForbidden: true,
      request: (path, options) => {
        const answer = request(path, options);
        if (path !== `/${FILES_RESOURCE}`) return answer;
        // The answer holds every upload finished before it was asked for; the mark moves with the items,
        // so a finished upload is never counted twice.
        const mark = this.queue.doneCount;
        return answer.then((items) => {
          this.#doneAtLoad = mark;
          return items;
        });
      },
    });
    this.queue = $state.raw(deps.newQueue(() => void this.reload()));
  }

  /** Files stored: the larger of the server's total and the files listed, plus uploads finished since. */
  get count(): number {
    const listed = Math.max(this.list.paginator?.total ?? 0, this.list.items.length);
    return listed + this.queue.doneCount - this.#doneAtLoad;
  }

  /** Shows an owner's files; a new owner or field gets a new queue. */
  async open(target: UploadTarget): Promise<void> {
    if (sameTarget(this.#target, target)) return;
    this.#target = target;
    this.queue.dispose();
    this.queue = this.#deps.newQueue(() => void this.reload());
    this.#doneAtLoad = 0;
    this.downloadErrors = {};
    await this.#loaded(this.list.filter(fileListQuery(target)));
  }

  reload(): Promise<void> {
    return this.#loaded(this.list.reload());
  }

  showPage(page: number): Promise<void> {
    return this.#loaded(this.list.showPage(page));
  }

  upload(files: readonly UploadFile[], limits: UploadLimits): void {
    if (this.#target !== null) this.queue.add(files, this.#target, limits, this.count);
  }

  replace(file: UploadFile, record: FileRecord, limits: UploadLimits): void {
    if (this.#target !== null) this.queue.replace(file, record.id, this.#target, limits);
  }

  async download(file: FileRecord): Promise<void> {
    this.downloadErrors = withoutEntry(this.downloadErrors, file.id);
    try {
      await this.#deps.download(file.id, undefined, file.name);
    } catch (error) {
      this.downloadErrors = { ...this.downloadErrors, [file.id]: fileDownloadError(error) };
    }
  }

  /** The author shown on a file's card. */
  authorOf(file: FileRecord, known: Readonly<Record<string, string>>): string {
    const names: Readonly<Record<string, string>> = { ...known, ...this.resolvedAuthors };
    const byKey = (key: string): string | undefined => (Object.hasOwn(names, key) ? names[key] : undefined);
    return authorText(byKey(file.id) ?? byKey(file.createdBy), file.createdBy);
  }

  authorResolved(fileId: string, name: string): void {
    this.resolvedAuthors = { ...this.resolvedAuthors, [fileId]: name };
    this.#callbacks().onauthors?.({ [fileId]: name });
  }

  /** Leaving the panel: nothing in flight may land afterwards. */
  close(): void {
    this.list.close();
    this.queue.dispose();
    this.#everyFile?.abort();
    this.#everyFile = null;
    this.#target = null;
  }

  async #loaded(load: Promise<void>): Promise<void> {
    const target = this.#target;
    await load;
    if (target === null || this.#target !== target || this.list.error !== null || this.list.loading) return;
    await this.#reportEveryFile(target);
  }

  async #reportEveryFile(target: UploadTarget): Promise<void> {
    this.#everyFile?.abort();
    this.#everyFile = null;
    const onfiles = this.#callbacks().onfiles;
    if (onfiles === undefined) return;
    const list = this.list;
    // One page holds everything: what is on screen is the whole list.
    if (
      list.page === 1 &&
      list.paginator !== null &&
      !list.paginatorFailed &&
      pageCount(list.paginator) <= 1
    ) {
      onfiles(list.items);
      return;
    }
    const controller = new AbortController();
    this.#everyFile = controller;
    try {
      const files = await this.#deps.listAll(target, controller.signal);
      if (this.#everyFile === controller) onfiles(files);
    } catch {
      // The value keeps the last complete list; the panel shows its own failure.
    } finally {
      if (this.#everyFile === controller) this.#everyFile = null;
    }
  }
}
