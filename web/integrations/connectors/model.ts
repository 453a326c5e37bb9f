// Connectors as the page reads them, the editor's drafts, the checks and the order of calls of a save, the
// test inputs and the masking of test snapshots. No markup and no calls here.

import { ApiError, finiteNumber, isRecord, listOf, oneOf, recordOf, textOf } from "../../core";

export const ENVIRONMENTS = ["homolog", "production"] as const;
export type EnvironmentId = (typeof ENVIRONMENTS)[number];
export const ENVIRONMENT_LABELS: Readonly<Record<EnvironmentId, string>> = {
  homolog: "Homologação",
  production: "Produção",
};

export const AUTH_TYPES = ["none", "basic", "bearer", "apiKey", "oauth2"] as const;
export type AuthType = (typeof AUTH_TYPES)[number];
export const AUTH_LABELS: Readonly<Record<AuthType, string>> = {
  none: "Sem autenticação",
  basic: "Basic",
  bearer: "Bearer token",
  apiKey: "Chave de API",
  oauth2: "OAuth 2.0 — client credentials",
};

export interface CredentialField {
  readonly key: string;
  readonly label: string;
  readonly required: boolean;
}

export const CREDENTIAL_FIELDS: Readonly<Record<AuthType, readonly CredentialField[]>> = {
  none: [],
  basic: [
    { key: "username", label: "Usuário", required: true },
    { key: "password", label: "Senha", required: true },
  ],
  bearer: [{ key: "token", label: "Token", required: true }],
  apiKey: [
    { key: "key", label: "Chave", required: true },
    { key: "headerName", label: "Nome do cabeçalho (opcional)", required: false },
  ],
  oauth2: [
    { key: "clientId", label: "Client ID", required: true },
    { key: "clientSecret", label: "Client secret", required: true },
    { key: "tokenUrl", label: "URL do token", required: true },
    { key: "scope", label: "Scope (opcional)", required: false },
  ],
};

export const METHODS = ["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"] as const;
export type HttpMethod = (typeof METHODS)[number];
export const WRITE_METHODS: readonly HttpMethod[] = ["POST", "PUT", "PATCH", "DELETE"];

export const VALUE_TYPES = ["string", "number", "integer", "boolean", "object", "array", "any"] as const;
export type ValueType = (typeof VALUE_TYPES)[number];

export const DEFAULT_TIMEOUT_MS = 10000;
export const TIMEOUT_MIN_MS = 100;
export const TIMEOUT_MAX_MS = 120000;
export const NAME_MAX = 120;
export const DESCRIPTION_MAX = 500;
/** The server's page size: a card never holds more operations than one page. */
export const CARD_OPERATIONS_MAX = 12;
export const EMPTY_MASK = "••••••••";

// Records as the server sends them.

export interface ConnectorAuth {
  type: AuthType;
  hasSecret: boolean;
  mask: string;
}

export interface ConnectorEnvironment {
  baseUrl: string;
  auth: ConnectorAuth;
}

export interface Connector {
  id: string;
  name: string;
  description: string;
  active: boolean;
  slug: string;
  environments: Record<EnvironmentId, ConnectorEnvironment>;
  createdAt: string;
  updatedAt: string;
}

export interface Pair {
  name: string;
  value: string;
}

export interface OperationInput {
  name: string;
  type: ValueType;
  required: boolean;
}

export interface OperationOutput {
  name: string;
  type: ValueType;
  required: boolean;
  jsonPath: string;
}

export interface ConnectorOperation {
  id: string;
  connectorId: string;
  name: string;
  method: HttpMethod;
  path: string;
  query: Pair[];
  headers: Pair[];
  bodyTemplate: string;
  timeoutMs: number;
  inputs: OperationInput[];
  outputs: OperationOutput[];
  isWrite: boolean;
  verifyOperationId?: string;
}

export const EXECUTION_STATUSES = ["success", "error", "uncertain"] as const;
export type ExecutionStatus = (typeof EXECUTION_STATUSES)[number];

