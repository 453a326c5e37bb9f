// The file calls: owner lists through the request function, uploads through the upload transport.

import { apiRequest, type Query } from "../../core";
import { normalizePaginator, pageCount, type RequestFunction } from "../../kit/logic";
import { type FileRecord, normalizeFileRecord } from "./model";
import { FileUpload, type FileUploadOptions, type UploadFile } from "./upload";

export const FILES_RESOURCE = "files";

/** Whose files a list or an upload is about. */
export interface UploadTarget {
  readonly ownerType: string;
  readonly ownerId: string;
  /** Set for the files of one form field. */
  readonly fieldId?: string;
}

export function fileListQuery(target: UploadTarget): Query {
  return {
    ownerType: target.ownerType,
    ownerId: target.ownerId,
    ...(target.fieldId === undefined ? {} : { fieldId: target.fieldId }),
  };
}

export function fileVersionsResource(fileId: string): string {
  return `${FILES_RESOURCE}/${encodeURIComponent(fileId)}/versions`;
}

/** Every file of an owner (and field), all pages together, in the server's order. */
export async function listAllFiles(
  target: UploadTarget,
  signal?: AbortSignal,
  request: RequestFunction = apiRequest,
): Promise<FileRecord[]> {
  const filters = fileListQuery(target);
  const shared = { silentForbidden: true, ...(signal === undefined ? {} : { signal }) };
  const pages = pageCount(
    normalizePaginator(await request(`/${FILES_RESOURCE}/paginator`, { ...shared, query: filters })),
  );
  const answers = await Promise.all(
    Array.from({ length: pages }, (_, index) =>
      request(`/${FILES_RESOURCE}`, { ...shared, query: { ...filters, page: index + 1 } }),
    ),
  );
  // A file that moved between pages while they were read is listed once.
  const files = new Map<string, FileRecord>();
  for (const answer of answers) {
    for (const item of Array.isArray(answer) ? answer : []) {
      const file = normalizeFileRecord(item);
      if (!files.has(file.id)) files.set(file.id, file);
    }
  }
  return [...files.values()];
}

export type UploadExtras = Omit<FileUploadOptions<never>, "path" | "fields" | "file" | "read">;

export function uploadNewFile(target: UploadTarget, file: UploadFile, extras: UploadExtras = {}): FileUpload {
  const fields: [string, string][] = [
    ["ownerType", target.ownerType],
    ["ownerId", target.ownerId],
  ];
  if (target.fieldId !== undefined) fields.push(["fieldId", target.fieldId]);
  return new FileUpload({ ...extras, path: `/${FILES_RESOURCE}`, fields, file });
}

export function uploadNewVersion(fileId: string, file: UploadFile, extras: UploadExtras = {}): FileUpload {
  return new FileUpload({ ...extras, path: `/${fileVersionsResource(fileId)}`, file });
}
