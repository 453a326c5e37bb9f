// The task calls, with the request function replaced: what the writes send and which refusals stay silent.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { apiRequest } from "../core";
import {
  MISSING_KEY_MESSAGE,
  changeDeadline,
  confirmSignature,
  executeAction,
  forwardTask,
  loadExtractions,
  recalculateDeadline,
} from "./api";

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

  it("sends the deadline writes with their key and a trimmed justification, keeping a refusal on screen", async () => {
    request.mockResolvedValue({ dueAt: "2027-01-10T12:00:00Z", version: 6 });
    const change = { dueAt: "2027-01-10T12:00:00Z", justification: "  Feriado  ", version: 5 };
    await expect(changeDeadline("t/1", change, "k1")).resolves.toEqual({
      dueAt: "2027-01-10T12:00:00Z",
      version: 6,
    });
    expect(request).toHaveBeenLastCalledWith("/tasks/t%2F1/deadline", {
      method: "PUT",
      body: { dueAt: "2027-01-10T12:00:00Z", justification: "Feriado", version: 5 },
      headers: { "Idempotency-Key": "k1" },
      silentForbidden: true,
    });
    await recalculateDeadline("t1", " Agenda nova ", "k2");
    expect(request).toHaveBeenLastCalledWith("/tasks/t1/deadline/recalculate", {
      method: "POST",
      body: { justification: "Agenda nova" },
      headers: { "Idempotency-Key": "k2" },
      silentForbidden: true,
    });
    await expect(recalculateDeadline("t1", "x", " ")).rejects.toThrow(MISSING_KEY_MESSAGE);
    expect(request).toHaveBeenCalledTimes(2);
  });
});