export interface ConnectorExecution {
  id: string;
  connectorId: string;
  operationId: string;
  operationName: string;
  environment: EnvironmentId;
  status: ExecutionStatus;
  attempt: number;
  at: string;
  durationMs: number | null;
  source: string;
  request: unknown;
  response: { statusCode: number | null; [key: string]: unknown } | null;
  output: unknown;
  error?: { code: string; message: string };
}

export function normalizeAuth(value: unknown): ConnectorAuth {
  const source = recordOf(value);
  return {
    type: oneOf(AUTH_TYPES, source["type"], "none"),
    hasSecret: source["hasSecret"] === true,
    mask: textOf(source["mask"]),
  };
}

export function normalizeEnvironment(value: unknown): ConnectorEnvironment {
  const source = recordOf(value);
  return { baseUrl: textOf(source["baseUrl"]), auth: normalizeAuth(source["auth"]) };
}

export function normalizeConnector(value: unknown): Connector {
  const source = recordOf(value);
  const environments = recordOf(source["environments"]);
  return {
    id: textOf(source["id"]),
    name: textOf(source["name"]),
    description: textOf(source["description"]),
    active: source["active"] !== false,
    slug: textOf(source["slug"]),
    environments: {
      homolog: normalizeEnvironment(environments["homolog"]),
      production: normalizeEnvironment(environments["production"]),
    },
    createdAt: textOf(source["createdAt"]),
    updatedAt: textOf(source["updatedAt"]),
  };
}

function normalizePairs(value: unknown): Pair[] {
  return listOf(value).map((item) => {
    const pair = recordOf(item);
    return { name: textOf(pair["name"]), value: textOf(pair["value"]) };
  });
}

function methodOf(value: unknown): HttpMethod {
  return oneOf(METHODS, typeof value === "string" ? value.toUpperCase() : value, "GET");
}

export function normalizeOperation(value: unknown): ConnectorOperation {
  const source = recordOf(value);
  const method = methodOf(source["method"]);
  const timeout = finiteNumber(source["timeoutMs"]);
  const operation: ConnectorOperation = {
    id: textOf(source["id"]),
    connectorId: textOf(source["connectorId"]),
    name: textOf(source["name"]),
    method,
    path: textOf(source["path"]) === "" ? "/" : textOf(source["path"]),
    query: normalizePairs(source["query"]),
    headers: normalizePairs(source["headers"]),
    bodyTemplate: textOf(source["bodyTemplate"]),
    timeoutMs: timeout === undefined || timeout <= 0 ? DEFAULT_TIMEOUT_MS : Math.round(timeout),
    inputs: listOf(source["inputs"]).map((item) => {
      const input = recordOf(item);
      return {
        name: textOf(input["name"]),
        type: oneOf(VALUE_TYPES, input["type"], "string"),
        required: input["required"] === true,
      };
    }),
    outputs: listOf(source["outputs"]).map((item) => {
      const output = recordOf(item);
      return {
        name: textOf(output["name"]),
        type: oneOf(VALUE_TYPES, output["type"], "any"),
        required: output["required"] === true,
        jsonPath: textOf(output["jsonPath"]) === "" ? "$" : textOf(output["jsonPath"]),
      };
    }),
    isWrite: source["isWrite"] === true || WRITE_METHODS.includes(method),
  };
  const verify = textOf(source["verifyOperationId"]);
  if (operation.isWrite && verify !== "") {
    operation.verifyOperationId = verify;
  }
  return operation;
}

export function normalizeExecution(value: unknown): ConnectorExecution {
  const source = recordOf(value);
  const response = source["response"];
  const attempt = finiteNumber(source["attempt"]);
  const execution: ConnectorExecution = {
    id: textOf(source["id"]),
    connectorId: textOf(source["connectorId"]),
    operationId: textOf(source["operationId"]),
    operationName: textOf(source["operationName"]),
    environment: oneOf(ENVIRONMENTS, source["environment"], "homolog"),
    status: oneOf(EXECUTION_STATUSES, source["status"], "error"),
    attempt: attempt === undefined ? 1 : attempt,
    at: textOf(source["at"]),
    durationMs: finiteNumber(source["durationMs"]) ?? null,
    source: textOf(source["source"]),
    request: source["request"] ?? null,
    response: isRecord(response)
      ? { ...response, statusCode: finiteNumber(response["statusCode"]) ?? null }
      : null,
    output: source["output"] ?? null,
  };
  if (isRecord(source["error"])) {
    execution.error = {
      code: textOf(source["error"]["code"]),
      message: textOf(source["error"]["message"]),
    };
  }
  return execution;
}

