import { describe, expect, it } from "vitest";
import { ApiError } from "../../core";
import {
  type Connector,
  type ConnectorDraft,
  type CredentialDrafts,
  type OperationDraft,
  authText,
  connectorBody,
  connectorChecks,
  connectorDraft,
  connectorQuery,
  convertTestInputs,
  credentialChecks,
  credentialCopyText,
  credentialObject,
  credentialsToSend,
  emptyCredentials,
  filterLoaded,
  hostText,
  lastTestOf,
  lastTestText,
  maskSnapshot,
  normalizeConnector,
  normalizeExecution,
  normalizeOperation,
  operationBody,
  operationChecks,
  operationCounts,
  operationDraft,
  saveFailure,
  savePlan,
  verificationCandidates,
  withMethod,
  writeLocked,
} from "./model";

function connector(
  env: { homolog?: [string, boolean]; production?: [string, boolean] } = {},
  active = true,
): Connector {
  const [hType, hSecret] = env.homolog ?? ["none", false];
  const [pType, pSecret] = env.production ?? ["none", false];
  return normalizeConnector({
    id: "c1",
    name: "ERP",
    active,
    environments: {
      homolog: { baseUrl: "https://h.example.com", auth: { type: hType, hasSecret: hSecret, mask: "" } },
      production: { baseUrl: "https://p.example.com", auth: { type: pType, hasSecret: pSecret, mask: "" } },
    },
  });
}

function draftOf(
  stored: Connector | null,
  types: { homolog?: string; production?: string } = {},
  active?: boolean,
): ConnectorDraft {
  const draft = connectorDraft(stored);
  if (stored === null) {
    draft.name = "ERP";
    draft.environments.homolog.baseUrl = "https://h.example.com";
    draft.environments.production.baseUrl = "https://p.example.com";
  }
  if (types.homolog !== undefined) draft.environments.homolog.authType = types.homolog as never;
  if (types.production !== undefined) draft.environments.production.authType = types.production as never;
  if (active !== undefined) draft.active = active;
  return draft;
}

function creds(changes: Partial<Record<"homolog" | "production", Partial<CredentialDrafts["homolog"]>>>) {
  const all = emptyCredentials();
  for (const id of ["homolog", "production"] as const) {
    all[id] = { ...all[id], ...changes[id] };
  }
  return all;
}

describe("normalizers", () => {
  it("fills defaults and falls back on unknown values", () => {
    const stored = normalizeConnector({ id: 7, environments: { homolog: { auth: { type: "kerberos" } } } });
    expect(stored.environments).toEqual({
      homolog: { baseUrl: "", auth: { type: "none", hasSecret: false, mask: "" } },
      production: { baseUrl: "", auth: { type: "none", hasSecret: false, mask: "" } },
    });
    expect(stored.active).toBe(true);

    const operation = normalizeOperation({
      method: "patch",
      path: "",
      timeoutMs: "5000",
      outputs: [{ name: "id", type: "uuid" }],
      verifyOperationId: "v1",
    });
    expect(operation).toMatchObject({ method: "PATCH", path: "/", timeoutMs: 10000, isWrite: true });
    expect(operation.outputs).toEqual([{ name: "id", type: "any", required: false, jsonPath: "$" }]);
    expect(operation.verifyOperationId).toBe("v1");
    expect(normalizeOperation({ method: "GET", verifyOperationId: "v1" }).verifyOperationId).toBeUndefined();

    const execution = normalizeExecution({
      status: "weird",
      environment: "staging",
      response: { statusCode: "200" },
    });
    expect(execution).toMatchObject({ status: "error", environment: "homolog", attempt: 1, output: null });
    expect(execution.response).toEqual({ statusCode: null });
  });
});

