import { describe, expect, it } from "vitest";
import { ASSET_HOST, runsInDesktopShell } from "./config";

describe("runsInDesktopShell", () => {
  it.each([
    [ASSET_HOST, true],
    ["127.0.0.1", false],
    ["localhost", false],
    [`www.${ASSET_HOST}`, false],
    [`${ASSET_HOST}.example.com`, false],
    [ASSET_HOST.slice(1), false],
    ["", false],
  ])("host %j → %s", (hostname, expected) => {
    expect(runsInDesktopShell(hostname)).toBe(expected);
  });
});