/** The answer of a credential write. */
export function normalizeSecretAnswer(value: unknown): { hasSecret: boolean; mask: string } {
  const source = recordOf(value);
  // The server answers either the auth record alone or the whole environment.
  const auth = isRecord(source["auth"]) ? source["auth"] : source;
  return { hasSecret: auth["hasSecret"] === true, mask: textOf(auth["mask"]) };
}

// Card texts.

export function authText(auth: ConnectorAuth): string {
  if (auth.type === "none") {
    return AUTH_LABELS.none;
  }
  const label = AUTH_LABELS[auth.type];
  if (auth.hasSecret) {
    return `${label} · ${auth.mask === "" ? EMPTY_MASK : auth.mask}`;
  }
  return `${label} · credencial pendente`;
}

export function hostText(baseUrl: string): string {
  try {
    const host = new URL(baseUrl.trim()).host;
    return host === "" ? "URL não configurada" : host;
  } catch {
    return "URL não configurada";
  }
}

export function operationCounts(operation: ConnectorOperation): string {
  const counts = `${String(operation.inputs.length)} entrada(s) · ${String(operation.outputs.length)} saída(s)`;
  return operation.isWrite ? `${counts} · escrita verificada` : counts;
}

/** The card's last test: one run on this screen first, else the newest of the history for its operations. */
export function lastTestOf(
  operations: readonly ConnectorOperation[],
  history: readonly ConnectorExecution[],
  local: ConnectorExecution | undefined,
): ConnectorExecution | undefined {
  if (local !== undefined) {
    return local;
  }
  const ids = new Set(operations.map((operation) => operation.id));
  return history.find((execution) => ids.has(execution.operationId));
}

export function executionTime(at: string): string {
  const date = new Date(at);
  return Number.isNaN(date.getTime()) ? at : date.toLocaleString("pt-BR");
}

export function lastTestText(execution: ConnectorExecution | undefined): string {
  if (execution === undefined) {
    return "Sem execução recente no histórico carregado.";
  }
  return [execution.status, ENVIRONMENT_LABELS[execution.environment], executionTime(execution.at)].join(
    " · ",
  );
}

/**
 * The local filters of the loaded page: a method keeps the connectors with a loaded operation of that
 * method, an environment those whose credential there exists. Empty values filter nothing.
 */
export function filterLoaded(
  connectors: readonly Connector[],
  operationsOf: (connectorId: string) => readonly ConnectorOperation[],
  method: string,
  environment: string,
): Connector[] {
  return connectors.filter((connector) => {
    if (method !== "" && !operationsOf(connector.id).some((operation) => operation.method === method)) {
      return false;
    }
    if ((ENVIRONMENTS as readonly string[]).includes(environment)) {
      return connector.environments[environment as EnvironmentId].auth.hasSecret;
    }
    return true;
  });
}

/** Only the search and the situation go to the server. */
export function connectorQuery(filters: Readonly<Record<string, string>>): Record<string, string> {
  const query: Record<string, string> = {};
  const q = filters["q"]?.trim() ?? "";
  if (q !== "") query["q"] = q;
  const active = filters["active"];
  if (active === "true" || active === "false") query["active"] = active;
  return query;
}

// The connector editor.

export interface EnvironmentDraft {
  baseUrl: string;
  authType: AuthType;
}

export interface ConnectorDraft {
  name: string;
  description: string;
  active: boolean;
  environments: Record<EnvironmentId, EnvironmentDraft>;
}

