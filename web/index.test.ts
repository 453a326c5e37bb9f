import { readFileSync } from "node:fs";
import { runInNewContext } from "node:vm";
import { describe, expect, it } from "vitest";

// The inline script in index.html that applies the stored theme before the first paint.
function themeScript(): string {
  const html = readFileSync(new URL("./index.html", import.meta.url), "utf8");
  const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((match) => match[1] ?? "");
  expect(inline).toHaveLength(1);
  return inline[0] ?? "";
}

function runWithStoredTheme(read: () => string | null): Map<string, string> {
  const attributes = new Map<string, string>();
  runInNewContext(themeScript(), {
    localStorage: {
      getItem: (key: string) => (key === "varnelbpms.theme" ? read() : null),
    },
    document: {
      documentElement: {
        setAttribute: (name: string, value: string) => attributes.set(name, value),
      },
    },
  });
  return attributes;
}

describe("theme script", () => {
  it.each(["light", "dark"])("applies a stored %s theme", (theme) => {
    expect(runWithStoredTheme(() => theme)).toEqual(new Map([["data-theme", theme]]));
  });

  it.each([null, "", "Dark", "sepia"])("leaves the system preference in charge for %j", (stored) => {
    expect(runWithStoredTheme(() => stored).size).toBe(0);
  });

  it("swallows a storage that refuses to be read", () => {
    const attributes = runWithStoredTheme(() => {
      throw new Error("SecurityError");
    });
    expect(attributes.size).toBe(0);
  });
});
