import { describe, expect, it } from "vitest";
import { ApiError } from "../../core";
import {
  type ApiCredential,
  afterCreation,
  creationBody,
  creationFailure,
  credentialQuery,
  draftErrors,
  exampleRequest,
  docsAddress,
  normalizeApiCredential,
  normalizeCreatedCredential,
} from "./model";

function credential(overrides: Partial<ApiCredential> = {}): ApiCredential {
  return normalizeApiCredential({
    id: "apk-1",
    name: "ERP Financeiro",
    keyPrefix: "abcd2345",
    scopes: ["requests:read"],
    status: "active",
    createdBy: "usr-ana",
    createdAt: "2027-01-03T10:00:00Z",
    ...overrides,
  });
}

describe("normalizeApiCredential", () => {
  it("keeps the four scopes only, reads unknown statuses as active and empty instants as null", () => {
    expect(
      normalizeApiCredential({
        id: 7,
        name: "Portal",
        keyPrefix: "zzzz2222",
        scopes: ["tasks:read", "admin", 3, "tasks:read", "requests:write"],
        status: "paused",
        createdBy: "usr-ana",
        createdByName: "",
        createdAt: "2027-01-03T10:00:00Z",
        lastUsedAt: "",
        expiresAt: "2027-02-01T00:00:00Z",
        revokedAt: null,
        revokedByName: "Ana",
        secret: "nunca-lido",
      }),
    ).toEqual({
      id: "7",
      name: "Portal",
      keyPrefix: "zzzz2222",
      scopes: ["tasks:read", "requests:write"],
      status: "active",
      createdBy: "usr-ana",
      createdAt: "2027-01-03T10:00:00Z",
      lastUsedAt: null,
      expiresAt: "2027-02-01T00:00:00Z",
      revokedAt: null,
      revokedByName: "Ana",
    });
  });

  it("reads anything that is no record as an empty active credential", () => {
    expect(normalizeApiCredential("x")).toMatchObject({
      id: "",
      scopes: [],
      status: "active",
      lastUsedAt: null,
    });
    expect(normalizeCreatedCredential({ credential: { id: "a", status: "revoked" } })).toMatchObject({
      credential: { id: "a", status: "revoked" },
      secret: "",
    });
  });
});

describe("the creation draft", () => {
  const now = new Date(2027, 0, 3, 12, 0, 0);
  const local = (date: Date): string =>
    `${String(date.getFullYear())}-${String(date.getMonth() + 1).padStart(2, "0")}-${String(date.getDate()).padStart(2, "0")}T${String(date.getHours()).padStart(2, "0")}:${String(date.getMinutes()).padStart(2, "0")}`;
  const minuteAgo = local(new Date(now.getTime() - 60_000));
  const inAnHour = local(new Date(now.getTime() + 3_600_000));

  it.each([
    {
      case: "everything missing",
      draft: { name: "  ", scopes: [], expiresAt: "" },
      errors: { name: "Informe o nome da credencial.", scopes: "Selecione ao menos um escopo." },
    },
    {
      case: "a name of 121 characters after trimming",
      draft: { name: ` ${"a".repeat(121)} `, scopes: ["requests:read" as const], expiresAt: "" },
      errors: { name: "O nome deve ter no máximo 120 caracteres." },
    },
    {
      case: "120 characters after trimming",
      draft: { name: ` ${"a".repeat(120)} `, scopes: ["requests:read" as const], expiresAt: "" },
      errors: {},
    },
    {
      case: "an expiry a minute in the past",
      draft: { name: "ERP", scopes: ["requests:read" as const], expiresAt: minuteAgo },
      errors: { expiresAt: "O prazo deve estar no futuro." },
    },
    {
      case: "an expiry exactly now",
      draft: { name: "ERP", scopes: ["requests:read" as const], expiresAt: local(now) },
      errors: { expiresAt: "O prazo deve estar no futuro." },
    },
    {
      case: "an expiry that is no date",
      draft: { name: "ERP", scopes: ["requests:read" as const], expiresAt: "2027-02-30T10:00x" },
      errors: { expiresAt: "O prazo deve estar no futuro." },
    },
    {
      case: "an expiry in an hour",
      draft: { name: "ERP", scopes: ["requests:read" as const], expiresAt: inAnHour },
      errors: {},
    },
  ])("$case", ({ draft, errors }) => {
    expect(draftErrors(draft, now)).toEqual(errors);
  });

  it("sends the trimmed name, the scopes in their order and the expiry as an instant", () => {
    expect(
      creationBody({ name: " ERP ", scopes: ["tasks:execute", "requests:read"], expiresAt: inAnHour }),
    ).toEqual({
      name: "ERP",
      scopes: ["requests:read", "tasks:execute"],
      expiresAt: new Date(now.getTime() + 3_600_000).toISOString(),
    });
    expect(creationBody({ name: "ERP", scopes: ["tasks:read"], expiresAt: "" })).toEqual({
      name: "ERP",
      scopes: ["tasks:read"],
    });
  });

  it("places the server's fields under their controls and falls back to its own message", () => {
    const refused = new ApiError({
      status: 400,
      code: "validation",
      message: "Os dados enviados precisam de correção.",
      fields: { name: "Informe o nome da credencial.", expiresAt: "O prazo deve estar no futuro.", x: "?" },
      rawPayload: null,
    });
    expect(creationFailure(refused)).toEqual({
      message: "Os dados enviados precisam de correção.",
      fields: { name: "Informe o nome da credencial.", expiresAt: "O prazo deve estar no futuro." },
    });
    expect(creationFailure(new Error("rede"))).toEqual({
      message: "Não foi possível criar a credencial. Tente novamente.",
      fields: {},
    });
  });
});

