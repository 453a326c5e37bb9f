// The version records of the versions screen, their audiences and public access, and publish refusals.

import { type AppVersion, normalizeAppVersion } from "../../forms";
import { idOf, listOf, oneOf, recordOf, textOf, trimmedOrAbsent } from "../../core";
import { type NamedRef, normalizeNamedRef } from "../applications/model";

// Versions on the versions screen.

export const AUDIENCE_TYPES = ["all", "user", "team", "role", "group"] as const;
export type AudienceType = (typeof AUDIENCE_TYPES)[number];

export interface Audience {
  readonly type: AudienceType;
  /** Only for types other than `all`, and only when non-empty. */
  readonly id?: string;
  readonly name?: string;
}

export function normalizeAudience(value: unknown): Audience {
  const source = recordOf(value);
  const type = oneOf(AUDIENCE_TYPES, source["type"], "all");
  const id = [source["id"], source["value"], source["subjectId"]].map(idOf).find((text) => text !== "") ?? "";
  const name = textOf(source["name"]);
  return {
    type,
    ...(type !== "all" && id !== "" ? { id } : {}),
    ...(name !== "" ? { name } : {}),
  };
}

export interface FlowVersion extends AppVersion {
  readonly publishedAt: string;
  readonly publishedBy: NamedRef;
  readonly audiences: readonly Audience[];
  readonly isDefault: boolean;
}

export function normalizeFlowVersion(value: unknown): FlowVersion {
  const source = recordOf(value);
  const publisher = source["publishedBy"];
  return {
    ...normalizeAppVersion(value),
    publishedAt: textOf(source["publishedAt"]),
    publishedBy: typeof publisher === "string" ? { id: publisher, name: "" } : normalizeNamedRef(publisher),
    audiences: listOf(source["audiences"]).map(normalizeAudience),
    isDefault: source["isDefault"] === true,
  };
}

export interface PublishedVersionRef {
  readonly id: string;
  readonly number: number;
  readonly isDefault: boolean;
}

export function normalizePublishedVersions(value: unknown): PublishedVersionRef[] {
  return listOf(value)
    .map((item) => {
      const source = recordOf(item);
      const number = source["number"];
      return {
        id: idOf(source["id"]),
        number: typeof number === "number" && Number.isFinite(number) && number > 0 ? Math.trunc(number) : 0,
        isDefault: source["isDefault"] === true,
      };
    })
    .filter((version) => version.id !== "");
}

// Public access.

export const IDENTIFICATION_TYPES = ["text", "email", "phone", "number", "date"] as const;
export type IdentificationType = (typeof IDENTIFICATION_TYPES)[number];

export const IDENTIFICATION_TYPE_LABELS: Readonly<Record<IdentificationType, string>> = {
  text: "Texto",
  email: "E-mail",
  phone: "Telefone",
  number: "Número",
  date: "Data",
};

export interface IdentificationField {
  key: string;
  label: string;
  type: IdentificationType;
  required: boolean;
}

export interface PublicAccessConfig {
  enabled: boolean;
  identification: IdentificationField[];
  sharedFieldIds: string[];
  sharedDocuments: boolean;
  allowAttachments: boolean;
}

export function normalizeIdentificationField(value: unknown): IdentificationField {
  const source = recordOf(value);
  const type = textOf(source["type"]).trim().toLowerCase();
  return {
    key: textOf(source["key"]).trim(),
    label: textOf(source["label"]).trim(),
    type: oneOf(IDENTIFICATION_TYPES, type, "text"),
    required: source["required"] === true,
  };
}

export function normalizePublicAccess(value: unknown): PublicAccessConfig {
  const source = recordOf(value);
  return {
    enabled: source["enabled"] === true,
    identification: listOf(source["identification"]).map(normalizeIdentificationField),
    sharedFieldIds: listOf(source["sharedFieldIds"])
      .filter((id): id is string => typeof id === "string")
      .map((id) => id.trim()),
    sharedDocuments: source["sharedDocuments"] === true,
    allowAttachments: source["allowAttachments"] === true,
  };
}

/** What the save call sends: the identification rows pass the same normaliser as an answer. */
export function publicAccessBody(config: PublicAccessConfig): PublicAccessConfig {
  return {
    enabled: config.enabled,
    identification: config.identification.map(normalizeIdentificationField),
    sharedFieldIds: config.sharedFieldIds.map((id) => id.trim()),
    sharedDocuments: config.sharedDocuments,
    allowAttachments: config.allowAttachments,
  };
}

// Publish refusals.

export interface PublishFinding {
  readonly elementId: string;
  readonly code: string;
  readonly message: string;
  readonly fix: string;
}

export const FINDING_WITHOUT_MESSAGE = "Pendência que impede a publicação.";

export function normalizePublishFinding(value: unknown): PublishFinding {
  const source = recordOf(value);
  const message = trimmedOrAbsent(source["message"]);
  return {
    elementId: textOf(source["elementId"]),
    code: textOf(source["code"]),
    message: message ?? FINDING_WITHOUT_MESSAGE,
    fix: textOf(source["fix"]),
  };
}
