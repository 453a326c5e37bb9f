import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SUCCESS_TOAST_MS, ToastStore } from "./toasts.svelte";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("ToastStore", () => {
  it("shows a success toast by default and dismisses it after 5,000 ms", () => {
    const store = new ToastStore();
    store.show("Salvo.");
    expect(store.current).toMatchObject({ text: "Salvo.", tone: "success" });
    vi.advanceTimersByTime(4999);
    expect(store.current).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(store.current).toBeNull();
  });

  it.each(["info", "warn", "danger"] as const)("keeps a %s toast until dismissed", (tone) => {
    const store = new ToastStore();
    store.show("Atenção.", tone);
    vi.advanceTimersByTime(SUCCESS_TOAST_MS * 10);
    expect(store.current).toMatchObject({ text: "Atenção.", tone });
    store.dismiss();
    expect(store.current).toBeNull();
  });

  it("replaces the visible toast with a new one under a new id", () => {
    const store = new ToastStore();
    const first = store.show("Um.", "danger");
    const second = store.show("Dois.", "danger");
    expect(second.id).not.toBe(first.id);
    expect(store.current).toEqual(second);
  });

  it("does not let an earlier success timer remove the toast that replaced it", () => {
    const store = new ToastStore();
    store.show("Salvo.");
    vi.advanceTimersByTime(SUCCESS_TOAST_MS - 100);
    store.show("Falhou.", "danger");
    vi.advanceTimersByTime(SUCCESS_TOAST_MS);
    expect(store.current?.text).toBe("Falhou.");
  });

  it("gives a success toast that replaced another its full 5,000 ms", () => {
    const store = new ToastStore();
    store.show("Um.");
    vi.advanceTimersByTime(4000);
    store.show("Dois.");
    vi.advanceTimersByTime(4000);
    expect(store.current?.text).toBe("Dois.");
    vi.advanceTimersByTime(1000);
    expect(store.current).toBeNull();
  });
});
