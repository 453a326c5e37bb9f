// The home screen's state: the service check and the first pages of the user's tasks. Everything the server
// says passes through the normalisers of home.ts; the page only draws this state.

import { apiRequest } from "../../core";
import { PagedList, type RequestFunction } from "../../kit/logic";
import {
  type ServiceHealth,
  type TaskSummary,
  healthFailureText,
  normalizeHealth,
  normalizeTask,
  tasksFailureText,
} from "./home";

export type HealthState =
  | { readonly status: "loading" }
  | { readonly status: "ready"; readonly health: ServiceHealth }
  | { readonly status: "failed"; readonly message: string };

export class HomeScreen {
  health = $state.raw<HealthState>({ status: "loading" });

  readonly tasks: PagedList<TaskSummary>;

  readonly #request: RequestFunction;
  #healthCall: AbortController | null = null;

  constructor(request: RequestFunction = apiRequest) {
    this.#request = request;
    this.tasks = new PagedList<TaskSummary>({
      resource: "tasks",
      request,
      normalize: normalizeTask,
      failureText: tasksFailureText,
    });
  }

  /** On opening: the service check once, and the first page of tasks. */
  async open(): Promise<void> {
    await Promise.all([this.checkService(), this.tasks.showPage(1)]);
  }

  async checkService(): Promise<void> {
    this.#healthCall?.abort();
    const call = new AbortController();
    this.#healthCall = call;
    this.health = { status: "loading" };
    let next: HealthState;
    try {
      next = {
        status: "ready",
        health: normalizeHealth(await this.#request("/health", { signal: call.signal })),
      };
    } catch (error) {
      next = { status: "failed", message: healthFailureText(error) };
    }
    if (this.#healthCall === call && !call.signal.aborted) {
      this.#healthCall = null;
      this.health = next;
    }
  }

  /** Leaving the screen: nothing in flight may land afterwards. */
  close(): void {
    this.tasks.close();
    this.#healthCall?.abort();
    this.#healthCall = null;
  }
}