/** What was typed for one environment's credential; never filled from the server. */
export interface CredentialDraft {
  replace: boolean;
  values: Record<string, string>;
}

export type CredentialDrafts = Record<EnvironmentId, CredentialDraft>;

export function connectorDraft(connector: Connector | null): ConnectorDraft {
  const environment = (id: EnvironmentId): EnvironmentDraft =>
    connector === null
      ? { baseUrl: "", authType: "none" }
      : { baseUrl: connector.environments[id].baseUrl, authType: connector.environments[id].auth.type };
  return {
    name: connector?.name ?? "",
    description: connector?.description ?? "",
    active: connector?.active ?? true,
    environments: { homolog: environment("homolog"), production: environment("production") },
  };
}

export function emptyCredentials(): CredentialDrafts {
  return { homolog: { replace: false, values: {} }, production: { replace: false, values: {} } };
}

export interface ConnectorBody {
  name: string;
  description: string;
  active: boolean;
  environments: Record<EnvironmentId, { baseUrl: string; auth: { type: AuthType } }>;
}

/** Credentials never travel here. */
export function connectorBody(draft: ConnectorDraft): ConnectorBody {
  const environment = (id: EnvironmentId) => ({
    baseUrl: draft.environments[id].baseUrl.trim(),
    auth: { type: draft.environments[id].authType },
  });
  return {
    name: draft.name.trim(),
    description: draft.description.trim(),
    active: draft.active,
    environments: { homolog: environment("homolog"), production: environment("production") },
  };
}

function filled(value: string | undefined): value is string {
  return value !== undefined && value.trim() !== "";
}

/** The credential object of a type: exactly its keys, the optional ones only when filled. */
export function credentialObject(
  type: AuthType,
  values: Readonly<Record<string, string>>,
): Record<string, string> {
  const secret: Record<string, string> = {};
  for (const field of CREDENTIAL_FIELDS[type]) {
    const value = values[field.key];
    if (field.required) {
      secret[field.key] = value ?? "";
    } else if (filled(value)) {
      secret[field.key] = value;
    }
  }
  return secret;
}

/** What "Copiar credencial informada" copies: one filled field bare, several as JSON; null when nothing. */
export function credentialCopyText(type: AuthType, values: Readonly<Record<string, string>>): string | null {
  const present = CREDENTIAL_FIELDS[type].filter((field) => filled(values[field.key]));
  if (present.length === 0) return null;
  const [first] = present;
  if (present.length === 1 && first !== undefined) return values[first.key] ?? null;
  return JSON.stringify(Object.fromEntries(present.map((field) => [field.key, values[field.key]])));
}

export type EditorTab = "request" | "auth" | "params";

export interface SaveRefusal {
  message: string;
  tab: EditorTab;
}

/** Whether the credential fields show: a type with a credential, and none stored or a replacement asked. */
export function credentialInputsShown(
  stored: ConnectorAuth | undefined,
  type: AuthType,
  replace: boolean,
): boolean {
  return type !== "none" && (stored?.hasSecret !== true || replace);
}

export function connectorChecks(draft: ConnectorDraft): SaveRefusal | null {
  const name = draft.name.trim();
  if (name === "") return { message: "Informe o nome do conector.", tab: "request" };
  if (Array.from(name).length > NAME_MAX || Array.from(draft.description.trim()).length > DESCRIPTION_MAX) {
    return { message: "Confira o limite de 120 caracteres no nome e 500 na descrição.", tab: "request" };
  }
  if (ENVIRONMENTS.some((id) => draft.environments[id].baseUrl.trim() === "")) {
    return { message: "Informe a URL base de homologação e de produção.", tab: "request" };
  }
  return null;
}

/** Whether a credential is sent for the environment in this save (before the connector's answer). */
function sendsCredential(
  stored: Connector | null,
  id: EnvironmentId,
  draft: ConnectorDraft,
  credentials: CredentialDrafts,
): boolean {
  return (
    draft.environments[id].authType !== "none" &&
    (credentials[id].replace || stored?.environments[id].auth.hasSecret !== true)
  );
}

