import { describe, expect, it } from "vitest";
import { ApiError, type ApiRequestOptions } from "../core";
import { revokeMessage, revokeOtherSessions } from "./sessions";

function failure(status: number): ApiError {
  return new ApiError({ status, code: `http_${String(status)}`, message: "Falhou.", rawPayload: null });
}

interface Server {
  pages: number;
  lists: Record<number, unknown[]>;
  /** The status a DELETE of this id fails with. */
  deleteFails?: Record<string, number>;
}

function fakeRequest(server: Server) {
  const deleted: string[] = [];
  const request = (path: string, options: ApiRequestOptions = {}): Promise<unknown> => {
    if (path === "/sessions/paginator") {
      return Promise.resolve({ total: 0, pages: server.pages, perPage: 12 });
    }
    if (path === "/sessions") {
      return Promise.resolve(server.lists[Number(options.query?.["page"])] ?? []);
    }
    if (options.method === "DELETE") {
      const id = decodeURIComponent(path.slice("/sessions/".length));
      const status = server.deleteFails?.[id];
      if (status !== undefined) {
        return Promise.reject(status === 0 ? new TypeError("Failed to fetch") : failure(status));
      }
      deleted.push(id);
      return Promise.resolve(null);
    }
    return Promise.reject(new Error(`unexpected ${path}`));
  };
  return { request, deleted };
}

const current = { id: "me", current: true };

describe("revokeOtherSessions", () => {
  it("counts across pages: a vanished session is neither, a refusal a failure", async () => {
    const { request, deleted } = fakeRequest({
      pages: 3,
      lists: { 1: [current, { id: "a" }], 2: [{ id: "gone" }, { id: "b" }], 3: [{ id: "bad" }, { id: "a" }] },
      deleteFails: { gone: 404, bad: 500 },
    });
    const result = await revokeOtherSessions(request);
    expect(result).toEqual({ revoked: 2, failed: 1 });
    expect(deleted.sort()).toEqual(["a", "b"]);
    expect(revokeMessage(result)).toBe(
      "2 sessões encerradas. 1 sessão não pôde ser encerrada; tente novamente.",
    );
  });

  it("deletes nothing when only the current session exists", async () => {
    const { request, deleted } = fakeRequest({ pages: 1, lists: { 1: [current] } });
    const result = await revokeOtherSessions(request);
    expect(deleted).toEqual([]);
    expect(revokeMessage(result)).toBe("Nenhuma outra sessão estava ativa.");
  });

  it("reads at least one page when the paginator says none", async () => {
    const { request, deleted } = fakeRequest({ pages: 0, lists: { 1: [current, { id: "x" }] } });
    expect(await revokeOtherSessions(request)).toEqual({ revoked: 1, failed: 0 });
    expect(deleted).toEqual(["x"]);
  });

  it("stops at a 401 and deletes nothing after it", async () => {
    const { request, deleted } = fakeRequest({
      pages: 1,
      lists: { 1: [{ id: "a" }, { id: "expired" }, { id: "c" }] },
      deleteFails: { expired: 401 },
    });
    await expect(revokeOtherSessions(request)).rejects.toMatchObject({ status: 401 });
    expect(deleted).toEqual(["a"]);
  });

  it("counts a network failure as failed", async () => {
    const { request } = fakeRequest({ pages: 1, lists: { 1: [{ id: "a" }] }, deleteFails: { a: 0 } });
    expect(await revokeOtherSessions(request)).toEqual({ revoked: 0, failed: 1 });
  });

  it("encodes the id in the address", async () => {
    const paths: string[] = [];
    const { request } = fakeRequest({ pages: 1, lists: { 1: [{ id: "a/b?c" }] } });
    await revokeOtherSessions((path, options) => {
      paths.push(path);
      return request(path, options);
    });
    expect(paths).toContain("/sessions/a%2Fb%3Fc");
  });
});

describe("revokeMessage", () => {
  it.each([
    [0, 0, "Nenhuma outra sessão estava ativa."],
    [1, 0, "1 sessão encerrada."],
    [3, 0, "3 sessões encerradas."],
    [0, 1, "Nenhuma outra sessão estava ativa. 1 sessão não pôde ser encerrada; tente novamente."],
    [1, 4, "1 sessão encerrada. 4 sessões não puderam ser encerradas; tente novamente."],
  ])("%i revoked, %i failed", (revoked, failed, text) => {
    expect(revokeMessage({ revoked, failed })).toBe(text);
  });
});
