// The service step's view of the integrations: connector options, operation contracts, and the checks that
// keep each input, output and result binding to something the engine can resolve against the version's form.

import { ApiError, idOf, isRecord, listOf, recordOf, textOf } from "../../core";
import type { FieldType, FormField } from "../../forms";
import type { ConnectorOperation, OperationInput, OperationOutput, ValueType } from "../../integrations";
import type { Option } from "../../kit/logic";

export type { ConnectorOperation, OperationInput, OperationOutput, ValueType } from "../../integrations";

export interface ConnectorOption {
  readonly id: string;
  readonly name: string;
  readonly slug: string;
}

export function normalizeConnectorOption(value: unknown): ConnectorOption {
  const source = recordOf(value);
  return { id: idOf(source["id"]), name: textOf(source["name"]), slug: textOf(source["slug"]) };
}

/** The options answer, without entries that have no id and with each id once. */
export function normalizeConnectorOptions(value: unknown): ConnectorOption[] {
  const seen = new Set<string>();
  const options: ConnectorOption[] = [];
  for (const entry of listOf(value)) {
    const option = normalizeConnectorOption(entry);
    if (option.id !== "" && !seen.has(option.id)) {
      seen.add(option.id);
      options.push(option);
    }
  }
  return options;
}

// ---- Texts ----

export const SERVICE_TITLE = "Configuração do serviço";
export const CONNECTOR_SEARCH_LABEL = "Buscar conector no servidor";
export const CONNECTOR_LABEL = "Conector ativo";
export const CONNECTORS_LOADING = "Buscando conectores…";
export const CONNECTORS_FORBIDDEN = "Você não tem permissão de integrações para selecionar conectores.";
export const CONNECTORS_FAILED = "Não foi possível buscar conectores.";
export const OPERATION_SEARCH_LABEL = "Buscar operação no servidor";
export const OPERATION_LABEL = "Operação";
export const OPERATIONS_FAILED = "Não foi possível carregar operações.";
export const CONTRACT_LOADING = "Carregando o contrato da operação selecionada…";
export const NO_SOURCE = "Selecione uma origem";
export const IDENTIFIER_OPTION = "Identificador do campo";
export const JSONLOGIC_OPTION = "Expressão JSONLogic";
export const IDENTIFIER_NOTE =
  "O motor lê o valor pelo identificador exato do campo: um caminho com ponto não é resolvido e seria enviado como texto.";
export const JSONLOGIC_INVALID = "JSONLogic inválido; a expressão não será salva.";
export const JSONLOGIC_EMPTY = "Informe uma expressão JSONLogic válida.";
export const NOT_SAVED = " O vínculo não foi salvo.";
export const NO_DESTINATION = "Não mapear";
export const OUTPUT_UNBOUND = "Saída obrigatória não ligada a um campo do processo.";
export const NO_OUTPUTS =
  "Sem saídas declaradas; o resultado da tarefa pode ser salvo no campo de resultado abaixo.";
export const RESULT_LABEL = "Campo para o resultado da tarefa";
export const NO_RESULT_FIELD = "Não salvar resultado separadamente";
export const TIMEOUT_LABEL = "Timeout total da tarefa (ms)";
export const TIMEOUT_PLACEHOLDER = "Sem limite adicional";
export const STORED_KEYS_NOTE =
  "O fluxo guarda connectorId, operationId, inputMapping, outputMapping e os campos de falha; verifyOperationId pertence à operação.";

export function connectorLabel(option: ConnectorOption): string {
  return option.slug === "" ? option.name : `${option.name} · ${option.slug}`;
}

export function operationLabel(operation: ConnectorOperation): string {
  return `${operation.method} · ${operation.name} (${operation.path})`;
}

export function contractTitle(operation: ConnectorOperation): string {
  return `${operation.name} · ${operation.method} ${operation.path}`;
}

export function verificationText(operation: ConnectorOperation): string {
  const id = operation.verifyOperationId ?? "não configurada";
  return `Escrita verificada via verifyOperationId da configuração da operação: ${id}.`;
}

export function operationTimeoutText(operation: ConnectorOperation): string {
  return `Timeout da requisição definido na operação: ${String(operation.timeoutMs)} ms.`;
}

export function inputTypeText(input: OperationInput): string {
  return `${input.type}${input.required ? " · obrigatório" : " · opcional"}`;
}

export function outputTypeText(output: OperationOutput): string {
  return `${output.type} · ${output.jsonPath}${output.required ? " · obrigatório na resposta" : ""}`;
}

export function missingInputsText(names: readonly string[]): string {
  return `Parâmetros obrigatórios sem origem: ${names.join(", ")}. O servidor recusa a publicação do fluxo enquanto um deles não for mapeado.`;
}

export function missingOutputsText(names: readonly string[]): string {
  return `Saídas obrigatórias ainda sem destino: ${names.join(", ")}.`;
}

/** The picker's options: the loaded list, plus the stored id as its own entry when the list lacks it. */
export function withStored(options: readonly Option[], stored: string | undefined, prefix: string): Option[] {
  if (stored === undefined || stored === "" || options.some((option) => option.id === stored)) {
    return [...options];
  }
  return [...options, { id: stored, name: `${prefix}: ${stored}` }];
}

