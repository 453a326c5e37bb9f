// Version records as the form and version calls carry them.

import {
  finiteNumber,
  idOf,
  listOf,
  nonEmptyText,
  oneOf,
  positiveInteger,
  recordOf,
  textOf,
  truncate,
} from "./read";
import {
  VERSION_STATUSES,
  type AppVersion,
  type NewVersionInput,
  type StatusTone,
  type VersionStatus,
} from "./types";

export function normalizeAppVersion(value: unknown): AppVersion {
  const source = recordOf(value);
  const number = positiveInteger(source["number"]) ?? positiveInteger(source["version"]) ?? 1;
  const author = recordOf(source["createdBy"]);
  const version: AppVersion = {
    id: idOf(source["id"]),
    applicationId: idOf(source["applicationId"]),
    number,
    version: number,
    status: oneOf(VERSION_STATUSES, source["status"], "draft"),
    changeDescription: textOf(source["changeDescription"]),
    createdBy: { id: idOf(author["id"]), name: textOf(author["name"]) },
    createdAt: textOf(source["createdAt"]),
  };
  const basedOnVersionId = nonEmptyText(idOf(source["basedOnVersionId"]));
  if (basedOnVersionId !== undefined) {
    version.basedOnVersionId = basedOnVersionId;
  }
  const basedOnNumber = finiteNumber(source["basedOnNumber"]);
  if (basedOnNumber !== undefined && truncate(basedOnNumber) > 0) {
    version.basedOnNumber = truncate(basedOnNumber);
  }
  return version;
}

export function normalizeAppVersionList(value: unknown): AppVersion[] {
  return listOf(value).map(normalizeAppVersion);
}

const STATUS_LABELS: Readonly<Record<VersionStatus, string>> = {
  draft: "Rascunho",
  published: "Publicada",
  unpublished: "Não publicada",
  retired: "Aposentada",
};

const STATUS_TONES: Readonly<Partial<Record<VersionStatus, StatusTone>>> = {
  published: "ontime",
  unpublished: "warn",
  retired: "late",
};

export function versionStatusLabel(status: string): string {
  return Object.hasOwn(STATUS_LABELS, status)
    ? STATUS_LABELS[status as VersionStatus]
    : "Situação desconhecida";
}

export function versionStatusTone(status: string): StatusTone {
  return (
    (Object.hasOwn(STATUS_TONES, status) ? STATUS_TONES[status as VersionStatus] : undefined) ?? "neutral"
  );
}

/** The body that creates a version; a blank base means a version from scratch. */
export function newVersionBody(input: NewVersionInput): NewVersionInput {
  const body: NewVersionInput = { changeDescription: input.changeDescription.trim() };
  const basedOn = input.basedOnVersionId?.trim() ?? "";
  if (basedOn !== "") {
    body.basedOnVersionId = basedOn;
  }
  return body;
}
