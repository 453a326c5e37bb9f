import { describe, expect, it } from "vitest";
import { type Audience } from "./model";
import {
  GROUPS_UNAVAILABLE,
  SOME_OPTIONS_UNAVAILABLE,
  addAudience,
  audienceText,
  audiencesBody,
  audiencesText,
  nameAudiences,
  optionsWarning,
  pickerTypes,
  removeAudience,
} from "./audiences";

const ana: Audience = { type: "user", id: "u1", name: "Ana" };
const compras: Audience = { type: "team", id: "t1", name: "Compras" };

describe("adding audiences", () => {
  it("everyone after two named audiences leaves only everyone; a team afterwards removes everyone", () => {
    const everyone = addAudience([ana, compras], { type: "all" });
    expect(everyone).toEqual([{ type: "all" }]);
    expect(addAudience(everyone, { type: "team", id: "t2" })).toEqual([{ type: "team", id: "t2" }]);
  });

  it("appends a new audience and ignores one already present", () => {
    expect(addAudience([ana], compras)).toEqual([ana, compras]);
    expect(addAudience([ana, compras], { type: "user", id: "u1" })).toEqual([ana, compras]);
    // The same id under another type is another audience.
    expect(addAudience([ana], { type: "role", id: "u1" })).toHaveLength(2);
  });

  it("removes by position", () => {
    expect(removeAudience([ana, compras], 0)).toEqual([compras]);
  });
});

describe("audience texts", () => {
  it.each<[Audience, string]>([
    [{ type: "all" }, "Todas as pessoas"],
    [{ type: "team", id: "t1", name: "Compras" }, "Equipe · Compras"],
    [{ type: "role", id: "r1" }, "Função · r1"],
    [{ type: "group" }, "Grupo"],
    [{ type: "user", id: "u1", name: "Ana" }, "Pessoa · Ana"],
  ])("%j reads %j", (audience, text) => {
    expect(audienceText(audience)).toBe(text);
  });

  it("joins a list and names an empty one", () => {
    expect(audiencesText([ana, compras])).toBe("Pessoa · Ana, Equipe · Compras");
    expect(audiencesText([])).toBe("Nenhum público configurado");
  });
});

describe("written audiences and option lists", () => {
  it("writes only the type for everyone and the type with the id otherwise", () => {
    expect(audiencesBody([{ type: "all" }, ana, { type: "group" }])).toEqual([
      { type: "all" },
      { type: "user", id: "u1" },
      { type: "group", id: "" },
    ]);
  });

  it("names audiences from the loaded options of their type only", () => {
    const named = nameAudiences([{ type: "team", id: "t1" }, { type: "role", id: "t1" }, compras], {
      team: [{ id: "t1", name: "Financeiro" }],
    });
    expect(named).toEqual([
      { type: "team", id: "t1", name: "Financeiro" },
      { type: "role", id: "t1" },
      compras,
    ]);
  });

  it("offers everyone and each type whose list loaded", () => {
    expect(pickerTypes({ user: [], group: [] })).toEqual(["all", "user", "group"]);
  });

  it.each([
    [[], null],
    [["team"], SOME_OPTIONS_UNAVAILABLE],
    [["team", "group"], GROUPS_UNAVAILABLE],
  ] as const)("failed lists %j warn %j", (failed, warning) => {
    expect(optionsWarning(failed)).toBe(warning);
  });
});