describe("card texts", () => {
  it.each([
    [{ type: "none", hasSecret: true, mask: "x" }, "Sem autenticação"],
    [{ type: "bearer", hasSecret: true, mask: "••••abcd" }, "Bearer token · ••••abcd"],
    [{ type: "basic", hasSecret: true, mask: "" }, "Basic · ••••••••"],
    [{ type: "oauth2", hasSecret: false, mask: "" }, "OAuth 2.0 — client credentials · credencial pendente"],
  ] as const)("auth %o reads %s", (auth, text) => {
    expect(authText(auth)).toBe(text);
  });

  it.each([
    ["https://api.example.com:8443/v1", "api.example.com:8443"],
    ["  http://erp.test/ ", "erp.test"],
    ["api.example.com", "URL não configurada"],
    ["", "URL não configurada"],
    ["mailto:x@example.com", "URL não configurada"],
  ])("host of %s is %s", (url, text) => {
    expect(hostText(url)).toBe(text);
  });

  it("counts inputs and outputs and marks writes", () => {
    const read = normalizeOperation({ method: "GET", inputs: [{ name: "a" }], outputs: [] });
    const write = normalizeOperation({
      method: "POST",
      inputs: [],
      outputs: [{ name: "id" }, { name: "b" }],
    });
    expect([operationCounts(read), operationCounts(write)]).toEqual([
      "1 entrada(s) · 0 saída(s)",
      "0 entrada(s) · 2 saída(s) · escrita verificada",
    ]);
  });

  it("takes the last test from a local run first, else the newest history entry of the card's operations", () => {
    const operations = [normalizeOperation({ id: "o2" })];
    const history = [
      normalizeExecution({ id: "e1", operationId: "other" }),
      normalizeExecution({
        id: "e2",
        operationId: "o2",
        status: "success",
        environment: "production",
        at: "2026-03-01T12:00:00Z",
      }),
      normalizeExecution({ id: "e3", operationId: "o2" }),
    ];
    const local = normalizeExecution({ id: "local-1", operationId: "o2" });
    expect(lastTestOf(operations, history, undefined)?.id).toBe("e2");
    expect(lastTestOf(operations, history, local)?.id).toBe("local-1");
    expect(lastTestOf([], history, undefined)).toBeUndefined();
    const text = lastTestText(history[1]);
    expect(text.startsWith("success · Produção · ")).toBe(true);
    expect(text).toContain("2026");
    expect(lastTestText(undefined)).toBe("Sem execução recente no histórico carregado.");
  });

  it("filters the loaded page by a loaded operation's method and by a stored credential", () => {
    const a = { ...connector({ production: ["bearer", true] }), id: "a" };
    const b = { ...connector({ homolog: ["bearer", true] }), id: "b" };
    const ops: Record<string, ReturnType<typeof normalizeOperation>[]> = {
      a: [normalizeOperation({ method: "GET" })],
      b: [normalizeOperation({ method: "POST" }), normalizeOperation({ method: "DELETE" })],
    };
    const ids = (method: string, env: string) =>
      filterLoaded([a, b], (id) => ops[id] ?? [], method, env).map((item) => item.id);
    expect(ids("", "")).toEqual(["a", "b"]);
    expect(ids("DELETE", "")).toEqual(["b"]);
    expect(ids("", "production")).toEqual(["a"]);
    expect(ids("GET", "homolog")).toEqual([]);
    expect(ids("PATCH", "")).toEqual([]);
  });

  it("sends only the trimmed search and a known situation to the server", () => {
    expect(connectorQuery({ q: " erp ", active: "false", method: "GET", environment: "homolog" })).toEqual({
      q: "erp",
      active: "false",
    });
    expect(connectorQuery({ q: " ", active: "sim" })).toEqual({});
  });
});

