// Business rule tasks: one expression, or a list of decision rules with a hit policy.

import { isRecord, listOf, recordOf, textOf } from "../read";
import type { ElementConfig } from "../types";
import { type ConfigPatch, configOf, objectFrom } from "./shared";
import { mappingSourceValue } from "./mapping";

export const HIT_POLICIES = ["first", "collect"] as const;
export type HitPolicy = (typeof HIT_POLICIES)[number];

export const DEFAULT_RULE_EXPRESSION: unknown = Object.freeze({
  "==": Object.freeze([{ var: "valor" }, 100]),
});
export const NEW_RULE_CONDITION: unknown = Object.freeze({
  "==": Object.freeze([{ var: "campo" }, "valor"]),
});
export const STARTER_RULE_RESULT = "aprovado";

export interface DecisionRule {
  condition?: unknown;
  result?: unknown;
  /** Destination field → source. */
  outputs: Record<string, unknown>;
}

export interface BusinessRuleConfig {
  mode: "expression" | "rules";
  expression?: unknown;
  rules: DecisionRule[];
  hitPolicy: HitPolicy;
}

function ruleOutputSource(value: unknown): unknown {
  return typeof value === "string" ? mappingSourceValue(value) : value;
}

function readRuleOutputs(value: unknown): Record<string, unknown> {
  if (Array.isArray(value)) {
    return objectFrom(
      value
        .filter(isRecord)
        .map((pair) => [textOf(pair["to"]), ruleOutputSource(pair["from"])] as const)
        .filter(([to]) => to.trim() !== ""),
    );
  }
  return objectFrom(
    Object.entries(recordOf(value)).map(([field, source]) => [field, ruleOutputSource(source)] as const),
  );
}

export function normalizeDecisionRule(value: unknown): DecisionRule {
  const source = recordOf(value);
  const rule: DecisionRule = {
    outputs: readRuleOutputs(source["outputs"] ?? source["output"]),
  };
  if (source["condition"] !== undefined && source["condition"] !== null) {
    rule.condition = source["condition"];
  }
  if (source["result"] !== undefined) {
    rule.result = source["result"];
  }
  return rule;
}

export function readBusinessRule(config: ElementConfig | undefined): BusinessRuleConfig {
  const source = configOf(config);
  const rules = source["rules"];
  const rule: BusinessRuleConfig = {
    mode: Array.isArray(rules) ? "rules" : "expression",
    rules: listOf(rules).map(normalizeDecisionRule),
    hitPolicy: source["hitPolicy"] === "collect" ? "collect" : "first",
  };
  if (source["expression"] !== undefined) {
    rule.expression = source["expression"];
  }
  return rule;
}

export function expressionModePatch(config: ElementConfig | undefined): ConfigPatch {
  const expression = configOf(config)["expression"];
  return {
    expression: expression === undefined || expression === null ? DEFAULT_RULE_EXPRESSION : expression,
    rules: undefined,
    hitPolicy: undefined,
  };
}

export function ruleListModePatch(config: ElementConfig | undefined): ConfigPatch {
  const source = configOf(config);
  const existing = listOf(source["rules"]);
  return {
    expression: undefined,
    hitPolicy: source["hitPolicy"] === "collect" ? "collect" : "first",
    rules: existing.length > 0 ? existing : [{ condition: NEW_RULE_CONDITION, result: STARTER_RULE_RESULT }],
  };
}
