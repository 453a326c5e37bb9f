import { afterEach, describe, expect, it, vi } from "vitest";
import {
  THEME_STORAGE_KEY,
  ThemeStore,
  browserThemeEnv,
  initialTheme,
  type ThemeEnv,
  type ThemeName,
} from "./theme.svelte";

function fakeEnv(attribute: string | null, prefersDark: boolean, failingStorage = false) {
  const state = { attribute, stored: null as ThemeName | null };
  const env: ThemeEnv = {
    readAttribute: () => state.attribute,
    writeAttribute: (name) => {
      state.attribute = name;
    },
    prefersDark: () => prefersDark,
    store: (name) => {
      if (failingStorage) {
        throw new Error("QuotaExceededError");
      }
      state.stored = name;
    },
  };
  return { env, state };
}

describe("initialTheme", () => {
  it.each([
    ["light", true, "light"],
    ["dark", false, "dark"],
    [null, true, "dark"],
    [null, false, "light"],
    ["sepia", true, "dark"],
    ["Dark", false, "light"],
  ])("attribute %j, system dark %s → %s", (attribute, prefersDark, expected) => {
    expect(initialTheme(attribute, prefersDark)).toBe(expected);
  });
});

describe("ThemeStore", () => {
  it("applies and stores each toggle, and two toggles return to the first theme", () => {
    const { env, state } = fakeEnv(null, true);
    const theme = new ThemeStore(env);
    expect(theme.name).toBe("dark");

    theme.toggle();
    expect([theme.name, state.attribute, state.stored]).toEqual(["light", "light", "light"]);

    theme.toggle();
    expect([theme.name, state.attribute, state.stored]).toEqual(["dark", "dark", "dark"]);
  });

  it("still switches when the choice cannot be stored", () => {
    const { env, state } = fakeEnv("light", false, true);
    const theme = new ThemeStore(env);

    theme.toggle();

    expect(theme.name).toBe("dark");
    expect(state.attribute).toBe("dark");
  });
});

describe("the page's theme", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("toggled twice, is back on the first theme in the root element and in storage", () => {
    const attributes = new Map<string, string>([["data-theme", "light"]]);
    const stored = new Map<string, string>();
    vi.stubGlobal("document", {
      documentElement: {
        getAttribute: (name: string) => attributes.get(name) ?? null,
        setAttribute: (name: string, value: string) => attributes.set(name, value),
      },
    });
    vi.stubGlobal("window", { matchMedia: () => ({ matches: true }) });
    vi.stubGlobal("localStorage", { setItem: (key: string, value: string) => stored.set(key, value) });

    const theme = new ThemeStore(browserThemeEnv());
    theme.toggle();
    expect(stored.get(THEME_STORAGE_KEY)).toBe("dark");
    theme.toggle();

    expect(theme.name).toBe("light");
    expect(attributes.get("data-theme")).toBe("light");
    expect(stored.get("varnelbpms.theme")).toBe("light");
  });
});