describe("credentials", () => {
  it.each([
    ["none", { token: "x" }, {}],
    ["basic", { username: "ana", password: "p w", token: "stray" }, { username: "ana", password: "p w" }],
    ["bearer", {}, { token: "" }],
    ["apiKey", { key: "k", headerName: " " }, { key: "k" }],
    ["apiKey", { key: "k", headerName: "X-Chave" }, { key: "k", headerName: "X-Chave" }],
    [
      "oauth2",
      { clientId: "id", clientSecret: "s", tokenUrl: "https://t", scope: "" },
      { clientId: "id", clientSecret: "s", tokenUrl: "https://t" },
    ],
  ] as const)("a %s credential carries exactly its keys", (type, values, expected) => {
    expect(credentialObject(type, values)).toEqual(expected);
  });

  it.each([
    ["bearer", {}, null],
    ["bearer", { token: "t0k" }, "t0k"],
    ["apiKey", { key: "k", headerName: "" }, "k"],
    ["basic", { username: "ana", password: "pw" }, '{"username":"ana","password":"pw"}'],
  ] as const)("copying a typed %s credential", (type, values, expected) => {
    expect(credentialCopyText(type, values)).toBe(expected);
  });

  const bearerStored = connector({ homolog: ["bearer", true] });
  it.each([
    {
      when: "a stored credential is removed from a connector that stays inactive",
      stored: connector({ homolog: ["bearer", true] }, false),
      draft: draftOf(connector({ homolog: ["bearer", true] }, false), { homolog: "none" }),
      creds: creds({}),
      message: "Reative o conector antes de remover a credencial de homolog.",
    },
    {
      when: "the type changes without the replace tick",
      stored: bearerStored,
      draft: draftOf(bearerStored, { homolog: "basic" }),
      creds: creds({ homolog: { values: { username: "a", password: "b" } } }),
      message: "Marque “Substituir credencial” para alterar a autenticação de homolog.",
    },
    {
      when: "a credential would be sent while the connector is deactivated",
      stored: connector(),
      draft: draftOf(connector(), { production: "bearer" }, false),
      creds: creds({ production: { values: { token: "t" } } }),
      message: "Reative o conector antes de salvar ou substituir credenciais.",
    },
    {
      when: "a required field is blank",
      stored: null,
      draft: draftOf(null, { production: "oauth2" }),
      creds: creds({ production: { values: { clientId: "id", clientSecret: " ", tokenUrl: "https://t" } } }),
      message: "Preencha os campos obrigatórios da credencial de production.",
    },
    {
      when: "the stored credential is replaced with a blank token",
      stored: bearerStored,
      draft: draftOf(bearerStored),
      creds: creds({ homolog: { replace: true } }),
      message: "Preencha os campos obrigatórios da credencial de homolog.",
    },
  ])("refuses when $when", ({ stored, draft, creds: typed, message }) => {
    expect(credentialChecks(stored, draft, typed)).toEqual({ message, tab: "auth" });
  });

  it.each([
    ["a kept credential with nothing typed", bearerStored, draftOf(bearerStored), creds({})],
    [
      "removal while reactivating",
      connector({ homolog: ["bearer", true] }, false),
      draftOf(connector({ homolog: ["bearer", true] }, false), { homolog: "none" }, true),
      creds({}),
    ],
    [
      "removal while deactivating",
      bearerStored,
      draftOf(bearerStored, { homolog: "none" }, false),
      creds({}),
    ],
    [
      "a replaced type with the tick and fields",
      bearerStored,
      draftOf(bearerStored, { homolog: "apiKey" }),
      creds({ homolog: { replace: true, values: { key: "k" } } }),
    ],
    [
      "a kept credential on an inactive connector",
      connector({ homolog: ["bearer", true] }, false),
      draftOf(connector({ homolog: ["bearer", true] }, false)),
      creds({}),
    ],
  ])("accepts %s", (_when, stored, draft, typed) => {
    expect(credentialChecks(stored, draft, typed)).toBeNull();
  });

  it("checks homolog before production", () => {
    const draft = draftOf(null, { homolog: "bearer", production: "bearer" });
    expect(credentialChecks(null, draft, creds({}))?.message).toContain("de homolog.");
    expect(credentialChecks(null, draft, creds({ homolog: { values: { token: "t" } } }))?.message).toContain(
      "de production.",
    );
  });
});

