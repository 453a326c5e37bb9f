// The colour theme. index.html applies a stored choice before the first paint; this store takes over from there.

export const THEME_STORAGE_KEY = "varnelbpms.theme";

export type ThemeName = "light" | "dark";

export interface ThemeEnv {
  /** The root element's `data-theme`, or null. */
  readAttribute(): string | null;
  writeAttribute(name: ThemeName): void;
  prefersDark(): boolean;
  store(name: ThemeName): void;
}

// Outside a page (tests) there is no document: the store then starts light and applies nothing.
export function browserThemeEnv(): ThemeEnv {
  const inPage = typeof document !== "undefined";
  return {
    readAttribute: () => (inPage ? document.documentElement.getAttribute("data-theme") : null),
    writeAttribute: (name) => {
      if (inPage) {
        document.documentElement.setAttribute("data-theme", name);
      }
    },
    prefersDark: () => inPage && window.matchMedia("(prefers-color-scheme: dark)").matches,
    store: (name) => {
      localStorage.setItem(THEME_STORAGE_KEY, name);
    },
  };
}

export function initialTheme(attribute: string | null, prefersDark: boolean): ThemeName {
  if (attribute === "light" || attribute === "dark") {
    return attribute;
  }
  return prefersDark ? "dark" : "light";
}

export class ThemeStore {
  name = $state<ThemeName>("light");

  private readonly env: ThemeEnv;

  constructor(env: ThemeEnv = browserThemeEnv()) {
    this.env = env;
    this.name = initialTheme(env.readAttribute(), env.prefersDark());
  }

  toggle(): void {
    this.name = this.name === "light" ? "dark" : "light";
    this.env.writeAttribute(this.name);
    try {
      this.env.store(this.name);
    } catch {
      // The choice still holds for this visit.
    }
  }
}

export const theme = new ThemeStore();
