import { describe, expect, it } from "vitest";
import { normalizeAppVersion } from "../../forms";
import { publishedCountText, shortcutState } from "./overview";

const version = (id: string, number: number, status: string) => normalizeAppVersion({ id, number, status });

describe("shortcutState", () => {
  it("opens the first draft of the list, wherever it stands", () => {
    const state = shortcutState([version("v3", 3, "published"), version("v2", 2, "draft")]);
    expect(state.badge).toBe("Versão 2 · Rascunho");
    expect(state.draft?.id).toBe("v2");
  });

  it("without a draft names the first version with its state and bases a new draft on it", () => {
    const state = shortcutState([version("v2", 2, "unpublished"), version("v1", 1, "published")]);
    expect(state).toMatchObject({ badge: "Versão 2 · Não publicada", draft: null, first: { id: "v2" } });
  });

  it("without versions offers nothing to open", () => {
    expect(shortcutState([])).toEqual({ badge: "Sem versão", draft: null, first: null });
  });

  it.each([
    [0, "0 publicadas"],
    [1, "1 publicada"],
    [2, "2 publicadas"],
  ])("%i published versions read %s", (count, text) => {
    expect(publishedCountText(count)).toBe(text);
  });
});
