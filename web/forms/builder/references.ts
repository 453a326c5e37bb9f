// What still points at a field, so that removing it can be confirmed knowing what it breaks.

import { normalizeTableProps } from "../model";
import type { AutofillRule, FieldState, FormField } from "../model";

export type FieldReferenceKind =
  | "tableTotal"
  | "fillRuleSource"
  | "fillRuleTarget"
  | "fillRuleParam"
  | "fillRuleExpression"
  | "conditionalRule"
  | "dataSourceParam"
  | "stepState";

export interface FieldReference {
  kind: FieldReferenceKind;
  /** The field, rule or step that holds the reference. */
  ownerId: string;
  /** What a confirmation lists. */
  description: string;
}

/** Every field id a rule reads through `var` (a text, or the first item of a list), first segment only. */
export function ruleVariables(rule: unknown): Set<string> {
  const found = new Set<string>();
  const visit = (node: unknown, depth: number): void => {
    if (depth > 64 || node === null || typeof node !== "object") return;
    if (Array.isArray(node)) {
      for (const item of node) visit(item, depth + 1);
      return;
    }
    for (const [operator, argument] of Object.entries(node)) {
      if (operator === "var") {
        const path: unknown = Array.isArray(argument) ? argument[0] : argument;
        if (typeof path === "string" && path !== "") found.add(path.split(".")[0] ?? path);
      }
      visit(argument, depth + 1);
    }
  };
  visit(rule, 0);
  return found;
}

function labelOf(field: FormField): string {
  return field.label.trim() === "" ? field.id : field.label.trim();
}

export interface ReferenceSources {
  fields: readonly FormField[];
  fillRules?: readonly AutofillRule[];
  /** Step id → field states of that step. */
  stepStates?: Readonly<Record<string, Readonly<Record<string, FieldState>>>>;
}

/** The references to `fieldId` held by other fields, the fill rules and the step states, in that order. */
export function referencesToField(fieldId: string, sources: ReferenceSources): FieldReference[] {
  const found: FieldReference[] = [];
  for (const field of sources.fields) {
    if (field.id === fieldId) continue;
    const name = labelOf(field);
    if (field.type === "table") {
      for (const total of normalizeTableProps(field.props).totals) {
        if (total.targetFieldId === fieldId) {
          found.push({
            kind: "tableTotal",
            ownerId: field.id,
            description: `Totalização da tabela "${name}"`,
          });
        }
      }
    }
    const conditional = field.validations.conditional ?? [];
    if (conditional.some((entry) => ruleVariables(entry.condition).has(fieldId))) {
      found.push({
        kind: "conditionalRule",
        ownerId: field.id,
        description: `Regra condicional do campo "${name}"`,
      });
    }
    const params = field.props["params"];
    if (params !== null && typeof params === "object" && Object.values(params).includes(fieldId)) {
      found.push({
        kind: "dataSourceParam",
        ownerId: field.id,
        description: `Parâmetro da fonte de dados do campo "${name}"`,
      });
    }
  }
  for (const rule of sources.fillRules ?? []) {
    const name = `Regra de preenchimento ${rule.id}`;
    if (rule.sourceFieldId === fieldId) {
      found.push({ kind: "fillRuleSource", ownerId: rule.id, description: `${name} (campo gatilho)` });
    }
    if (rule.targets.some((target) => target.fieldId === fieldId)) {
      found.push({ kind: "fillRuleTarget", ownerId: rule.id, description: `${name} (destino)` });
    }
    if (Object.values(rule.source.params ?? {}).includes(fieldId)) {
      found.push({ kind: "fillRuleParam", ownerId: rule.id, description: `${name} (parâmetro)` });
    }
    if (rule.source.kind === "expr" && ruleVariables(rule.source.expr).has(fieldId)) {
      found.push({ kind: "fillRuleExpression", ownerId: rule.id, description: `${name} (expressão)` });
    }
  }
  for (const [stepId, states] of Object.entries(sources.stepStates ?? {})) {
    if (Object.hasOwn(states, fieldId)) {
      found.push({ kind: "stepState", ownerId: stepId, description: `Estado do campo na etapa ${stepId}` });
    }
  }
  return found;
}
