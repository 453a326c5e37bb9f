import { describe, expect, it } from "vitest";
import type { ApiRequestOptions } from "../core/api";
import { notificationCalls } from "./api";

/** Records each call and answers with the value `answer` gives for its path. */
function recorder(answer: (path: string) => unknown) {
  const calls: { path: string; options: ApiRequestOptions }[] = [];
  const request = (path: string, options: ApiRequestOptions): Promise<unknown> => {
    calls.push({ path, options });
    return Promise.resolve(answer(path));
  };
  return { calls, request };
}

describe("notification calls", () => {
  it("asks for page 1 without filters under the given signal and tags what lacks an organisation", async () => {
    const { calls, request } = recorder(() => [{ id: "n1" }, { id: "n2", organizationId: "org-b" }]);
    const signal = new AbortController().signal;
    const items = await notificationCalls(request).recent("org-a", signal);
    expect(calls).toEqual([{ path: "/notifications", options: { query: { page: 1 }, signal } }]);
    expect(items.map((item) => item.organizationId)).toEqual(["org-a", "org-b"]);
  });

  it("marks one read by its encoded id and gives the stored reading time", async () => {
    const { calls, request } = recorder(() => ({ readAt: "2027-01-03T10:00:00Z" }));
    const stored = await notificationCalls(request).markRead("a/b");
    expect(calls).toEqual([{ path: "/notifications/a%2Fb/read", options: { method: "POST" } }]);
    expect(stored).toBe("2027-01-03T10:00:00Z");
  });

  it("saves one event's two channels and answers the whole normalised list", async () => {
    const { calls, request } = recorder(() => ({
      events: [
        { event: "task.assigned", label: "Tarefa atribuída", email: true, inApp: false, mandatory: false },
      ],
    }));
    const list = await notificationCalls(request).savePreference({
      event: "task.assigned",
      email: true,
      inApp: false,
    });
    expect(calls).toEqual([
      {
        path: "/notifications/preferences",
        options: { method: "PUT", body: { events: [{ event: "task.assigned", email: true, inApp: false }] } },
      },
    ]);
    expect(list).toEqual([
      { event: "task.assigned", label: "Tarefa atribuída", email: true, inApp: false, mandatory: false },
    ]);
  });
});
