import { describe, expect, it } from "vitest";
import { ModalStack, ScrollLock, initialFocus, trapFocusTarget } from "./modal";

describe("trapFocusTarget", () => {
  it.each([
    {
      label: "Tab on the last element wraps to the first",
      count: 3,
      current: 2,
      backwards: false,
      expected: 0,
    },
    { label: "Shift+Tab on the first wraps to the last", count: 3, current: 0, backwards: true, expected: 2 },
    {
      label: "Tab in the middle is left to the browser",
      count: 3,
      current: 1,
      backwards: false,
      expected: null,
    },
    {
      label: "Shift+Tab in the middle is left to the browser",
      count: 3,
      current: 1,
      backwards: true,
      expected: null,
    },
    { label: "Tab from outside goes to the first", count: 3, current: -1, backwards: false, expected: 0 },
    { label: "Shift+Tab from outside goes to the last", count: 3, current: -1, backwards: true, expected: 2 },
    { label: "a single element keeps the focus", count: 1, current: 0, backwards: false, expected: 0 },
    { label: "a single element keeps it backwards too", count: 1, current: 0, backwards: true, expected: 0 },
    {
      label: "no element holds the focus on the dialog",
      count: 0,
      current: -1,
      backwards: false,
      expected: "container",
    },
  ])("$label", ({ count, current, backwards, expected }) => {
    expect(trapFocusTarget(count, current, backwards)).toBe(expected);
  });
});

describe("initialFocus", () => {
  const field = (name: string, readOnly: boolean) => ({ name, readOnly });
  const button = { name: "Salvar" };

  it.each([
    ["a read-only field first", [field("Código", true), field("Nome", false), button], "Nome"],
    ["a button after read-only fields", [field("Código", true), button], "Salvar"],
    ["only read-only fields", [field("Código", true), field("Versão", true)], "Código"],
    ["an editable field first", [field("Nome", false), field("Código", true)], "Nome"],
  ])("%s", (_case, elements, expected) => {
    expect(initialFocus(elements)?.name).toBe(expected);
  });
});

describe("ScrollLock", () => {
  it("locks the scrolling and gives the earlier style back on release", () => {
    const lock = new ScrollLock();
    const body = { style: { overflow: "auto" } };
    const release = lock.acquire(body);
    expect(body.style.overflow).toBe("hidden");
    release();
    expect(body.style.overflow).toBe("auto");
  });

  it("keeps the page locked until the last of two stacked dialogs closes", () => {
    const lock = new ScrollLock();
    const body = { style: { overflow: "" } };
    const outer = lock.acquire(body);
    const inner = lock.acquire(body);
    inner();
    expect(body.style.overflow).toBe("hidden");
    outer();
    expect(body.style.overflow).toBe("");
  });

  it("ignores a second release of the same hold", () => {
    const lock = new ScrollLock();
    const body = { style: { overflow: "" } };
    const outer = lock.acquire(body);
    const inner = lock.acquire(body);
    inner();
    inner();
    expect(body.style.overflow).toBe("hidden");
    outer();
    expect(body.style.overflow).toBe("");
  });
});

describe("ModalStack", () => {
  it("lets only the most recent open dialog answer the keys", () => {
    const stack = new ModalStack();
    const outer = stack.push();
    const inner = stack.push();
    expect([stack.isTop(outer), stack.isTop(inner)]).toEqual([false, true]);
    stack.remove(inner);
    expect(stack.isTop(outer)).toBe(true);
  });
});