/** The message a failed connector or operation call shows. */
export function integrationFailure(
  error: unknown,
  fallback: string,
): { forbidden: boolean; message: string } {
  if (error instanceof ApiError && error.status === 403) {
    return { forbidden: true, message: CONNECTORS_FORBIDDEN };
  }
  return { forbidden: false, message: fallback };
}

// ---- Mapping checks ----

/** The operation types each form field type can exchange values with; `any` goes with every field. */
export const FIELD_COMPATIBILITY: Readonly<Record<FieldType, readonly ValueType[]>> = {
  text: ["string"],
  number: ["number", "integer"],
  money: ["number", "integer"],
  date: ["string"],
  time: ["string"],
  select: ["string"],
  multiselect: ["array"],
  file: ["string", "array"],
  info: [],
  table: ["array"],
};

export function isCompatible(fieldType: FieldType, type: ValueType): boolean {
  return type === "any" || FIELD_COMPATIBILITY[fieldType].includes(type);
}

export function fieldName(field: FormField): string {
  return field.label === "" ? field.id : field.label;
}

/** A form field as the source and destination pickers list it. */
export function fieldOptionLabel(field: FormField): string {
  return `${fieldName(field)} — ${field.type}`;
}

function fieldById(fields: readonly FormField[], id: string): FormField | undefined {
  return fields.find((field) => field.id === id);
}

const DATA_PREFIX = "data.";

/**
 * The first reason the engine could not resolve this source for the input, or "" when it can. `fields` is
 * null while the form is unknown: only the checks that need no form then apply. Rule objects are not checked.
 */
export function inputSourceProblem(
  input: OperationInput,
  source: string | Record<string, unknown> | undefined,
  fields: readonly FormField[] | null,
): string {
  if (source === undefined || (typeof source === "string" && source.trim() === "")) {
    return input.required ? `Mapeie o parâmetro obrigatório “${input.name}”.` : "";
  }
  if (typeof source !== "string") {
    return "";
  }
  const text = source.trim();
  if (text.startsWith(DATA_PREFIX)) {
    const rest = text.slice(DATA_PREFIX.length);
    return rest === ""
      ? "O motor lê o identificador do campo, sem o prefixo “data.”."
      : `O motor lê o identificador do campo, sem o prefixo “data.”: use “${rest}”.`;
  }
  if (fields === null) {
    return "";
  }
  const exact = fieldById(fields, text);
  if (exact !== undefined) {
    return isCompatible(exact.type, input.type)
      ? ""
      : `“${fieldName(exact)}” (${exact.type}) não corresponde a ${input.name} (${input.type}).`;
  }
  if (text.includes(".")) {
    const head = fieldById(fields, text.slice(0, text.indexOf(".")));
    const advice =
      head === undefined
        ? "Use o identificador exato de um campo do formulário ou uma expressão JSONLogic."
        : `Use “${head.id}” (${head.type}) ou uma expressão JSONLogic.`;
    return `A origem “${text}” não é resolvível: o motor lê o valor pelo identificador exato do campo e nenhum campo do formulário é um objeto, então o caminho seria enviado como texto literal. ${advice}`;
  }
  return `A origem “${text}” não é um campo do formulário; o motor enviaria o texto literal.`;
}

/** Why this field cannot receive the output, or "" when it can. */
export function outputDestinationProblem(
  output: OperationOutput,
  destination: string,
  fields: readonly FormField[] | null,
): string {
  if (destination === "" || fields === null) {
    return "";
  }
  const field = fieldById(fields, destination);
  if (field === undefined) {
    return `O campo de destino “${destination}” não existe no formulário.`;
  }
  return isCompatible(field.type, output.type)
    ? ""
    : `A saída “${output.name}” (${output.type}) não corresponde a “${fieldName(field)}” (${field.type}).`;
}

/** The refusal of a destination that another output of the operation already fills, else "". */
export function duplicateDestinationProblem(
  outputMapping: Readonly<Record<string, string>>,
  output: string,
  destination: string,
): string {
  if (destination === "" || !Object.hasOwn(outputMapping, destination)) {
    return "";
  }
  return outputMapping[destination] === output
    ? ""
    : `O campo “${destination}” só pode receber uma saída desta operação.${NOT_SAVED}`;
}

/**
 * The type of what the task hands to its result field: the output named `result`, else the object of all
 * outputs. An operation that declares no outputs hands over the whole answer, whose shape nobody declared.
 */
export function resultType(operation: ConnectorOperation | null): ValueType {
  if (operation === null || operation.outputs.length === 0) {
    return "any";
  }
  return operation.outputs.find((output) => output.name === "result")?.type ?? "object";
}

export function resultFieldProblem(
  field: string,
  operation: ConnectorOperation | null,
  fields: readonly FormField[] | null,
): string {
  if (field === "" || fields === null) {
    return "";
  }
  const target = fieldById(fields, field);
  if (target === undefined) {
    return `O campo de resultado “${field}” não existe.`;
  }
  const type = resultType(operation);
  return isCompatible(target.type, type)
    ? ""
    : `O resultado (${type}) não corresponde a “${fieldName(target)}” (${target.type}).`;
}

/** A JSONLogic text as a binding: a non-empty plain object, else null. */
export function parseRuleSource(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return isRecord(value) && Object.keys(value).length > 0 ? value : null;
  } catch {
    return null;
  }
}