export function credentialChecks(
  stored: Connector | null,
  draft: ConnectorDraft,
  credentials: CredentialDrafts,
): SaveRefusal | null {
  for (const id of ENVIRONMENTS) {
    const type = draft.environments[id].authType;
    const storedAuth = stored?.environments[id].auth;
    const hasStored = storedAuth?.hasSecret === true;
    if (type === "none") {
      if (hasStored && stored?.active === false && !draft.active) {
        return { message: `Reative o conector antes de remover a credencial de ${id}.`, tab: "auth" };
      }
      continue;
    }
    if (hasStored && type !== storedAuth.type && !credentials[id].replace) {
      return {
        message: `Marque “Substituir credencial” para alterar a autenticação de ${id}.`,
        tab: "auth",
      };
    }
    if (!sendsCredential(stored, id, draft, credentials)) continue;
    if (!draft.active) {
      return { message: "Reative o conector antes de salvar ou substituir credenciais.", tab: "auth" };
    }
    const values = credentials[id].values;
    if (CREDENTIAL_FIELDS[type].some((field) => field.required && !filled(values[field.key]))) {
      return { message: `Preencha os campos obrigatórios da credencial de ${id}.`, tab: "auth" };
    }
  }
  return null;
}

// Operations.

export interface OperationDraft {
  /** The stored operation being edited; null for a new one. */
  id: string | null;
  name: string;
  method: HttpMethod;
  path: string;
  query: Pair[];
  headers: Pair[];
  bodyTemplate: string;
  timeoutMs: number;
  inputs: OperationInput[];
  outputs: OperationOutput[];
  isWrite: boolean;
  verifyOperationId: string;
}

export function operationDraft(operation: ConnectorOperation | null): OperationDraft {
  if (operation === null) {
    return {
      id: null,
      name: "",
      method: "GET",
      path: "/",
      query: [],
      headers: [],
      bodyTemplate: "",
      timeoutMs: DEFAULT_TIMEOUT_MS,
      inputs: [],
      outputs: [],
      isWrite: false,
      verifyOperationId: "",
    };
  }
  return {
    id: operation.id,
    name: operation.name,
    method: operation.method,
    path: operation.path,
    query: operation.query.map((pair) => ({ ...pair })),
    headers: operation.headers.map((pair) => ({ ...pair })),
    bodyTemplate: operation.bodyTemplate,
    timeoutMs: operation.timeoutMs,
    inputs: operation.inputs.map((input) => ({ ...input })),
    outputs: operation.outputs.map((output) => ({ ...output })),
    isWrite: operation.isWrite,
    verifyOperationId: operation.verifyOperationId ?? "",
  };
}

export function emptyInput(): OperationInput {
  return { name: "", type: "string", required: false };
}

export function emptyOutput(): OperationOutput {
  return { name: "", type: "string", required: false, jsonPath: "$" };
}

export function isWriteMethod(method: string): boolean {
  return (WRITE_METHODS as readonly string[]).includes(method);
}

/** A write method sets the write flag; any other keeps it as it was. */
export function withMethod(draft: OperationDraft, method: string): OperationDraft {
  const chosen = methodOf(method);
  return { ...draft, method: chosen, isWrite: isWriteMethod(chosen) || draft.isWrite };
}

/** The write tick cannot be cleared while a write method is chosen. */
export function writeLocked(method: string): boolean {
  return isWriteMethod(method);
}

const VERIFY_MARKERS = ["verified", "exists", "found"];

/** Operations that may check an uncertain write: GET, not writing, not the edited one, with a marker output. */
export function verificationCandidates(
  operations: readonly ConnectorOperation[],
  editedId: string | null,
): ConnectorOperation[] {
  return operations.filter(
    (operation) =>
      operation.method === "GET" &&
      !operation.isWrite &&
      operation.id !== editedId &&
      operation.outputs.some(
        (output) => output.type === "boolean" && VERIFY_MARKERS.includes(output.name.toLowerCase()),
      ),
  );
}

