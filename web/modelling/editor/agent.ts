// The agent step's view of an AI agent: the options, the detail it maps (declared inputs and the fields of
// the output schema) and the texts of the "Agente de IA" section.

import { normalizeAgent, parseOutputSchema, type AgentInput, type OutputFieldRow } from "../../ai";
import type { Option } from "../../kit/logic";
import type { FlowConnection, FlowElement } from "../model";

/** What the step maps of an agent: its declared inputs and the fields of its output schema. */
export interface AgentDetail {
  readonly id: string;
  readonly name: string;
  readonly inputs: readonly AgentInput[];
  readonly outputs: readonly OutputFieldRow[];
}

export function agentDetail(answer: unknown): AgentDetail {
  const agent = normalizeAgent(answer);
  return {
    id: agent.id,
    name: agent.name,
    inputs: agent.inputs.filter((input) => input.name.trim() !== ""),
    outputs: parseOutputSchema(agent.outputSchema),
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
