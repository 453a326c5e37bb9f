import js from "@eslint/js";
import svelte from "eslint-plugin-svelte";
import globals from "globals";
import tseslint from "typescript-eslint";
import svelteConfig from "./svelte.config.js";

export default tseslint.config(
  { ignores: ["node_modules/", "test-results/", "playwright-report/"] },
  js.configs.recommended,
  tseslint.configs.strictTypeChecked,
  svelte.configs.recommended,
  {
    languageOptions: {
      globals: globals.browser,
      parserOptions: {
        projectService: { allowDefaultProject: ["*.js", "scripts/*.mjs"] },
        tsconfigRootDir: import.meta.dirname,
        extraFileExtensions: [".svelte"],
      },
    },
  },
  {
    files: ["**/*.svelte", "**/*.svelte.ts"],
    languageOptions: {
      parserOptions: { parser: tseslint.parser, svelteConfig },
    },
  },
  {
    // The page runs under a policy without 'unsafe-eval'.
    rules: {
      "no-eval": "error",
      "no-implied-eval": "off",
      "@typescript-eslint/no-implied-eval": "error",
      "no-new-func": "error",
    },
  },
  {
    // Named exports only; Svelte components, tool configuration and declarations of untyped packages are exempt.
    files: ["**/*.ts"],
    ignores: ["vite.config.ts", "vitest.bench.config.ts", "playwright.config.ts", "**/*.d.ts"],
    rules: {
      "no-restricted-syntax": [
        "error",
        { selector: "ExportDefaultDeclaration", message: "Use a named export." },
      ],
    },
  },
  {
    files: [
      "vite.config.ts",
      "vitest.setup.ts",
      "playwright.config.ts",
      "index.test.ts",
      "build/**/*.ts",
      "e2e/**/*.ts",
      "scripts/**/*.mjs",
      "*.js",
    ],
    languageOptions: { globals: globals.node },
  },
  {
    // Build-side TypeScript runs in Node and has its own tsconfig.
    files: [
      "vite.config.ts",
      "vitest.setup.ts",
      "vitest.bench.config.ts",
      "index.test.ts",
      "build/**/*.ts",
      "scripts/**/*.d.ts",
    ],
    languageOptions: {
      parserOptions: { projectService: false, project: "./tsconfig.node.json" },
    },
  },
  {
    // End-to-end tests run in Node and hand functions to the browser, so they see both worlds.
    files: ["playwright.config.ts", "e2e/**/*.ts"],
    languageOptions: {
      parserOptions: { projectService: false, project: "./tsconfig.e2e.json" },
    },
  },
  {
    // Plain JavaScript tools: checked by tsconfig.node.json through JSDoc, not by the typed rules.
    files: ["**/*.js", "**/*.mjs"],
    extends: [tseslint.configs.disableTypeChecked],
  },
);