export function operationChecks(draft: OperationDraft, connectorActive: boolean): SaveRefusal | null {
  if (!connectorActive)
    return { message: "Reative o conector antes de gerenciar operações.", tab: "request" };
  if (draft.name.trim() === "" || draft.path.trim() === "") {
    return { message: "Informe o nome e o caminho da operação.", tab: "request" };
  }
  if ((draft.isWrite || isWriteMethod(draft.method)) && draft.verifyOperationId.trim() === "") {
    return { message: "Operações de escrita precisam de uma operação GET de verificação.", tab: "params" };
  }
  return null;
}

/** What an operation save sends: every field of the operation but the server's own ids. */
export type OperationBody = Omit<ConnectorOperation, "id" | "connectorId">;

const keptPairs = (pairs: readonly Pair[]): Pair[] =>
  pairs.filter((pair) => pair.name.trim() !== "" || pair.value.trim() !== "").map((pair) => ({ ...pair }));

export function operationBody(draft: OperationDraft): OperationBody {
  const method = methodOf(draft.method);
  const isWrite = draft.isWrite || isWriteMethod(method);
  const body: OperationBody = {
    name: draft.name.trim(),
    method,
    path: draft.path.trim(),
    query: keptPairs(draft.query),
    headers: keptPairs(draft.headers),
    bodyTemplate: draft.bodyTemplate,
    timeoutMs: draft.timeoutMs,
    inputs: draft.inputs.filter((input) => input.name.trim() !== "").map((input) => ({ ...input })),
    outputs: draft.outputs.filter((output) => output.name.trim() !== "").map((output) => ({ ...output })),
    isWrite,
  };
  if (isWrite) body.verifyOperationId = draft.verifyOperationId;
  return body;
}

// The save.

export interface SavePlan {
  /** Environments whose stored credential is removed. */
  clear: EnvironmentId[];
  /** An active connector deactivated now: its credentials go before the connector is written. */
  clearFirst: boolean;
  connector: "POST" | "PUT";
  /** The operation write that ends the save, when an operation is being edited. */
  operation: "POST" | "PUT" | null;
}

export function savePlan(
  stored: Connector | null,
  draft: ConnectorDraft,
  operation: OperationDraft | null,
): SavePlan {
  const clear =
    stored === null
      ? []
      : ENVIRONMENTS.filter(
          (id) => draft.environments[id].authType === "none" && stored.environments[id].auth.hasSecret,
        );
  return {
    clear,
    clearFirst: stored !== null && stored.active && !draft.active,
    connector: stored === null ? "POST" : "PUT",
    operation: operation === null ? null : operation.id === null ? "POST" : "PUT",
  };
}

/** After the connector is written: the environments whose typed credential is sent. */
export function credentialsToSend(
  saved: Connector,
  draft: ConnectorDraft,
  credentials: CredentialDrafts,
): EnvironmentId[] {
  return ENVIRONMENTS.filter(
    (id) =>
      draft.environments[id].authType !== "none" &&
      (!saved.environments[id].auth.hasSecret || credentials[id].replace),
  );
}

export interface FieldLine {
  key: string;
  message: string;
}

export interface Failure {
  message: string;
  fields: FieldLine[];
}

export function saveFailure(error: unknown): Failure {
  if (error instanceof ApiError) {
    return {
      message: error.message,
      fields: Object.entries(error.fields ?? {}).map(([key, message]) => ({ key, message })),
    };
  }
  return { message: ownMessage(error, "Não foi possível salvar o conector."), fields: [] };
}

/** A failure's own message, whatever its kind, else the fallback. */
export function ownMessage(error: unknown, fallback: string): string {
  return error instanceof Error && error.message !== "" ? error.message : fallback;
}

export function testFailure(error: unknown): { code: string | null; message: string } {
  if (error instanceof ApiError) return { code: error.code, message: error.message };
  return { code: null, message: ownMessage(error, "Não foi possível executar o teste.") };
}

// The test run.

export type Converted = { ok: true; inputs: Record<string, unknown> } | { ok: false; message: string };

function parseJson(text: string): { ok: true; value: unknown } | { ok: false; message: string } {
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : String(error) };
  }
}

