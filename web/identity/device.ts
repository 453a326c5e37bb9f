// A short name for the device behind a session, from its user-agent text.

// Order matters: Edge and Opera also name Chrome, Chrome also names Safari.
const BROWSERS: readonly {
  readonly name: string;
  readonly tokens: readonly string[];
  readonly word?: string;
}[] = [
  { name: "Edge", tokens: ["Edg", "EdgA", "EdgiOS"] },
  { name: "Opera", tokens: ["OPR"], word: "Opera" },
  { name: "Samsung Internet", tokens: ["SamsungBrowser"] },
  { name: "Firefox", tokens: ["Firefox", "FxiOS"] },
  { name: "Chrome", tokens: ["Chrome", "CriOS"] },
  { name: "Safari", tokens: ["Safari"] },
];

// Order matters: iPhone and iPad name Mac OS X, Android names Linux.
const SYSTEMS: readonly { readonly name: string; readonly words: readonly string[] }[] = [
  { name: "iPhone", words: ["iPhone"] },
  { name: "iPad", words: ["iPad"] },
  { name: "Android", words: ["Android"] },
  { name: "Windows", words: ["Windows"] },
  { name: "macOS", words: ["Mac OS X", "Macintosh"] },
  { name: "ChromeOS", words: ["CrOS"] },
  { name: "Linux", words: ["Linux"] },
];

const UNKNOWN_DEVICE = "Dispositivo não identificado";
const FIRST_WORD_MAX = 40;

function browserOf(text: string): string | null {
  const found = BROWSERS.find(
    ({ tokens, word }) =>
      tokens.some((token) => text.includes(`${token}/`)) || (word !== undefined && text.includes(word)),
  );
  return found?.name ?? null;
}

function systemOf(text: string): string | null {
  return SYSTEMS.find(({ words }) => words.some((word) => text.includes(word)))?.name ?? null;
}

export function deviceDescription(userAgent: string): string {
  const text = userAgent.trim();
  if (text === "") {
    return UNKNOWN_DEVICE;
  }
  const browser = browserOf(text);
  const system = systemOf(text);
  if (browser !== null) {
    return system === null ? browser : `${browser} no ${system}`;
  }
  if (system !== null) {
    return `Navegador não identificado no ${system}`;
  }
  const word = (text.split(/[\s/]/, 1)[0] ?? "").slice(0, FIRST_WORD_MAX);
  return word === "" ? UNKNOWN_DEVICE : `Aplicativo ${word}`;
}
