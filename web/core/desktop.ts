// The readiness call to the desktop shell. The shell keeps its window hidden behind the splash until the page
// says "desktop_ready" (or its own watchdog gives up), so the call must come once the first screen is painted.

/** Injected by the shell before any page script runs; absent in a plain browser. */
export interface DesktopBridge {
  /** Runs a shell command; the promise rejects when the shell refuses or fails it. */
  invoke(command: string): Promise<unknown>;
}

declare global {
  interface Window {
    varnelDesktop?: DesktopBridge;
  }
}

type TimeoutHandle = ReturnType<typeof globalThis.setTimeout>;

export interface DesktopReadyEnv {
  readonly bridge: DesktopBridge | undefined;
  readonly requestAnimationFrame: (callback: () => void) => number;
  readonly cancelAnimationFrame: (handle: number) => void;
  readonly setTimeout: (callback: () => void, delay: number) => TimeoutHandle;
  readonly clearTimeout: (handle: TimeoutHandle) => void;
}

export type CancelReadyCall = () => void;

/**
 * A hidden WebKit window may hold animation frames back, so a timer of this length races the two frames and
 * whichever comes first makes the call.
 */
export const READY_FALLBACK_DELAY_MS = 500;

export const READY_COMMAND = "desktop_ready";

function browserEnv(): DesktopReadyEnv {
  return {
    bridge: window.varnelDesktop,
    requestAnimationFrame: (callback) => window.requestAnimationFrame(callback),
    cancelAnimationFrame: (handle) => {
      window.cancelAnimationFrame(handle);
    },
    setTimeout: (callback, delay) => globalThis.setTimeout(callback, delay),
    clearTimeout: (handle) => {
      globalThis.clearTimeout(handle);
    },
  };
}

const noop: CancelReadyCall = () => undefined;

/** One notifier per page: the shell needs the call once, however many times a screen triggers it. */
export function createDesktopReadyNotifier(): (env?: DesktopReadyEnv) => CancelReadyCall {
  // Set from scheduling until a failure or a cancel; while set, further triggers do nothing.
  let marked = false;

  return (env = browserEnv()) => {
    const bridge = env.bridge;
    if (bridge === undefined || marked) {
      return noop;
    }
    marked = true;

    let fired = false;
    let frame: number | undefined;
    let timer: TimeoutHandle | undefined;

    const stopWaiting = (): void => {
      if (frame !== undefined) {
        env.cancelAnimationFrame(frame);
        frame = undefined;
      }
      if (timer !== undefined) {
        env.clearTimeout(timer);
        timer = undefined;
      }
    };

    const fire = (): void => {
      if (fired) {
        return;
      }
      fired = true;
      stopWaiting();
      bridge.invoke(READY_COMMAND).then(
        () => undefined,
        () => {
          marked = false;
        },
      );
    };

    frame = env.requestAnimationFrame(() => {
      frame = env.requestAnimationFrame(() => {
        frame = undefined;
        fire();
      });
    });
    timer = env.setTimeout(() => {
      timer = undefined;
      fire();
    }, READY_FALLBACK_DELAY_MS);

    return () => {
      if (fired) {
        return;
      }
      fired = true;
      stopWaiting();
      marked = false;
    };
  };
}

/** Tells the shell the first screen is up. Returns a cancel for a trigger that turns false before the call. */
export const notifyDesktopReady = createDesktopReadyNotifier();
