// The task calls, with the request function replaced: what the writes send and which refusals stay silent.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { apiRequest } from "../core";
import { MISSING_KEY_MESSAGE, confirmSignature, executeAction, forwardTask, loadExtractions } from "./api";

vi.mock("../core/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../core/api")>()),
  apiRequest: vi.fn(),
}));

const request = vi.mocked(apiRequest);

beforeEach(() => {
  request.mockReset();
  request.mockResolvedValue(null);
});

const body = { actionId: "aprovar", data: {}, justification: "", version: 2 };

describe("the task calls", () => {
  it("refuses to send an action without a key", async () => {
    await expect(executeAction("t1", body, "  ")).rejects.toThrow(MISSING_KEY_MESSAGE);
    expect(request).not.toHaveBeenCalled();
  });

  it("sends the action with its key, keeping a refused identity from ending the session", async () => {
    await executeAction("t/1", body, "key-1");
    expect(request).toHaveBeenCalledWith("/tasks/t%2F1/actions", {
      method: "POST",
      body,
      headers: { "Idempotency-Key": "key-1" },
      silentUnauthorizedCodes: ["identity_not_confirmed"],
    });
    await confirmSignature("ch1", { code: "123456" });
    expect(request.mock.calls[1]?.[1]).toMatchObject({ silentUnauthorizedCodes: ["identity_not_confirmed"] });
  });

  it("trims what forwarding sends and keeps a refused extraction list on the screen", async () => {
    await forwardTask("t1", " u2 ", "  Segue  ");
    expect(request.mock.calls[0]?.[1]).toMatchObject({ body: { toUserId: "u2", message: "Segue" } });
    request.mockResolvedValue([{ id: "e1" }, "lixo"]);
    const list = await loadExtractions("t1");
    expect(list.map((extraction) => extraction.id)).toEqual(["e1", ""]);
    expect(request.mock.calls[1]?.[1]).toMatchObject({ silentForbidden: true });
  });
});
