import { svelte } from "@sveltejs/vite-plugin-svelte";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import { fontFiles } from "./build/fonts.ts";

// Vitest runs in Node, where Vite would compile Svelte for the server and effects would never run; the page's
// stores are tested as the browser runs them.
const testing = process.env["VITEST"] !== undefined;

const root = fileURLToPath(new URL(".", import.meta.url));

// An empty variable counts as unset, so `VARNEL_SERVER_ORIGIN= npm run build` gives the default.
function setting(name: string, fallback: string): string {
  const value = process.env[name];
  return value === undefined || value === "" ? fallback : value;
}

export default defineConfig({
  root,
  publicDir: "assets",
  define: {
    __VARNEL_SERVER_ORIGIN__: JSON.stringify(setting("VARNEL_SERVER_ORIGIN", "http://127.0.0.1:8080")),
    __VARNEL_ASSET_HOST__: JSON.stringify(setting("VARNEL_ASSET_HOST", "varnelbpms.localhost")),
  },
  plugins: [
    tailwindcss(),
    svelte(testing ? { dynamicCompileOptions: () => ({ generate: "client" }) } : {}),
    fontFiles(),
  ],
  ...(testing ? { environments: { ssr: { resolve: { conditions: ["browser"] } } } } : {}),
  build: {
    outDir: "../dist",
    // Outside the root, so Vite would otherwise leave old files behind.
    emptyOutDir: true,
    // Every asset stays a file of its own: the shell's table is keyed by path and the policy has no data: sources.
    assetsInlineLimit: 0,
  },
  server: {
    host: "127.0.0.1",
    port: 5176,
    strictPort: true,
    // The page calls "/api" on its own origin outside the desktop shell; in development that is this server.
    // The devserver answers its development routes only to its own loopback name and port, so the proxy names it.
    proxy: { "/api": { target: "http://127.0.0.1:8080", changeOrigin: true } },
  },
  test: {
    environment: "node",
    include: ["**/*.test.ts"],
    setupFiles: ["./vitest.setup.ts"],
    exclude: ["node_modules/**", "e2e/**"],
  },
});