/** The typed texts as the values the test sends; the first problem stops it. */
export function convertTestInputs(
  inputs: readonly OperationInput[],
  texts: Readonly<Record<string, string>>,
): Converted {
  const values: Record<string, unknown> = {};
  for (const input of inputs) {
    const text = texts[input.name] ?? "";
    if (text.trim() === "") {
      if (input.required) return { ok: false, message: `Informe o parâmetro obrigatório “${input.name}”.` };
      continue;
    }
    let value: unknown;
    switch (input.type) {
      case "number":
      case "integer": {
        const number = Number(text.trim());
        if (!Number.isFinite(number) || (input.type === "integer" && !Number.isInteger(number))) {
          const kind = input.type === "integer" ? "um número inteiro" : "um número";
          return { ok: false, message: `Informe ${kind} válido para ${input.name}.` };
        }
        value = number;
        break;
      }
      case "boolean": {
        const word = text.trim();
        if (word !== "true" && word !== "false") {
          return { ok: false, message: `Informe true ou false para ${input.name}.` };
        }
        value = word === "true";
        break;
      }
      case "object":
      case "array": {
        const parsed = parseJson(text);
        if (!parsed.ok) return { ok: false, message: parsed.message };
        const matches = input.type === "array" ? Array.isArray(parsed.value) : isRecord(parsed.value);
        if (!matches) return { ok: false, message: `Informe JSON do tipo ${input.type} para ${input.name}.` };
        value = parsed.value;
        break;
      }
      default:
        value = text;
    }
    Object.defineProperty(values, input.name, {
      value,
      enumerable: true,
      writable: true,
      configurable: true,
    });
  }
  return { ok: true, inputs: values };
}

export const MASKED = "[MASKED]";

const SENSITIVE_KEY =
  /secret|token|password|authorization|auth|api.?key|credential|cookie|private.?key|access.?key|signature|client.?key|(?:^|[-_])key(?:$|[-_])/i;

export function sensitiveKey(key: string): boolean {
  return SENSITIVE_KEY.test(key);
}

/**
 * A snapshot as it is shown: the value of every sensitive key replaced at any depth. Header lists come as
 * name and value pairs, so a pair whose name is sensitive has its value replaced too.
 */
export function maskSnapshot(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(maskSnapshot);
  if (!isRecord(value)) return value;
  const pairName = value["name"];
  const sensitivePair = typeof pairName === "string" && "value" in value && sensitiveKey(pairName);
  const masked: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    const hidden = sensitiveKey(key) || (sensitivePair && key === "value");
    Object.defineProperty(masked, key, {
      value: hidden ? MASKED : maskSnapshot(member),
      enumerable: true,
      writable: true,
      configurable: true,
    });
  }
  return masked;
}

// The library type says `string`, but a value without a JSON form gives undefined.
const stringify: (value: unknown, replacer: null, space: number) => string | undefined = JSON.stringify;

export function snapshotText(value: unknown): string {
  return stringify(maskSnapshot(value), null, 2) ?? "null";
}

/** A test run on this screen as the card's last test. */
export function localExecution(
  result: ConnectorExecution,
  connectorId: string,
  operationId: string,
  now: number,
): ConnectorExecution {
  return { ...result, id: `local-${String(now)}`, connectorId, operationId, attempt: 1 };
}

export function deactivationQuestion(connector: Connector): string {
  return `Desativar “${connector.name}”? Operações de fluxos existentes deixarão de executar.`;
}

export function operationDeleteQuestion(name: string): string {
  return `Excluir a operação “${name}”? Esta ação remove sua configuração.`;
}

export function operationOptionLabel(operation: ConnectorOperation): string {
  return `${operation.method} · ${operation.name} (${operation.path})`;
}

export function verificationOptionLabel(operation: ConnectorOperation): string {
  return `${operation.name} — ${operation.method} ${operation.path}`;
}

export function inputLabel(input: OperationInput): string {
  return `${input.name} (${input.type}, ${input.required ? "obrigatório" : "opcional"})`;
}
