import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  READY_COMMAND,
  READY_FALLBACK_DELAY_MS,
  createDesktopReadyNotifier,
  type DesktopBridge,
  type DesktopReadyEnv,
} from "./desktop";

/** Animation frames that run only when the test says so. */
class FakeFrames {
  private next = 1;
  private readonly waiting = new Map<number, () => void>();

  readonly request = (callback: () => void): number => {
    const handle = this.next++;
    this.waiting.set(handle, callback);
    return handle;
  };

  readonly cancel = (handle: number): void => {
    this.waiting.delete(handle);
  };

  /** Runs the callbacks queued before this frame, as a browser does. */
  step(): void {
    const due = [...this.waiting.values()];
    this.waiting.clear();
    for (const callback of due) {
      callback();
    }
  }

  get pending(): number {
    return this.waiting.size;
  }
}

/** A bridge whose calls settle only when the test says so. */
class FakeBridge implements DesktopBridge {
  readonly commands: string[] = [];
  private call: { promise: Promise<unknown>; settle: (ok: boolean) => void } | undefined;

  invoke(command: string): Promise<unknown> {
    this.commands.push(command);
    let settle: (ok: boolean) => void = () => undefined;
    const promise = new Promise<unknown>((resolve, reject) => {
      settle = (ok) => {
        if (ok) {
          resolve(undefined);
        } else {
          reject(new Error("recusado"));
        }
      };
    });
    this.call = { promise, settle };
    return promise;
  }

  succeed(): Promise<void> {
    return this.finish(true);
  }

  fail(): Promise<void> {
    return this.finish(false);
  }

  // The notifier attached its handlers before this await does, so they have run when it returns.
  private async finish(ok: boolean): Promise<void> {
    const call = this.call;
    if (call === undefined) {
      throw new Error("no call to settle");
    }
    this.call = undefined;
    call.settle(ok);
    await call.promise.catch(() => undefined);
  }
}

describe("notifyDesktopReady", () => {
  let frames: FakeFrames;
  let bridge: FakeBridge;
  let notify: ReturnType<typeof createDesktopReadyNotifier>;

  function env(): DesktopReadyEnv {
    return {
      bridge,
      requestAnimationFrame: frames.request,
      cancelAnimationFrame: frames.cancel,
      setTimeout: (callback, delay) => setTimeout(callback, delay),
      clearTimeout: (handle) => {
        clearTimeout(handle);
      },
    };
  }

  beforeEach(() => {
    vi.useFakeTimers();
    frames = new FakeFrames();
    bridge = new FakeBridge();
    notify = createDesktopReadyNotifier();
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  it("does nothing without a bridge", () => {
    notify({ ...env(), bridge: undefined });

    expect(frames.pending).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("calls after two frames and drops the timer", () => {
    notify(env());

    frames.step();
    expect(bridge.commands).toEqual([]);

    frames.step();
    expect(bridge.commands).toEqual([READY_COMMAND]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("calls when the timer comes first and drops the frames", () => {
    notify(env());
    frames.step();

    vi.advanceTimersByTime(READY_FALLBACK_DELAY_MS - 1);
    expect(bridge.commands).toEqual([]);

    vi.advanceTimersByTime(1);
    expect(bridge.commands).toEqual([READY_COMMAND]);
    expect(frames.pending).toBe(0);

    frames.step();
    expect(bridge.commands).toEqual([READY_COMMAND]);
  });

  it.each([
    ["in flight", () => Promise.resolve()],
    ["succeeded", () => bridge.succeed()],
  ])("ignores a second trigger while the call is %s", async (_state, settle) => {
    notify(env());
    frames.step();
    frames.step();
    await settle();

    notify(env());
    frames.step();
    frames.step();
    vi.runAllTimers();

    expect(bridge.commands).toEqual([READY_COMMAND]);
  });

  it("ignores a second trigger while the first is still waiting", () => {
    notify(env());
    notify(env());

    frames.step();
    frames.step();
    vi.runAllTimers();

    expect(bridge.commands).toEqual([READY_COMMAND]);
  });

  it("calls again on a later trigger after the call failed", async () => {
    notify(env());
    vi.runAllTimers();
    await bridge.fail();

    notify(env());
    frames.step();
    frames.step();

    expect(bridge.commands).toEqual([READY_COMMAND, READY_COMMAND]);
  });

  it("makes no call when cancelled before firing, and a later trigger still calls", () => {
    const cancel = notify(env());
    frames.step();

    cancel();
    frames.step();
    vi.runAllTimers();
    expect(bridge.commands).toEqual([]);
    expect(frames.pending).toBe(0);

    notify(env());
    vi.runAllTimers();
    expect(bridge.commands).toEqual([READY_COMMAND]);
  });

  it("keeps the call made when an old trigger is cancelled afterwards", async () => {
    const cancel = notify(env());
    vi.runAllTimers();
    await bridge.succeed();

    cancel();
    notify(env());
    vi.runAllTimers();

    expect(bridge.commands).toEqual([READY_COMMAND]);
  });
});
