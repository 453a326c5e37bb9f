// The rules benchmark (bench/rules): the page's build settings, kept out of the unit-test run.
import { defineConfig } from "vitest/config";
import pageConfig from "./vite.config.ts";

export default defineConfig({
  ...pageConfig,
  test: {
    environment: "node",
    dir: "../bench/rules",
    include: ["**/rules.measure.ts"],
  },
});
