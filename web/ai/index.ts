// The AI domain's public surface for other domains.

export { aiMenu, aiRoutes } from "./routes";
export {
  normalizeAiModel,
  normalizeAiProvider,
  supplierLabel,
  type AiModel,
  type AiProvider,
} from "./providers/model";
export {
  FAILURE_ROUTINGS,
  FAILURE_ROUTING_LABELS,
  INPUT_TYPES,
  INPUT_TYPE_LABELS,
  OUTPUT_TYPES,
  OUTPUT_TYPE_LABELS,
  buildOutputSchema,
  findDuplicateOutputName,
  normalizeAgent,
  normalizeAgentOption,
  parseOutputSchema,
  type Agent,
  type AgentInput,
  type AgentOption,
  type FailureRouting,
  type InputType,
  type OutputFieldRow,
  type OutputSchema,
  type OutputType,
} from "./agents/model";
export { fetchAgent, listAgentOptions } from "./agents/api";
