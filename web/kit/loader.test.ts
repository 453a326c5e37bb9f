import { describe, expect, it, vi } from "vitest";
import type { ApiRequestOptions } from "../core/api";
import { ListWithPaginatorLoader } from "./loader";
import type { PaginatorRecord } from "./paging";

interface Call {
  readonly path: string;
  readonly options: ApiRequestOptions;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

/** A request function whose answers the test gives by hand; an abort rejects as fetch does. */
function fakeServer() {
  const calls: Call[] = [];
  const request = (path: string, options: ApiRequestOptions): Promise<unknown> =>
    new Promise((resolve, reject) => {
      calls.push({ path, options, resolve, reject });
      options.signal?.addEventListener("abort", () => {
        reject(new DOMException("The operation was aborted.", "AbortError"));
      });
    });
  const find = (path: string, from = 0): Call => {
    const call = calls.slice(from).find((candidate) => candidate.path === path);
    if (call === undefined) {
      throw new Error(`no call to ${path}`);
    }
    return call;
  };
  return { calls, request, find };
}

function setup(extra: { silentForbidden?: boolean } = {}) {
  const server = fakeServer();
  const onList = vi.fn<(items: unknown[]) => void>();
  const onPaginator = vi.fn<(record: PaginatorRecord) => void>();
  const onListError = vi.fn<(error: unknown) => void>();
  const onPaginatorError = vi.fn<(error: unknown) => void>();
  const loader = new ListWithPaginatorLoader({
    resource: "tasks",
    request: server.request,
    onList,
    onPaginator,
    onListError,
    onPaginatorError,
    ...extra,
  });
  return { server, loader, onList, onPaginator, onListError, onPaginatorError };
}

describe("ListWithPaginatorLoader", () => {
  it("asks for the page with the filters and for the paginator with the filters alone", async () => {
    const { server, loader } = setup();
    const done = loader.load(2, { status: "aberta", q: "nota" });
    server.find("/tasks").resolve([]);
    server.find("/tasks/paginator").resolve({});
    await done;

    expect(server.calls.map((call) => [call.path, call.options.query])).toEqual([
      ["/tasks", { status: "aberta", q: "nota", page: 2 }],
      ["/tasks/paginator", { status: "aberta", q: "nota" }],
    ]);
  });

  it("never sends a filter named limit", async () => {
    const { server, loader } = setup();
    const done = loader.load(1, { limit: 100, q: "a" });
    server.find("/tasks").resolve([]);
    server.find("/tasks/paginator").resolve({});
    await done;

    for (const call of server.calls) {
      expect(call.options.query).not.toHaveProperty("limit");
    }
  });

  it("sends both calls under one abort signal", () => {
    const { server, loader } = setup();
    void loader.load(1);
    const [list, paginator] = server.calls;
    expect(list?.options.signal).toBeInstanceOf(AbortSignal);
    expect(list?.options.signal).toBe(paginator?.options.signal);
  });

  it.each([
    { silentForbidden: true, expected: true },
    { silentForbidden: false, expected: undefined },
  ])("passes silentForbidden $silentForbidden on", ({ silentForbidden, expected }) => {
    const { server, loader } = setup({ silentForbidden });
    void loader.load(1);
    expect(server.calls.map((call) => call.options.silentForbidden)).toEqual([expected, expected]);
  });

  it("delivers the items and the normalised paginator record", async () => {
    const { server, loader, onList, onPaginator } = setup();
    const done = loader.load(1);
    server.find("/tasks").resolve([{ id: "t1" }]);
    server.find("/tasks/paginator").resolve({ total: 13, pages: 2, perPage: 12 });
    await done;

    expect(onList).toHaveBeenCalledWith([{ id: "t1" }]);
    expect(onPaginator).toHaveBeenCalledWith({ total: 13, pages: 2, perPage: 12 });
  });

  it("delivers an empty list when the answer is not a list", async () => {
    const { server, loader, onList } = setup();
    const done = loader.load(1);
    server.find("/tasks").resolve({ unexpected: true });
    server.find("/tasks/paginator").resolve({});
    await done;
    expect(onList).toHaveBeenCalledWith([]);
  });

  it("runs each item through the normaliser when one is given", async () => {
    const server = fakeServer();
    const onList = vi.fn<(items: string[]) => void>();
    const loader = new ListWithPaginatorLoader<string>({
      resource: "tasks",
      request: server.request,
      normalize: (item) =>
        typeof item === "object" && item !== null && "id" in item ? String(item.id) : "?",
      onList,
      onPaginator: () => undefined,
    });
    const done = loader.load(1);
    server.find("/tasks").resolve([{ id: "a" }, 3]);
    server.find("/tasks/paginator").resolve({});
    await done;
    expect(onList).toHaveBeenCalledWith(["a", "?"]);
  });

  it("lets only the second of two quick loads deliver, and aborts the first without reporting it", async () => {
    const { server, loader, onList, onPaginator, onListError, onPaginatorError } = setup();
    const first = loader.load(1);
    const second = loader.load(2);
    const firstSignal = server.calls[0]?.options.signal;
    expect(firstSignal?.aborted).toBe(true);

    server.find("/tasks", 2).resolve([{ id: "second" }]);
    server.find("/tasks/paginator", 2).resolve({ total: 20, pages: 2 });
    await Promise.all([first, second]);

    expect(onList.mock.calls).toEqual([[[{ id: "second" }]]]);
    expect(onPaginator.mock.calls).toEqual([[{ total: 20, pages: 2, perPage: 12 }]]);
    expect(onListError).not.toHaveBeenCalled();
    expect(onPaginatorError).not.toHaveBeenCalled();
  });

  it("drops a superseded answer even when it arrives without being aborted", async () => {
    const { server, loader, onList } = setup();
    const first = loader.load(1);
    const late = server.calls[0];
    const second = loader.load(2);
    late?.resolve([{ id: "stale" }]);
    server.find("/tasks", 2).resolve([{ id: "fresh" }]);
    server.calls
      .filter((call) => call.path === "/tasks/paginator")
      .forEach((call) => {
        call.resolve({});
      });
    await Promise.all([first, second]);
    expect(onList.mock.calls).toEqual([[[{ id: "fresh" }]]]);
  });

  it("sends each failure to its own callback", async () => {
    const { server, loader, onList, onPaginator, onListError, onPaginatorError } = setup();
    const listFailure = new Error("list");
    const paginatorFailure = new Error("paginator");
    const done = loader.load(1);
    server.find("/tasks").reject(listFailure);
    server.find("/tasks/paginator").reject(paginatorFailure);
    await done;

    expect(onListError).toHaveBeenCalledExactlyOnceWith(listFailure);
    expect(onPaginatorError).toHaveBeenCalledExactlyOnceWith(paginatorFailure);
    expect(onList).not.toHaveBeenCalled();
    expect(onPaginator).not.toHaveBeenCalled();
  });

  it("keeps the list when only the paginator fails", async () => {
    const { server, loader, onList, onListError, onPaginatorError } = setup();
    const done = loader.load(1);
    server.find("/tasks").resolve([{ id: "t1" }]);
    server.find("/tasks/paginator").reject(new Error("down"));
    await done;
    expect(onList).toHaveBeenCalledOnce();
    expect(onListError).not.toHaveBeenCalled();
    expect(onPaginatorError).toHaveBeenCalledOnce();
  });

  it("resolves only once both calls have settled", async () => {
    const { server, loader } = setup();
    let settled = false;
    const done = loader.load(1).then(() => {
      settled = true;
    });
    server.find("/tasks").resolve([]);
    await Promise.resolve();
    await Promise.resolve();
    expect(settled).toBe(false);
    server.find("/tasks/paginator").resolve({});
    await done;
    expect(settled).toBe(true);
  });

  it("cancel aborts what is in flight and nothing is delivered or reported afterwards", async () => {
    const { server, loader, onList, onPaginator, onListError, onPaginatorError } = setup();
    const done = loader.load(1);
    const before = loader.version;
    loader.cancel();
    expect(loader.version).toBe(before + 1);
    expect(server.calls.every((call) => call.options.signal?.aborted === true)).toBe(true);
    await done;
    for (const callback of [onList, onPaginator, onListError, onPaginatorError]) {
      expect(callback).not.toHaveBeenCalled();
    }
  });

  it("does not report a failure of a load that a newer one replaced", async () => {
    const { server, loader, onListError } = setup();
    const first = loader.load(1);
    const stale = server.calls[0];
    const second = loader.load(2);
    stale?.reject(new Error("late failure"));
    server.calls.slice(2).forEach((call) => {
      call.resolve([]);
    });
    await Promise.all([first, second]);
    expect(onListError).not.toHaveBeenCalled();
  });
});
