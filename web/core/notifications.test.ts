import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { NotificationCounter, bellLabel, readUnreadCount, unreadBadgeText } from "./notifications.svelte";
import type { SessionOrganization } from "./session.svelte";

class PendingCalls {
  readonly paths: string[] = [];
  private readonly waiting: { resolve: (value: unknown) => void; reject: (error: unknown) => void }[] = [];

  readonly request = (path: string): Promise<unknown> => {
    this.paths.push(path);
    return new Promise((resolve, reject) => {
      this.waiting.push({ resolve, reject });
    });
  };

  answer(index: number, value: unknown): void {
    this.waiting[index]?.resolve(value);
  }

  fail(index: number): void {
    this.waiting[index]?.reject(new Error("offline"));
  }
}

function setup() {
  const session = { isAuthenticated: true, organization: { id: "o1" } as SessionOrganization | null };
  const calls = new PendingCalls();
  const counter = new NotificationCounter({ session, request: calls.request });
  return { session, calls, counter };
}

async function counted(value: unknown) {
  const context = setup();
  const done = context.counter.refreshUnreadCount();
  context.calls.answer(context.calls.paths.length - 1, value);
  await done;
  return context;
}

describe("readUnreadCount", () => {
  it.each([
    [{ count: 7 }, 7],
    [{ count: "7" }, 7],
    [{ count: " 12 " }, 12],
    [{ count: -3 }, 0],
    [{ count: "-3" }, 0],
    [{ count: "muitas" }, 0],
    [{ count: "" }, 0],
    [{ count: null }, 0],
    [{ count: true }, 0],
    [{ count: Number.POSITIVE_INFINITY }, 0],
    [{}, 0],
    [[7], 0],
    [7, 0],
  ])("%j → %i", (answer, expected) => {
    expect(readUnreadCount(answer)).toBe(expected);
  });

  it("gives a whole number of at least 0 for any answer", () => {
    fc.assert(
      fc.property(fc.anything(), (answer) => {
        const count = readUnreadCount(answer);
        expect(Number.isInteger(count) && count >= 0).toBe(true);
      }),
    );
  });
});

describe("the bell's text", () => {
  it.each([
    [0, "", "Notificações"],
    [1, "1", "Notificações, 1 não lidas"],
    [99, "99", "Notificações, 99 não lidas"],
    [100, "99+", "Notificações, 100 não lidas"],
  ])("%i unread: badge %j, label %j", (count, badge, label) => {
    expect(unreadBadgeText(count)).toBe(badge);
    expect(bellLabel(count)).toBe(label);
  });
});

describe("refreshUnreadCount", () => {
  it.each([
    [{ count: "7" }, 7],
    [{ count: -1 }, 0],
    [{ count: "abc" }, 0],
  ])("an answer %j shows %i", async (answer, expected) => {
    const { counter, calls } = await counted(answer);
    expect(calls.paths).toEqual(["/notifications/unread-count"]);
    expect(counter.unreadCount).toBe(expected);
  });

  it("resets to 0 at once on another organisation, before its count arrives", async () => {
    const { counter, calls, session } = await counted({ count: 5 });

    session.organization = { id: "o2" };
    const done = counter.refreshUnreadCount();

    expect(counter.unreadCount).toBe(0);
    calls.answer(1, { count: 2 });
    await done;
    expect(counter.unreadCount).toBe(2);
  });

  it("keeps the count while the same organisation's next answer is on its way", async () => {
    const { counter } = await counted({ count: 5 });

    void counter.refreshUnreadCount();

    expect(counter.unreadCount).toBe(5);
  });

  it("uses only the latest answer", async () => {
    const { counter, calls } = setup();

    const first = counter.refreshUnreadCount();
    const second = counter.refreshUnreadCount();
    calls.answer(1, { count: 3 });
    await second;
    calls.answer(0, { count: 9 });
    await first;

    expect(counter.unreadCount).toBe(3);
  });

  it.each([
    [
      "the user signed out",
      (session: { isAuthenticated: boolean }) => {
        session.isAuthenticated = false;
      },
    ],
    [
      "the organisation changed",
      (session: { organization: SessionOrganization | null }) => {
        session.organization = { id: "o2" };
      },
    ],
  ])("drops an answer that arrives after %s", async (_case, meanwhile) => {
    const { counter, calls, session } = setup();

    const done = counter.refreshUnreadCount();
    meanwhile(session);
    calls.answer(0, { count: 4 });
    await done;

    expect(counter.unreadCount).toBe(0);
  });

  it.each([
    ["nobody is signed in", { isAuthenticated: false }],
    ["no organisation is chosen", { organization: null }],
  ])("goes to 0 without calling when %s, and drops the answer in flight", async (_case, change) => {
    const { counter, calls, session } = await counted({ count: 5 });
    const inFlight = counter.refreshUnreadCount();

    Object.assign(session, change);
    await counter.refreshUnreadCount();
    calls.answer(1, { count: 8 });
    await inFlight;

    expect(calls.paths).toHaveLength(2);
    expect(counter.unreadCount).toBe(0);
  });

  it("keeps the count when a refresh fails", async () => {
    const { counter, calls } = await counted({ count: 5 });

    const done = counter.refreshUnreadCount();
    calls.fail(1);
    await done;

    expect(counter.unreadCount).toBe(5);
  });
});
