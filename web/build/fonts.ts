import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import type { Plugin } from "vite";

// The font binaries come from the @fontsource packages at build time instead of living in the repository.
// app.css refers to them as /fonts/<name>; this list and its @font-face rules change together.

interface FontFamily {
  readonly packageName: string;
  readonly slug: string;
  readonly weights: readonly number[];
}

const FAMILIES: readonly FontFamily[] = [
  { packageName: "@fontsource/dm-sans", slug: "dm-sans", weights: [400, 700] },
  { packageName: "@fontsource/space-grotesk", slug: "space-grotesk", weights: [700] },
  { packageName: "@fontsource/ibm-plex-mono", slug: "ibm-plex-mono", weights: [500] },
];

const SUBSETS = ["latin", "latin-ext"] as const;

const CONTENT_TYPES: Readonly<Record<string, string>> = {
  woff2: "font/woff2",
  txt: "text/plain; charset=utf-8",
};

const require = createRequire(import.meta.url);

/** Name under fonts/ → absolute path of the file in node_modules. */
export function fontSources(): Map<string, string> {
  const sources = new Map<string, string>();
  for (const family of FAMILIES) {
    for (const weight of family.weights) {
      for (const subset of SUBSETS) {
        const name = `${family.slug}-${subset}-${String(weight)}-normal.woff2`;
        sources.set(name, require.resolve(`${family.packageName}/files/${name}`));
      }
    }
    sources.set(`${family.slug}-OFL.txt`, require.resolve(`${family.packageName}/LICENSE`));
  }
  return sources;
}

export function fontFiles(): Plugin {
  const sources = fontSources();
  return {
    name: "varnel-font-files",
    // app.css names these URLs; as externals the build leaves them alone instead of warning that they do
    // not resolve, and generateBundle below writes the files.
    config: () => ({
      build: { rolldownOptions: { external: [...sources.keys()].map((name) => `/fonts/${name}`) } },
    }),
    configureServer(server) {
      server.middlewares.use("/fonts", (request, response, next) => {
        const name = (request.url ?? "").split("?")[0]?.replace(/^\//, "") ?? "";
        // Only names from the list are served; anything else goes on to Vite.
        const source = sources.get(name);
        if (source === undefined) {
          next();
          return;
        }
        readFile(source).then(
          (data) => {
            const extension = name.slice(name.lastIndexOf(".") + 1);
            response.setHeader("Content-Type", CONTENT_TYPES[extension] ?? "application/octet-stream");
            response.end(data);
          },
          (error: unknown) => {
            next(error);
          },
        );
      });
    },
    async generateBundle() {
      for (const [name, source] of sources) {
        this.emitFile({ type: "asset", fileName: `fonts/${name}`, source: await readFile(source) });
      }
    },
  };
}