describe("connector checks and body", () => {
  it.each([
    [{ name: " " }, "Informe o nome do conector."],
    [{ name: ` ${"a".repeat(121)} ` }, "Confira o limite de 120 caracteres no nome e 500 na descrição."],
    [{ description: "d".repeat(501) }, "Confira o limite de 120 caracteres no nome e 500 na descrição."],
  ])("refuses %o", (changes, message) => {
    expect(connectorChecks({ ...draftOf(null), ...changes })).toEqual({ message, tab: "request" });
  });

  it("needs both base URLs and accepts 120 characters after trimming", () => {
    const draft = draftOf(null);
    draft.name = ` ${"é".repeat(120)} `;
    expect(connectorChecks(draft)).toBeNull();
    draft.environments.production.baseUrl = "  ";
    expect(connectorChecks(draft)?.message).toBe("Informe a URL base de homologação e de produção.");
  });

  it("sends trimmed texts and only the auth type", () => {
    const draft = draftOf(null, { homolog: "bearer" });
    draft.name = " ERP ";
    draft.description = " Pedidos ";
    draft.environments.homolog.baseUrl = " https://h.example.com ";
    expect(connectorBody(draft)).toEqual({
      name: "ERP",
      description: "Pedidos",
      active: true,
      environments: {
        homolog: { baseUrl: "https://h.example.com", auth: { type: "bearer" } },
        production: { baseUrl: "https://p.example.com", auth: { type: "none" } },
      },
    });
  });
});

describe("save plan", () => {
  const op = (id: string | null): OperationDraft => ({ ...operationDraft(null), id });
  it.each([
    {
      when: "a new connector clears nothing",
      stored: null,
      draft: draftOf(null),
      operation: op(null),
      plan: { clear: [], clearFirst: false, connector: "POST", operation: "POST" },
    },
    {
      when: "a credential switched to none is cleared after the connector",
      stored: connector({ homolog: ["bearer", true], production: ["none", false] }),
      draft: draftOf(connector({ homolog: ["bearer", true] }), { homolog: "none" }),
      operation: null,
      plan: { clear: ["homolog"], clearFirst: false, connector: "PUT", operation: null },
    },
    {
      when: "deactivating clears before the connector",
      stored: connector({ homolog: ["bearer", true], production: ["basic", true] }),
      draft: draftOf(
        connector({ homolog: ["bearer", true], production: ["basic", true] }),
        { homolog: "none", production: "none" },
        false,
      ),
      operation: op("o1"),
      plan: { clear: ["homolog", "production"], clearFirst: true, connector: "PUT", operation: "PUT" },
    },
    {
      when: "reactivating clears after the connector",
      stored: connector({ production: ["bearer", true] }, false),
      draft: draftOf(connector({ production: ["bearer", true] }, false), { production: "none" }, true),
      operation: null,
      plan: { clear: ["production"], clearFirst: false, connector: "PUT", operation: null },
    },
  ])("$when", ({ stored, draft, operation, plan }) => {
    expect(savePlan(stored, draft, operation)).toEqual(plan);
  });

  it("sends the credentials the saved connector lacks or that are replaced, never for none", () => {
    const saved = connector({ homolog: ["bearer", true], production: ["basic", false] });
    const draft = draftOf(saved);
    expect(credentialsToSend(saved, draft, creds({}))).toEqual(["production"]);
    expect(credentialsToSend(saved, draft, creds({ homolog: { replace: true } }))).toEqual([
      "homolog",
      "production",
    ]);
    draft.environments.production.authType = "none";
    expect(credentialsToSend(saved, draft, creds({ production: { replace: true } }))).toEqual([]);
  });

  it("reads a refusal's fields as lines and other failures by their message", () => {
    const refusal = new ApiError({
      status: 422,
      code: "validation_failed",
      message: "Dados inválidos.",
      fields: { "environments.homolog.baseUrl": "URL não permitida." },
      rawPayload: null,
    });
    expect(saveFailure(refusal)).toEqual({
      message: "Dados inválidos.",
      fields: [{ key: "environments.homolog.baseUrl", message: "URL não permitida." }],
    });
    expect(saveFailure(new Error("rede caiu"))).toEqual({ message: "rede caiu", fields: [] });
    expect(saveFailure("?")).toEqual({ message: "Não foi possível salvar o conector.", fields: [] });
  });
});

