// The document templates screen: the list with its filters, the editor with the DOCX's markers and their
// mapping, the save (definition first, then the new version) and the versions of the template.

import { ApiError, apiRequest } from "../../core";
import {
  type FilterValues,
  IdempotencyKeeper,
  type Option,
  PagedList,
  type RequestFunction,
  canonicalText,
  errorMessage,
  normalizeOptions,
  toasts,
} from "../../kit/logic";
import { downloadFile } from "../attachments/download";
import type { UploadFile, UploadTransport } from "../attachments/upload";
import {
  DOCUMENT_TEMPLATES_RESOURCE,
  createDocumentTemplate,
  loadDocumentTemplate,
  templateVersionsResource,
  updateDocumentTemplate,
  uploadTemplateVersion,
} from "./api";
import { type DocxSource, type Marker, readDocxMarkers } from "./docx";
import {
  type DocumentTemplate,
  TEMPLATE_OUTPUTS,
  type TemplateDraft,
  type TemplateMapping,
  type TemplateVersion,
  buildTemplateMapping,
  normalizeDocumentTemplate,
  normalizeTemplateVersion,
  templateCreateBody,
  templateDraft,
  templateDraftError,
  templateUpdateBody,
} from "./model";

export const CREATED_WITHOUT_VERSION =
  "O modelo foi criado. Conclua o envio do DOCX para publicar a primeira versão.";

/** The filters as the server takes them: a trimmed text and known choices only, empty keys left out. */
export function templateQuery(filters: FilterValues): Record<string, string> {
  const query: Record<string, string> = {};
  const q = filters["q"]?.trim() ?? "";
  if (q !== "") query["q"] = q;
  const format = filters["format"];
  if (format !== undefined && (TEMPLATE_OUTPUTS as readonly string[]).includes(format))
    query["format"] = format;
  const active = filters["active"];
  if (active === "true" || active === "false") query["active"] = active;
  const applicationId = filters["applicationId"]?.trim() ?? "";
  if (applicationId !== "") query["applicationId"] = applicationId;
  return query;
}

function forbiddenOr(forbidden: string, fallback: string): (error: unknown) => string {
  return (error) =>
    error instanceof ApiError && error.status === 403 ? forbidden : errorMessage(error, fallback);
}

const VERSIONS_FORBIDDEN = "Acesso negado: você não tem permissão para ver as versões deste modelo.";

export type SavePhase = "idle" | "saving" | "uploading";

export interface ScreenDeps {
  readonly request?: RequestFunction;
  readonly transport?: UploadTransport;
  readonly download?: typeof downloadFile;
  readonly readMarkers?: (file: DocxSource) => Promise<Marker[]>;
}

export class DocumentTemplatesScreen {
  readonly list: PagedList<DocumentTemplate, FilterValues>;

  applications = $state.raw<Option[]>([]);
  applicationsLoading = $state(true);
  applicationsFailed = $state(false);

  /** A template being opened for edit, and why it could not be. */
  opening = $state(false);
  openError = $state<string | null>(null);

  dialogOpen = $state(false);
  /** The template the window edits: the opened one, or the one this window created. */
  template = $state.raw<DocumentTemplate | null>(null);
  /** The window was opened for a new template. */
  isNew = $state(true);
  draft = $state<TemplateDraft>(templateDraft(null));
  file = $state.raw<UploadFile | null>(null);
  markers = $state.raw<Marker[]>([]);
  mapping = $state<TemplateMapping | null>(null);
  reading = $state(false);
  fileError = $state<string | null>(null);
  message = $state<string | null>(null);
  notice = $state<string | null>(null);
  phase = $state<SavePhase>("idle");

  versions = $state.raw<PagedList<TemplateVersion> | null>(null);
  downloadError = $state<string | null>(null);

  readonly #keeper = new IdempotencyKeeper();
  readonly #uploadKeeper = new IdempotencyKeeper();
  readonly #deps: ScreenDeps;
  #readSequence = 0;
  #openSequence = 0;

  constructor(deps: ScreenDeps = {}) {
    this.#deps = deps;
    this.list = new PagedList<DocumentTemplate, FilterValues>({
      resource: DOCUMENT_TEMPLATES_RESOURCE,
      normalize: normalizeDocumentTemplate,
      failureText: "Não foi possível carregar os modelos.",
      query: templateQuery,
      silentForbidden: true,
      ...(deps.request === undefined ? {} : { request: deps.request }),
    });
  }

  get saving(): boolean {
    return this.phase !== "idle";
  }

  applicationName(id: string): string {
    return this.applications.find((option) => option.id === id)?.name ?? id;
  }

  async loadApplications(): Promise<void> {
    this.applicationsLoading = true;
    this.applicationsFailed = false;
    try {
      const request = this.#deps.request ?? apiRequest;
      this.applications = normalizeOptions(
        await request("/applications/options", { query: { q: "" }, silentForbidden: true }),
      ).filter((option) => option.id !== "");
    } catch {
      this.applicationsFailed = true;
    } finally {
      this.applicationsLoading = false;
    }
  }

  showNew(): void {
    this.#openSequence += 1;
    this.#reset(null);
    this.isNew = true;
    this.dialogOpen = true;
  }

