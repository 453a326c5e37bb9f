import { describe, expect, it } from "vitest";
import { deviceDescription } from "./device";

const CHROME_WINDOWS =
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36";

describe("deviceDescription", () => {
  it.each([
    ["Chrome on Windows", CHROME_WINDOWS, "Chrome no Windows"],
    ["Edge, which also names Chrome", `${CHROME_WINDOWS} Edg/124.0.0.0`, "Edge no Windows"],
    [
      "Edge on Android",
      "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/124.0 Mobile Safari/537.36 EdgA/124.0",
      "Edge no Android",
    ],
    [
      "Edge on iPhone",
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 EdgiOS/124.0 Mobile/15E148 Safari/604.1",
      "Edge no iPhone",
    ],
    ["Opera by its token", `${CHROME_WINDOWS} OPR/109.0.0.0`, "Opera no Windows"],
    ["Opera by its name", "Opera/9.80 (Macintosh; Intel Mac OS X 10.6.8) Presto/2.12", "Opera no macOS"],
    [
      "Samsung Internet",
      "Mozilla/5.0 (Linux; Android 13; SM-S911B) AppleWebKit/537.36 SamsungBrowser/24.0 Chrome/117.0 Mobile Safari/537.36",
      "Samsung Internet no Android",
    ],
    [
      "Firefox on Linux",
      "Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0",
      "Firefox no Linux",
    ],
    [
      "Firefox on iPad",
      "Mozilla/5.0 (iPad; CPU OS 17_4 like Mac OS X) AppleWebKit/605.1.15 FxiOS/125.0 Mobile/15E148 Safari/605.1.15",
      "Firefox no iPad",
    ],
    [
      "Chrome on iPhone",
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 CriOS/124.0 Mobile/15E148 Safari/604.1",
      "Chrome no iPhone",
    ],
    [
      "Chrome on ChromeOS",
      "Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 Chrome/124.0.0.0 Safari/537.36",
      "Chrome no ChromeOS",
    ],
    [
      "Safari on macOS",
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 Version/17.4 Safari/605.1.15",
      "Safari no macOS",
    ],
    ["a browser without a system", "Firefox/125.0", "Firefox"],
    [
      "a system without a known browser",
      "Mozilla/5.0 (Windows NT 10.0) Gecko",
      "Navegador não identificado no Windows",
    ],
    ["a tool", "curl/8.5.0", "Aplicativo curl"],
    ["a word ended by a blank", "  Varnel-Desktop 1.0 (build 7)", "Aplicativo Varnel-Desktop"],
    ["a long first word", `${"x".repeat(50)}/1.0`, `Aplicativo ${"x".repeat(40)}`],
    ["an empty text", "", "Dispositivo não identificado"],
    ["a blank text", " \t ", "Dispositivo não identificado"],
  ])("%s", (_case, userAgent, expected) => {
    expect(deviceDescription(userAgent)).toBe(expected);
  });
});
