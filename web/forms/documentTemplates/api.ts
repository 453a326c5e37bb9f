// The document-template calls: the definition writes through the request function, a new version through the
// upload transport (multipart, with the mapping as a text part).

import { type ApiRequestOptions, apiRequest } from "../../core";
import {
  IDEMPOTENCY_HEADER,
  type IdempotencyKeeper,
  type RequestFunction,
  canonicalText,
} from "../../kit/logic";
import { FileUpload, type UploadFile } from "../attachments/upload";
import type { UploadTransport } from "../attachments/upload";
import {
  type DocumentTemplate,
  type TemplateCreateBody,
  type TemplateMapping,
  type TemplateUpdateBody,
  type TemplateVersion,
  normalizeDocumentTemplate,
  normalizeTemplateVersion,
  trimMapping,
} from "./model";

export const DOCUMENT_TEMPLATES_RESOURCE = "document-templates";

function templatePath(id: string): string {
  return `/${DOCUMENT_TEMPLATES_RESOURCE}/${encodeURIComponent(id)}`;
}

export function templateVersionsResource(id: string): string {
  return `${DOCUMENT_TEMPLATES_RESOURCE}/${encodeURIComponent(id)}/versions`;
}

export async function loadDocumentTemplate(
  id: string,
  request: RequestFunction = apiRequest,
): Promise<DocumentTemplate> {
  return normalizeDocumentTemplate(await request(templatePath(id), { silentForbidden: true }));
}

export async function createDocumentTemplate(
  body: TemplateCreateBody,
  keeper?: IdempotencyKeeper,
  request: RequestFunction = apiRequest,
): Promise<DocumentTemplate> {
  const options: ApiRequestOptions = { method: "POST", body };
  if (keeper !== undefined) {
    options.headers = { [IDEMPOTENCY_HEADER]: keeper.begin(canonicalText(body)).key };
  }
  const answer = await request(`/${DOCUMENT_TEMPLATES_RESOURCE}`, options);
  keeper?.finish();
  return normalizeDocumentTemplate(answer);
}

export async function updateDocumentTemplate(
  id: string,
  body: TemplateUpdateBody,
  request: RequestFunction = apiRequest,
): Promise<DocumentTemplate> {
  return normalizeDocumentTemplate(await request(templatePath(id), { method: "PUT", body }));
}

/** Publishes a new version: the trimmed mapping as JSON text, then the file. */
export function uploadTemplateVersion(
  templateId: string,
  mapping: TemplateMapping,
  file: UploadFile,
  extras: { idempotencyKey?: string; transport?: UploadTransport } = {},
): FileUpload<TemplateVersion> {
  return new FileUpload<TemplateVersion>({
    path: `${templatePath(templateId)}/versions`,
    fields: [["mapping", JSON.stringify(trimMapping(mapping))]],
    file,
    read: normalizeTemplateVersion,
    ...extras,
  });
}
