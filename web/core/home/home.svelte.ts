// The home screen's state: the service check and the first pages of the user's tasks. Everything the server
// says passes through the normalisers of home.ts; the page only draws this state.

import { apiRequest } from "../api";
import { ListWithPaginatorLoader, type PaginatorRecord, type RequestFunction, clampPage } from "../../kit";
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

  page = $state(1);
  tasks = $state.raw<TaskSummary[]>([]);
  tasksLoading = $state(true);
  /** The list's failure message, or null. */
  tasksError = $state<string | null>(null);
  paginator = $state.raw<PaginatorRecord | null>(null);
  paginatorLoading = $state(true);
  paginatorFailed = $state(false);

  readonly #request: RequestFunction;
  readonly #loader: ListWithPaginatorLoader<TaskSummary>;
  #healthCall: AbortController | null = null;

  constructor(request: RequestFunction = apiRequest) {
    this.#request = request;
    this.#loader = new ListWithPaginatorLoader<TaskSummary>({
      resource: "tasks",
      request,
      normalize: normalizeTask,
      onList: (items) => {
        this.tasks = items;
        this.tasksLoading = false;
      },
      onListError: (error) => {
        this.tasks = [];
        this.tasksError = tasksFailureText(error);
        this.tasksLoading = false;
      },
      onPaginator: (record) => {
        this.paginator = record;
        this.paginatorLoading = false;
        const last = clampPage(this.page, record);
        if (last !== null) {
          // The list shrank under the current page.
          void this.showPage(last);
        }
      },
      onPaginatorError: () => {
        this.paginatorFailed = true;
        this.paginatorLoading = false;
      },
    });
  }

  /** On opening: the service check once, and the first page of tasks. */
  async open(): Promise<void> {
    await Promise.all([this.checkService(), this.showPage(1)]);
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

  async showPage(page: number): Promise<void> {
    this.page = page;
    this.tasksLoading = true;
    this.tasksError = null;
    this.paginatorLoading = true;
    this.paginatorFailed = false;
    await this.#loader.load(page, {});
  }

  /** The paginator's retry: the current page again. */
  retryPage(): Promise<void> {
    return this.showPage(this.page);
  }

  /** Leaving the screen: nothing in flight may land afterwards. */
  close(): void {
    this.#loader.cancel();
    this.#healthCall?.abort();
    this.#healthCall = null;
  }
}