describe("operations", () => {
  it("sets and locks the write tick for write methods and keeps it when going back", () => {
    let draft = operationDraft(null);
    draft = withMethod(draft, "PATCH");
    expect([draft.isWrite, writeLocked(draft.method)]).toEqual([true, true]);
    draft = withMethod(draft, "GET");
    expect([draft.isWrite, writeLocked(draft.method)]).toEqual([true, false]);
    expect(withMethod(operationDraft(null), "head")).toMatchObject({ method: "HEAD", isWrite: false });
  });

  it("offers as verification only GET reads with a boolean marker output, never the edited one", () => {
    const ops = [
      normalizeOperation({ id: "a", method: "GET", outputs: [{ name: "Exists", type: "boolean" }] }),
      normalizeOperation({ id: "b", method: "GET", outputs: [{ name: "found", type: "string" }] }),
      normalizeOperation({ id: "c", method: "POST", outputs: [{ name: "verified", type: "boolean" }] }),
      normalizeOperation({
        id: "d",
        method: "GET",
        isWrite: true,
        outputs: [{ name: "found", type: "boolean" }],
      }),
      normalizeOperation({ id: "e", method: "GET", outputs: [{ name: "VERIFIED", type: "boolean" }] }),
      normalizeOperation({ id: "f", method: "HEAD", outputs: [{ name: "exists", type: "boolean" }] }),
      normalizeOperation({ id: "g", method: "GET", outputs: [{ name: "existsNow", type: "boolean" }] }),
    ];
    expect(verificationCandidates(ops, null).map((op) => op.id)).toEqual(["a", "e"]);
    expect(verificationCandidates(ops, "a").map((op) => op.id)).toEqual(["e"]);
  });

  it.each([
    [{ name: "Ler" }, false, "Reative o conector antes de gerenciar operações.", "request"],
    [{ name: " " }, true, "Informe o nome e o caminho da operação.", "request"],
    [{ name: "Ler", path: " " }, true, "Informe o nome e o caminho da operação.", "request"],
    [
      { name: "Gravar", method: "POST", isWrite: true },
      true,
      "Operações de escrita precisam de uma operação GET de verificação.",
      "params",
    ],
    [
      { name: "Gravar", method: "GET", isWrite: true },
      true,
      "Operações de escrita precisam de uma operação GET de verificação.",
      "params",
    ],
  ] as const)("refuses %o (active %s)", (changes, active, message, tab) => {
    expect(operationChecks({ ...operationDraft(null), ...changes }, active)).toEqual({ message, tab });
  });

  it("builds the body: trimmed, blank rows dropped, upper-case write method forced to write", () => {
    const draft: OperationDraft = {
      ...operationDraft(null),
      name: " Criar ",
      method: "post" as never,
      path: " /v1/itens ",
      query: [
        { name: "", value: " " },
        { name: "q", value: "" },
        { name: "", value: "{{inputs.x}}" },
      ],
      headers: [{ name: " ", value: "" }],
      inputs: [
        { name: "x", type: "string", required: true },
        { name: " ", type: "number", required: false },
      ],
      outputs: [
        { name: "", type: "any", required: false, jsonPath: "$" },
        { name: "id", type: "string", required: true, jsonPath: "$.id" },
      ],
      isWrite: false,
      verifyOperationId: "v1",
    };
    expect(operationBody(draft)).toEqual({
      name: "Criar",
      method: "POST",
      path: "/v1/itens",
      query: [
        { name: "q", value: "" },
        { name: "", value: "{{inputs.x}}" },
      ],
      headers: [],
      bodyTemplate: "",
      timeoutMs: 10000,
      inputs: [{ name: "x", type: "string", required: true }],
      outputs: [{ name: "id", type: "string", required: true, jsonPath: "$.id" }],
      isWrite: true,
      verifyOperationId: "v1",
    });
    expect(operationBody({ ...draft, method: "GET", isWrite: false })).not.toHaveProperty(
      "verifyOperationId",
    );
  });
});

