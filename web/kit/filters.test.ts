import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Debouncer } from "./debounce";
import { FilterBarModel, type FilterValues, TEXT_FILTER_DELAY_MS, hasActiveFilters } from "./filters";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("Debouncer", () => {
  it("runs the last scheduled action once the delay passes without another call", () => {
    const debouncer = new Debouncer(300);
    const seen: string[] = [];
    debouncer.schedule(() => seen.push("a"));
    vi.advanceTimersByTime(200);
    debouncer.schedule(() => seen.push("ab"));
    vi.advanceTimersByTime(299);
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual(["ab"]);
    vi.advanceTimersByTime(1000);
    expect(seen).toEqual(["ab"]);
  });

  it("flush runs the waiting action at once, and only once", () => {
    const debouncer = new Debouncer(300);
    const action = vi.fn();
    debouncer.schedule(action);
    debouncer.flush();
    expect(action).toHaveBeenCalledOnce();
    vi.advanceTimersByTime(300);
    debouncer.flush();
    expect(action).toHaveBeenCalledOnce();
  });

  it("cancel drops the waiting action", () => {
    const debouncer = new Debouncer(300);
    const action = vi.fn();
    debouncer.schedule(action);
    expect(debouncer.pending).toBe(true);
    debouncer.cancel();
    vi.advanceTimersByTime(300);
    expect(action).not.toHaveBeenCalled();
    expect(debouncer.pending).toBe(false);
  });
});

function bar(values: FilterValues = { q: "", status: "", from: "" }) {
  const onchange = vi.fn<(values: FilterValues) => void>();
  const model = new FilterBarModel(values, onchange);
  return { model, onchange };
}

const text = { key: "q", type: "text" } as const;
const list = { key: "status", type: "list" } as const;
const date = { key: "from", type: "date" } as const;

describe("FilterBarModel", () => {
  it("sends typed text with all values 300 ms after the last keystroke", () => {
    const { model, onchange } = bar();
    model.edit(text, "n");
    vi.advanceTimersByTime(100);
    model.edit(text, "no");
    vi.advanceTimersByTime(TEXT_FILTER_DELAY_MS - 1);
    expect(onchange).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onchange.mock.calls).toEqual([[{ q: "no", status: "", from: "" }]]);
  });

  it.each([
    { filter: list, value: "aberta" },
    { filter: date, value: "2026-03-05" },
  ])("sends a $filter.type filter at once", ({ filter, value }) => {
    const { model, onchange } = bar();
    model.edit(filter, value);
    expect(onchange).toHaveBeenCalledExactlyOnceWith({ q: "", status: "", from: "", [filter.key]: value });
  });

  it("takes pending text along with an immediate change and does not send it again", () => {
    const { model, onchange } = bar();
    model.edit(text, "nota");
    model.edit(list, "aberta");
    vi.advanceTimersByTime(TEXT_FILTER_DELAY_MS * 2);
    expect(onchange.mock.calls).toEqual([[{ q: "nota", status: "aberta", from: "" }]]);
  });

  it("flush sends pending text without waiting", () => {
    const { model, onchange } = bar();
    model.edit(text, "nota");
    model.flush();
    expect(onchange).toHaveBeenCalledExactlyOnceWith({ q: "nota", status: "", from: "" });
  });

  it("values from the screen replace the edited ones and drop pending text", () => {
    const { model, onchange } = bar();
    model.edit(text, "nota");
    model.replace({ q: "", status: "fechada", from: "" });
    vi.advanceTimersByTime(TEXT_FILTER_DELAY_MS);
    expect(onchange).not.toHaveBeenCalled();
    expect(model.values).toEqual({ q: "", status: "fechada", from: "" });
  });

  it("hands out copies, so the screen cannot change what the bar holds", () => {
    const { model, onchange } = bar();
    model.edit(list, "aberta");
    const sent = onchange.mock.calls[0]?.[0] as Record<string, string>;
    sent["status"] = "changed";
    expect(model.values["status"]).toBe("aberta");
  });
});

describe("hasActiveFilters", () => {
  it.each([
    { values: {}, expected: false },
    { values: { q: "", status: "" }, expected: false },
    { values: { q: "a", status: "" }, expected: true },
    { values: { q: "", from: "2026-01-01" }, expected: true },
  ])("$values → $expected", ({ values, expected }) => {
    expect(hasActiveFilters(values)).toBe(expected);
  });
});
