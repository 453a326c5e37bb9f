// The fill rules editor's working copy: each rule as its inputs hold it, the checks and the saved rules.

import { parseConditionText } from "../logic";
import {
  newAutofillRuleId,
  type AutofillOverwrite,
  type AutofillRule,
  type AutofillSourceKind,
  type AutofillTrigger,
  type FormField,
  type RandomSource,
} from "../model";

export interface FillTargetDraft {
  fieldId: string;
  from: string;
  overwrite: AutofillOverwrite;
}

export interface FillRuleDraft {
  id: string;
  trigger: AutofillTrigger;
  /** "" for none ("Nenhum (inicial)"). */
  sourceFieldId: string;
  kind: AutofillSourceKind;
  /** The constant as typed. */
  value: string;
  /** The JSONLogic expression as JSON text. */
  expr: string;
  dataSourceId: string;
  /** Parameters of a data source, carried unchanged. */
  params?: Record<string, string>;
  targets: FillTargetDraft[];
}

export const FILL_RULE_MESSAGES = {
  dataSource: "Selecione a fonte de dados.",
  noTargets: "Adicione pelo menos um campo de destino.",
  target: "Selecione o campo de destino.",
  summary: "Confira os campos destacados antes de salvar.",
} as const;

function constantText(value: unknown): string {
  if (value === undefined || value === null) return "";
  return typeof value === "string" ? value : JSON.stringify(value);
}

export function fillRuleDraftOf(rule: AutofillRule): FillRuleDraft {
  const draft: FillRuleDraft = {
    id: rule.id,
    trigger: rule.trigger,
    sourceFieldId: rule.sourceFieldId ?? "",
    kind: rule.source.kind,
    value: constantText(rule.source.value),
    expr: rule.source.expr === undefined ? "" : JSON.stringify(rule.source.expr),
    dataSourceId: rule.source.dataSourceId ?? "",
    targets: rule.targets.map((target) => ({
      fieldId: target.fieldId,
      from: target.from ?? "",
      overwrite: target.overwrite,
    })),
  };
  if (rule.source.params !== undefined) draft.params = { ...rule.source.params };
  return draft;
}

/** The fields a rule may start from: any field that is not informative text. */
export function fillSourceFields(fields: readonly FormField[]): FormField[] {
  return fields.filter((field) => field.type !== "info");
}

/** A new rule: on change of the first field, a constant, the first data source, one target if empty. */
export function newFillRuleDraft(
  rules: readonly FillRuleDraft[],
  fields: readonly FormField[],
  dataSourceIds: readonly string[],
  random: RandomSource = Math.random,
): FillRuleDraft {
  return {
    id: newAutofillRuleId(rules.length, random),
    trigger: "onChange",
    sourceFieldId: fillSourceFields(fields)[0]?.id ?? "",
    kind: "constant",
    value: "",
    expr: '{"var": ""}',
    dataSourceId: dataSourceIds[0] ?? "",
    targets: [{ fieldId: "", from: "", overwrite: "ifEmpty" }],
  };
}

export type FillRulesSaveResult =
  { ok: true; rules: AutofillRule[] } | { ok: false; errors: Record<string, string>; message: string };

export function saveFillRuleDrafts(drafts: readonly FillRuleDraft[]): FillRulesSaveResult {
  const errors: Record<string, string> = {};
  const rules = drafts.map((draft, index): AutofillRule => {
    const prefix = `rules.${String(index)}.`;
    const rule: AutofillRule = {
      id: draft.id,
      trigger: draft.trigger,
      source: { kind: draft.kind },
      targets: [],
    };
    const sourceField = draft.sourceFieldId.trim();
    if (sourceField !== "") rule.sourceFieldId = sourceField;
    if (draft.kind === "constant") {
      rule.source.value = draft.value;
    } else if (draft.kind === "expr") {
      const parsed = parseConditionText(draft.expr);
      if (parsed.ok) rule.source.expr = parsed.value;
      else errors[prefix + "expr"] = parsed.message;
    } else {
      const dataSourceId = draft.dataSourceId.trim();
      if (dataSourceId === "") errors[prefix + "dataSourceId"] = FILL_RULE_MESSAGES.dataSource;
      else rule.source.dataSourceId = dataSourceId;
      if (draft.params !== undefined && Object.keys(draft.params).length > 0)
        rule.source.params = { ...draft.params };
    }
    if (draft.targets.length === 0) errors[prefix + "targets"] = FILL_RULE_MESSAGES.noTargets;
    rule.targets = draft.targets.map((target, targetIndex) => {
      const fieldId = target.fieldId.trim();
      if (fieldId === "")
        errors[`${prefix}targets.${String(targetIndex)}.fieldId`] = FILL_RULE_MESSAGES.target;
      const from = target.from.trim();
      return from === ""
        ? { fieldId, overwrite: target.overwrite }
        : { fieldId, from, overwrite: target.overwrite };
    });
    return rule;
  });
  if (Object.keys(errors).length > 0) return { ok: false, errors, message: FILL_RULE_MESSAGES.summary };
  return { ok: true, rules };
}