  /** Loads the template's detail and opens it; the latest opening wins. */
  async showEdit(id: string): Promise<void> {
    const sequence = ++this.#openSequence;
    this.opening = true;
    this.openError = null;
    try {
      const detail = await loadDocumentTemplate(id, this.#deps.request);
      if (sequence !== this.#openSequence) return;
      this.#reset(detail);
      this.isNew = false;
      this.dialogOpen = true;
      this.#showVersions(detail.id);
    } catch (error) {
      if (sequence !== this.#openSequence) return;
      this.openError = forbiddenOr(
        "Acesso negado: você não tem permissão para editar este modelo.",
        "Não foi possível abrir o modelo.",
      )(error);
    } finally {
      if (sequence === this.#openSequence) this.opening = false;
    }
  }

  closeDialog(): void {
    if (this.saving) return;
    this.dialogOpen = false;
    this.#readSequence += 1;
    this.versions?.close();
    this.versions = null;
  }

  toggleOutput(output: (typeof TEMPLATE_OUTPUTS)[number], on: boolean): void {
    const current = this.draft.outputs;
    this.draft.outputs = TEMPLATE_OUTPUTS.filter((item) => (item === output ? on : current.includes(item)));
  }

  /** Reads the chosen file's markers; a later choice replaces an earlier one still being read. */
  async chooseFile(file: UploadFile): Promise<void> {
    const sequence = ++this.#readSequence;
    this.reading = true;
    this.fileError = null;
    this.message = null;
    try {
      const markers = await (this.#deps.readMarkers ?? readDocxMarkers)(file);
      if (sequence !== this.#readSequence) return;
      this.file = file;
      this.markers = markers;
      this.mapping = buildTemplateMapping(markers, this.template?.version);
    } catch (error) {
      if (sequence !== this.#readSequence) return;
      this.fileError =
        error instanceof Error && error.message !== ""
          ? error.message
          : "Não foi possível ler os marcadores do DOCX.";
      this.file = null;
      this.markers = [];
      this.mapping = null;
    } finally {
      if (sequence === this.#readSequence) this.reading = false;
    }
  }

  async submit(): Promise<void> {
    if (this.saving || this.reading) return;
    const problem = templateDraftError(
      this.draft,
      this.template === null,
      this.file === null ? null : this.mapping,
    );
    this.message = problem;
    if (problem !== null) return;
    this.notice = null;
    this.phase = "saving";
    const wasCreated = this.isNew;
    try {
      let template: DocumentTemplate;
      const existing = this.template;
      if (existing === null) {
        template = await createDocumentTemplate(
          templateCreateBody(this.draft),
          this.#keeper,
          this.#deps.request,
        );
        // Remembered, so that a failed upload is retried against this template instead of creating another.
        this.template = template;
      } else {
        template = await updateDocumentTemplate(
          existing.id,
          templateUpdateBody(this.draft),
          this.#deps.request,
        );
        this.template = {
          ...template,
          ...(existing.version === undefined ? {} : { version: existing.version }),
        };
      }
      const file = this.file;
      const mapping = this.mapping;
      if (file !== null && mapping !== null) {
        this.phase = "uploading";
        try {
          const fingerprint = canonicalText({ id: template.id, mapping, name: file.name, size: file.size });
          const version = await uploadTemplateVersion(template.id, mapping, file, {
            idempotencyKey: this.#uploadKeeper.begin(fingerprint).key,
            ...(this.#deps.transport === undefined ? {} : { transport: this.#deps.transport }),
          }).start();
          this.#uploadKeeper.finish();
          template = { ...template, currentVersion: version.version, version };
        } catch (error) {
          if (template.currentVersion === 0) this.notice = CREATED_WITHOUT_VERSION;
          throw error;
        }
      }
      this.dialogOpen = false;
      this.versions?.close();
      this.versions = null;
      if (wasCreated) {
        toasts.show("Modelo de documento criado");
        await this.list.showCreated(template, { q: template.name });
      } else {
        toasts.show("Modelo de documento atualizado");
        this.list.replace(template);
        void this.list.reload();
      }
    } catch (error) {
      this.message = errorMessage(error, "Não foi possível salvar o modelo.");
    } finally {
      this.phase = "idle";
    }
  }

  async download(version: TemplateVersion): Promise<void> {
    this.downloadError = null;
    const name = `${this.template?.name ?? "modelo"} v${String(version.version)}.docx`;
    try {
      await (this.#deps.download ?? downloadFile)(version.file.fileId, version.file.version, name);
    } catch (error) {
      this.downloadError = forbiddenOr(
        "Acesso negado: você não tem permissão para baixar este arquivo.",
        "Não foi possível baixar o arquivo do modelo.",
      )(error);
    }
  }

  close(): void {
    this.#openSequence += 1;
    this.#readSequence += 1;
    this.list.close();
    this.versions?.close();
  }

  #reset(template: DocumentTemplate | null): void {
    this.#readSequence += 1;
    this.template = template;
    this.draft = templateDraft(template);
    this.file = null;
    this.markers = [];
    this.mapping = null;
    this.reading = false;
    this.fileError = null;
    this.message = null;
    this.notice = null;
    this.downloadError = null;
    this.versions?.close();
    this.versions = null;
  }

  #showVersions(templateId: string): void {
    const versions = new PagedList<TemplateVersion>({
      resource: templateVersionsResource(templateId),
      normalize: normalizeTemplateVersion,
      failureText: forbiddenOr(VERSIONS_FORBIDDEN, "Não foi possível carregar as versões."),
      silentForbidden: true,
      ...(this.#deps.request === undefined ? {} : { request: this.#deps.request }),
    });
    this.versions = versions;
    void versions.showPage(1);
  }
}
