// The agent step's view of an AI agent: the options, the detail it maps (declared inputs and the fields of
// the output schema) and the texts of the "Agente de IA" section.

import { idOf, isRecord, listOf, recordOf, textOf } from "../../core";
import type { Option } from "../../kit/logic";
import type { FlowConnection, FlowElement } from "../model";

export interface AgentInputSpec {
  readonly name: string;
  readonly type: string;
  /** Where the agent expects the value by default; "request" when the agent does not say. */
  readonly from: string;
}

export interface AgentOutputField {
  readonly id: string;
  readonly name: string;
  readonly type: string;
  readonly required: boolean;
}

/** What the flow editor reads of an agent. */
export interface AgentDetail {
  readonly id: string;
  readonly name: string;
  readonly inputs: readonly AgentInputSpec[];
  readonly outputs: readonly AgentOutputField[];
}

const OUTPUT_TYPES = ["string", "number", "integer", "boolean", "object", "array", "null"] as const;

/** The output schema's properties as rows, in the order of the properties map. */
export function outputSchemaFields(schema: unknown): AgentOutputField[] {
  if (!isRecord(schema) || !isRecord(schema["properties"])) {
    return [];
  }
  const required = new Set(
    listOf(schema["required"]).filter((name): name is string => typeof name === "string"),
  );
  return Object.entries(schema["properties"]).map(([name, property], index) => {
    const type = recordOf(property)["type"];
    return {
      id: `campo_${String(index)}`,
      name,
      type: typeof type === "string" && (OUTPUT_TYPES as readonly string[]).includes(type) ? type : "string",
      required: required.has(name),
    };
  });
}

export function normalizeAgentDetail(value: unknown): AgentDetail {
  const source = recordOf(value);
  const inputs = listOf(source["inputs"])
    .filter(isRecord)
    .map((input) => {
      const from = textOf(input["from"]).trim();
      return {
        name: textOf(input["name"]).trim(),
        type: textOf(input["type"]),
        from: from === "" ? "request" : from,
      };
    })
    .filter((input) => input.name !== "");
  return {
    id: idOf(source["id"]),
    name: textOf(source["name"]),
    inputs,
    outputs: outputSchemaFields(source["outputSchema"]),
  };
}

export const AGENT_TITLE = "Agente de IA";
export const AGENT_SEARCH_LABEL = "Buscar agente";
export const AGENT_LABEL = "Agente executado";
export const NO_AGENT = "Sem agente";
export const AGENTS_LOADING = "Carregando os agentes…";
export const AGENTS_FAILED = "Não foi possível carregar os agentes.";
export const NO_AGENTS = "Nenhum agente ativo cadastrado. Cadastre o agente na tela de agentes de IA.";
export const NO_MATCHING_AGENTS = "Nenhum agente corresponde à busca.";
export const AGENT_LOADING = "Carregando a configuração do agente…";
export const AGENT_FAILED = "Não foi possível carregar o agente.";
export const AGENT_INPUTS_TITLE = "Entradas do agente";
export const AGENT_INPUTS_HINT =
  "Informe de onde vem cada valor: o nome de um campo da solicitação ou uma expressão JSONLogic.";
export const AGENT_NO_INPUTS = "O agente não declara entradas.";
export const AGENT_OUTPUTS_TITLE = "Saídas do agente";
export const AGENT_DESTINATION_LABEL = "Campo de destino no fluxo";
export const AGENT_NO_OUTPUTS = "O agente não declara um esquema de saída.";
export const ERROR_PATH_LABEL = "Caminho de falha";
export const NO_ERROR_PATH = "Sem caminho de erro";
export const ERROR_PATH_NOTE =
  "Usado quando o agente escolhe o encaminhamento “caminho de erro” no tratamento de falha.";

export const OUTPUT_TYPE_LABELS: Readonly<Record<string, string>> = {
  string: "Texto",
  number: "Número",
  integer: "Número inteiro",
  boolean: "Verdadeiro ou falso",
  object: "Objeto",
  array: "Lista",
  null: "Vazio",
};

/** "Sem agente", the listed agents, and the stored agent when the list lacks it (by name once known). */
export function agentChoices(
  options: readonly Option[],
  stored: string | undefined,
  storedName: string,
): Option[] {
  const listed = options.filter((option) => option.id !== "");
  const choices: Option[] = [{ id: "", name: NO_AGENT }, ...listed];
  if (stored !== undefined && !listed.some((option) => option.id === stored)) {
    choices.push({ id: stored, name: storedName === "" ? stored : storedName });
  }
  return choices;
}

/** The step's outgoing connections as error-path choices, after "Sem caminho de erro". */
export function errorPathChoices(
  outgoing: readonly FlowConnection[],
  elementById: (id: string) => FlowElement | undefined,
  stored: string | undefined,
): Option[] {
  const choices: Option[] = [{ id: "", name: NO_ERROR_PATH }];
  for (const connection of outgoing) {
    const target = elementById(connection.targetId);
    const name = target === undefined || target.name.trim() === "" ? connection.targetId : target.name;
    choices.push({ id: connection.id, name: `→ ${name} (${connection.id})` });
  }
  if (stored !== undefined && !outgoing.some((connection) => connection.id === stored)) {
    choices.push({ id: stored, name: stored });
  }
  return choices;
}
