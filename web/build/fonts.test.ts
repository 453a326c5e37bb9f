import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { fontSources } from "./fonts.ts";

describe("font files", () => {
  it("are exactly the ones app.css asks for, plus their licences", () => {
    const css = readFileSync(new URL("../app.css", import.meta.url), "utf8");
    const requested = [...css.matchAll(/url\("\/fonts\/([^"]+)"\)/g)].map((match) => match[1]);

    const served = [...fontSources().keys()];
    const fonts = served.filter((name) => name.endsWith(".woff2"));
    const licences = new Set(fonts.map((name) => name.replace(/-latin.*$/, "-OFL.txt")));

    expect([...fonts].sort()).toEqual([...requested].sort());
    expect(served.filter((name) => !name.endsWith(".woff2")).sort()).toEqual([...licences].sort());
  });
});