describe("the list after a creation", () => {
  const older = credential({ id: "apk-old", name: "Antiga", keyPrefix: "oooo2222" });
  const created = credential({ id: "apk-new", name: "ERP Financeiro", keyPrefix: "abcd2345" });

  it.each([
    { case: "no filters", filters: {}, first: true, quiet: false },
    { case: "text in the name, other case", filters: { q: "financ" }, first: true, quiet: false },
    { case: "text in the key prefix", filters: { q: "CD23" }, first: true, quiet: false },
    { case: "text matching neither", filters: { q: "portal" }, first: false, quiet: false },
    { case: "status active", filters: { status: "active" }, first: true, quiet: false },
    { case: "status revoked", filters: { status: "revoked" }, first: false, quiet: false },
    { case: "status expired", filters: { status: "expired" }, first: false, quiet: false },
    { case: "a scope it has", filters: { scope: "requests:read" }, first: true, quiet: false },
    { case: "a scope it lacks", filters: { scope: "tasks:read" }, first: false, quiet: false },
    {
      case: "already its name",
      filters: { q: "ERP Financeiro", status: "", scope: "" },
      first: true,
      quiet: true,
    },
    {
      case: "its name and a status",
      filters: { q: "ERP Financeiro", status: "active" },
      first: true,
      quiet: false,
    },
  ])("$case", ({ filters, first, quiet }) => {
    const next = afterCreation([older], filters, created);
    expect(next.items.map((item) => item.id)).toEqual(first ? ["apk-new", "apk-old"] : ["apk-old"]);
    expect(credentialQuery(next.filters)).toEqual({ q: "ERP Financeiro" });
    expect(next.reloadQuietly).toBe(quiet);
  });

  it("keeps at most a page of cards and the new one only once", () => {
    const page = Array.from({ length: 12 }, (_, i) => credential({ id: `apk-${String(i)}` }));
    const next = afterCreation([created, ...page], {}, created);
    expect(next.items).toHaveLength(12);
    expect(next.items.filter((item) => item.id === "apk-new")).toHaveLength(1);
    expect(next.items[0]?.id).toBe("apk-new");
  });
});

describe("the public API's addresses", () => {
  it.each([
    { base: "/api", origin: "http://127.0.0.1:8080", docs: "http://127.0.0.1:8080/api/v1/docs" },
    {
      base: "https://bpms.example.com/api/",
      origin: "varnel://x",
      docs: "https://bpms.example.com/api/v1/docs",
    },
  ])("$base from $origin", ({ base, origin, docs }) => {
    expect(docsAddress(base, origin)).toBe(docs);
    expect(exampleRequest(base, origin)).toContain(`${docs.replace("/docs", "/requests")}?page=1`);
    expect(exampleRequest(base, origin)).toContain(
      "Authorization: Bearer vbpms_<prefixo-da-chave>.<segredo>",
    );
  });
});
