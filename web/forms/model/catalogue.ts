// The texts the builder and pickers show for each choice of the form model.

import type {
  AutofillOverwrite,
  AutofillSourceKind,
  AutofillTrigger,
  ColumnType,
  FieldFormat,
  FieldType,
  TableTotalOperation,
} from "./types";

export interface FieldTypeEntry {
  label: string;
  shortLabel: string;
  description: string;
  /** The label a new field of this type starts with. */
  newFieldLabel: string;
}

export const FIELD_TYPE_CATALOGUE: Readonly<Record<FieldType, FieldTypeEntry>> = {
  text: {
    label: "Texto",
    shortLabel: "Texto",
    description: "Linha simples para nomes, códigos ou observações.",
    newFieldLabel: "Campo de texto",
  },
  number: {
    label: "Número",
    shortLabel: "Número",
    description: "Valor numérico inteiro ou decimal.",
    newFieldLabel: "Quantidade",
  },
  money: {
    label: "Moeda",
    shortLabel: "Moeda",
    description: "Valor monetário formatado em reais.",
    newFieldLabel: "Valor",
  },
  date: {
    label: "Data",
    shortLabel: "Data",
    description: "Seleção de dia no formato AAAA-MM-DD.",
    newFieldLabel: "Data",
  },
  time: {
    label: "Hora",
    shortLabel: "Hora",
    description: "Horário no formato HH:MM.",
    newFieldLabel: "Horário",
  },
  select: {
    label: "Seleção única",
    shortLabel: "Seleção",
    description: "Escolha de uma opção entre valores fixos.",
    newFieldLabel: "Seleção",
  },
  multiselect: {
    label: "Seleção múltipla",
    shortLabel: "Múltipla",
    description: "Escolha de várias opções entre valores fixos.",
    newFieldLabel: "Opções",
  },
  file: {
    label: "Arquivo",
    shortLabel: "Arquivo",
    description: "Envio de anexos com limites de tamanho e tipo.",
    newFieldLabel: "Anexos",
  },
  info: {
    label: "Texto informativo",
    shortLabel: "Info",
    description: "Bloco explicativo somente leitura no formulário.",
    newFieldLabel: "Orientações",
  },
  table: {
    label: "Tabela de itens",
    shortLabel: "Tabela",
    description: "Lista de itens em cards com colunas e totalizações.",
    newFieldLabel: "Itens",
  },
};

function entryOf(type: string): FieldTypeEntry | undefined {
  return Object.hasOwn(FIELD_TYPE_CATALOGUE, type) ? FIELD_TYPE_CATALOGUE[type as FieldType] : undefined;
}

/** An unknown type is shown as its own text. */
export function fieldTypeLabel(type: string): string {
  return entryOf(type)?.label ?? type;
}

export function newFieldLabel(type: string): string {
  return entryOf(type)?.newFieldLabel ?? "Novo campo";
}

export const COLUMN_TYPE_LABELS: Readonly<Record<ColumnType, string>> = {
  text: "Texto",
  number: "Número",
  money: "Moeda",
  date: "Data",
  select: "Seleção única",
  time: "Hora",
  multiselect: "Seleção múltipla",
  file: "Arquivo",
};

export const TABLE_TOTAL_LABELS: Readonly<Record<TableTotalOperation, string>> = {
  sum: "Soma",
  avg: "Média",
  count: "Contagem",
  min: "Mínimo",
  max: "Máximo",
};

export const FIELD_FORMAT_LABELS: Readonly<Record<FieldFormat, string>> = {
  email: "E-mail",
  url: "URL",
  cpf: "CPF",
  cnpj: "CNPJ",
};

/** The label of the empty format choice. */
export const NO_FORMAT_LABEL = "Sem formato específico";

export const AUTOFILL_TRIGGER_LABELS: Readonly<Record<AutofillTrigger, string>> = {
  initial: "Ao abrir formulário (initial)",
  onChange: "Ao alterar campo (onChange)",
  rule: "Por regra (rule)",
  integration: "Integração (integration)",
};

export const AUTOFILL_SOURCE_LABELS: Readonly<Record<AutofillSourceKind, string>> = {
  constant: "Valor constante",
  expr: "Expressão JSONLogic",
  datasource: "Fonte de dados",
};

export const AUTOFILL_OVERWRITE_LABELS: Readonly<Record<AutofillOverwrite, string>> = {
  ifEmpty: "Somente se vazio",
  always: "Sempre sobrescrever",
  never: "Nunca sobrescrever",
};
