// Patterns from definitions (`matches`, field regexes) run with re2js: the RE2 dialect the server
// uses, in time linear in the text, so no stored pattern can stall the page.
import { RE2JS } from "re2js";

const CACHE_LIMIT = 256;
/** Compiled patterns, least recently used first; null for a pattern that does not compile. */
const cache = new Map<string, RE2JS | null>();

// re2js also reads `(?<name>…)`, which the server's RE2 refuses: refuse it here too. Escapes,
// `\Q…\E` and classes are skipped, where `(?<` is no group.
function hasAngleNamedGroup(pattern: string): boolean {
  let inClass = false;
  for (let index = 0; index < pattern.length; index += 1) {
    const char = pattern[index];
    if (char === "\\") {
      if (pattern[index + 1] === "Q") {
        const end = pattern.indexOf("\\E", index + 2);
        if (end < 0) return false;
        index = end + 1;
      } else {
        index += 1;
      }
    } else if (inClass) {
      if (char === "]") inClass = false;
      else if (char === "[" && pattern[index + 1] === ":") {
        const end = pattern.indexOf(":]", index + 2);
        if (end >= 0) index = end + 1;
      }
    } else if (char === "[") {
      inClass = true;
      if (pattern[index + 1] === "^") index += 1;
      // A "]" first in a class is one of its characters.
      if (pattern[index + 1] === "]") index += 1;
    } else if (char === "(" && pattern.startsWith("?<", index + 1)) {
      const next = pattern[index + 3];
      if (next !== "=" && next !== "!") return true;
    }
  }
  return false;
}

function compiled(pattern: string): RE2JS | null {
  const cached = cache.get(pattern);
  if (cached !== undefined) {
    cache.delete(pattern);
    cache.set(pattern, cached);
    return cached;
  }
  let made: RE2JS | null = null;
  try {
    if (!hasAngleNamedGroup(pattern)) made = RE2JS.compile(pattern);
  } catch {
    made = null;
  }
  if (cache.size >= CACHE_LIMIT) {
    const oldest = cache.keys().next();
    if (oldest.done !== true) cache.delete(oldest.value);
  }
  cache.set(pattern, made);
  return made;
}

export function patternCompiles(pattern: string): boolean {
  return compiled(pattern) !== null;
}

/** Whether the pattern matches somewhere in the text; an invalid pattern never matches. */
export function patternMatches(pattern: string, text: string): boolean {
  const re = compiled(pattern);
  return re !== null && re.test(text);
}
