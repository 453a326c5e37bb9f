// The versions window of one file: its paged version list, the downloads of each version, and who sent the
// current version, which the panel shows as the file's author.

import { ApiError } from "../../core";
import { PagedList, errorMessage, type RequestFunction } from "../../kit/logic";
import { fileVersionsResource } from "./api";
import { withoutEntry } from "./panel.svelte";
import { type FileRecord, type FileVersion, normalizeFileVersion } from "./model";

export const VERSIONS_FORBIDDEN = "Acesso negado: este registro não permite ver as versões do arquivo.";
export const VERSIONS_LOAD_FAILED = "Não foi possível carregar as versões.";

/** A version with the key the paged list needs. */
export interface VersionEntry extends FileVersion {
  readonly id: string;
}

export function versionEntry(value: unknown): VersionEntry {
  const version = normalizeFileVersion(value);
  return { ...version, id: `${version.fileId}:${String(version.version)}` };
}

/** Who sent a version: the name, else the id, else "—". */
export function uploaderText(version: FileVersion): string {
  const name = version.uploadedBy.name.trim();
  if (name !== "") return name;
  return version.uploadedBy.id === "" ? "—" : version.uploadedBy.id;
}

export function versionDownloadError(error: unknown): string {
  if (error instanceof ApiError && error.status === 403) return "Acesso negado a esta versão do arquivo.";
  return errorMessage(error, "Não foi possível baixar a versão.");
}

export interface VersionsDeps {
  readonly request?: RequestFunction;
  readonly download: (fileId: string, version: number | undefined, fallbackName: string) => Promise<void>;
}

export class VersionsWindowState {
  file = $state.raw<FileRecord | null>(null);
  list = $state.raw<PagedList<VersionEntry> | null>(null);
  /** Version entry id → the failure of its last download. */
  downloadErrors = $state.raw<Record<string, string>>({});

  readonly #deps: VersionsDeps;
  readonly #onAuthor: (fileId: string, name: string) => void;

  constructor(onAuthor: (fileId: string, name: string) => void, deps: VersionsDeps) {
    this.#onAuthor = onAuthor;
    this.#deps = deps;
  }

  async show(file: FileRecord): Promise<void> {
    this.list?.close();
    const list = new PagedList<VersionEntry>({
      resource: fileVersionsResource(file.id),
      normalize: versionEntry,
      failureText: (error) =>
        error instanceof ApiError && error.status === 403
          ? VERSIONS_FORBIDDEN
          : errorMessage(error, VERSIONS_LOAD_FAILED),
      silentForbidden: true,
      ...(this.#deps.request === undefined ? {} : { request: this.#deps.request }),
    });
    this.file = file;
    this.list = list;
    this.downloadErrors = {};
    await this.#loaded(list, list.showPage(1));
  }

  showPage(page: number): Promise<void> {
    const list = this.list;
    return list === null ? Promise.resolve() : this.#loaded(list, list.showPage(page));
  }

  reload(): Promise<void> {
    const list = this.list;
    return list === null ? Promise.resolve() : this.#loaded(list, list.reload());
  }

  async download(entry: VersionEntry): Promise<void> {
    this.downloadErrors = withoutEntry(this.downloadErrors, entry.id);
    try {
      await this.#deps.download(entry.fileId, entry.version, entry.name);
    } catch (error) {
      this.downloadErrors = { ...this.downloadErrors, [entry.id]: versionDownloadError(error) };
    }
  }

  close(): void {
    this.list?.close();
    this.list = null;
    this.file = null;
  }

  async #loaded(list: PagedList<VersionEntry>, load: Promise<void>): Promise<void> {
    await load;
    const file = this.file;
    if (this.list !== list || file === null || list.error !== null) return;
    const current = list.items.find((entry) => entry.version === file.currentVersion) ?? list.items[0];
    const name = current?.uploadedBy.name.trim() ?? "";
    if (name !== "") this.#onAuthor(file.id, name);
  }
}