describe("test inputs", () => {
  const inputs = [
    { name: "n", type: "number", required: false },
    { name: "i", type: "integer", required: false },
    { name: "b", type: "boolean", required: false },
    { name: "o", type: "object", required: false },
    { name: "a", type: "array", required: false },
    { name: "s", type: "string", required: false },
    { name: "r", type: "any", required: true },
  ] as const;

  it("converts by type and leaves empty optional inputs out", () => {
    expect(
      convertTestInputs(inputs, {
        n: "2.5",
        i: " -3 ",
        b: "false",
        o: '{"x":1}',
        a: "[1]",
        s: " a ",
        r: "x",
      }),
    ).toEqual({
      ok: true,
      inputs: { n: 2.5, i: -3, b: false, o: { x: 1 }, a: [1], s: " a ", r: "x" },
    });
    expect(convertTestInputs(inputs, { r: "x", n: "  " })).toEqual({ ok: true, inputs: { r: "x" } });
  });

  it.each([
    [{}, "Informe o parâmetro obrigatório “r”."],
    [{ r: "x", i: "2.5" }, "Informe um número inteiro válido para i."],
    [{ r: "x", n: "abc" }, "Informe um número válido para n."],
    [{ r: "x", n: "Infinity" }, "Informe um número válido para n."],
    [{ r: "x", b: "True" }, "Informe true ou false para b."],
    [{ r: "x", o: "null" }, "Informe JSON do tipo object para o."],
    [{ r: "x", o: "[1]" }, "Informe JSON do tipo object para o."],
    [{ r: "x", a: "{}" }, "Informe JSON do tipo array para a."],
  ])("refuses %o", (texts, message) => {
    expect(convertTestInputs(inputs, texts)).toEqual({ ok: false, message });
  });

  it("shows the parser's own message for broken JSON", () => {
    const result = convertTestInputs(inputs, { r: "x", o: "{x" });
    let parserMessage = "";
    try {
      JSON.parse("{x");
    } catch (error) {
      parserMessage = (error as Error).message;
    }
    expect(result).toEqual({ ok: false, message: parserMessage });
  });
});

describe("snapshot masking", () => {
  it("masks sensitive keys at any depth and header pairs by name, and leaves look-alikes", () => {
    const snapshot = {
      headers: [
        { name: "Authorization", value: "Bearer abc" },
        { name: "Accept", value: "application/json" },
      ],
      body: {
        items: [{ Authorization: "x", monkey: "banana", keyboard: "k", key: "1", "x-api-key": "2" }],
        nested: {
          authToken: "t",
          private_key: "p",
          "client-key": "c",
          signature: "s",
          my_key_id: "m",
          Cookie: "c",
        },
        accessKey: { deep: "v" },
        donkey: 3,
      },
    };
    expect(maskSnapshot(snapshot)).toEqual({
      headers: [
        { name: "Authorization", value: "[MASKED]" },
        { name: "Accept", value: "application/json" },
      ],
      body: {
        items: [
          {
            Authorization: "[MASKED]",
            monkey: "banana",
            keyboard: "k",
            key: "[MASKED]",
            "x-api-key": "[MASKED]",
          },
        ],
        nested: {
          authToken: "[MASKED]",
          private_key: "[MASKED]",
          "client-key": "[MASKED]",
          signature: "[MASKED]",
          my_key_id: "[MASKED]",
          Cookie: "[MASKED]",
        },
        accessKey: "[MASKED]",
        donkey: 3,
      },
    });
    expect(maskSnapshot(["token", null, 1])).toEqual(["token", null, 1]);
  });
});
