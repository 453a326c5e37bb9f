// A request as the lists and the start screen show it.

import { idOf, listOf, nonEmptyText, oneOf, recordOf, textOf } from "../../core";

export const REQUEST_STATUSES = ["running", "completed", "cancelled", "failed"] as const;
export type RequestStatus = (typeof REQUEST_STATUSES)[number];

export interface NamedRef {
  readonly id: string;
  readonly name: string;
}

export interface CurrentStep {
  readonly elementId: string;
  readonly name: string;
}

export interface RequestSummary {
  readonly id: string;
  /** The tracking number people keep. */
  readonly number: string;
  readonly app: NamedRef;
  readonly status: RequestStatus;
  readonly requester: NamedRef;
  readonly openedAt: string;
  readonly closedAt: string | null;
  readonly currentSteps: readonly CurrentStep[];
}

function namedRef(value: unknown): NamedRef {
  const source = recordOf(value);
  return { id: idOf(source["id"]), name: textOf(source["name"]) };
}

function currentStep(value: unknown): CurrentStep {
  const source = recordOf(value);
  return { elementId: textOf(source["elementId"]), name: textOf(source["name"]) };
}

export function normalizeRequestSummary(value: unknown): RequestSummary {
  const source = recordOf(value);
  return {
    id: idOf(source["id"]),
    number: idOf(source["number"]),
    app: namedRef(source["app"]),
    status: oneOf(REQUEST_STATUSES, source["status"], "running"),
    requester: namedRef(source["requester"]),
    openedAt: textOf(source["openedAt"]),
    closedAt: nonEmptyText(source["closedAt"]) ?? null,
    currentSteps: listOf(source["currentSteps"]).map(currentStep),
  };
}
