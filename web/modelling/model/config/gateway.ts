// Gateways: the order in which outgoing conditions are tried.

import type { ElementConfig } from "../types";
import { configOf } from "./shared";

/** Connection ids in evaluation order, when the gateway keeps one. */
export function readConditionOrder(config: ElementConfig | undefined): string[] | undefined {
  const order = configOf(config)["conditionOrder"];
  return Array.isArray(order) ? order.filter((id): id is string => typeof id === "string") : undefined;
}
