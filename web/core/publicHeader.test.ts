import { describe, expect, it } from "vitest";
import { PublicHeader } from "./publicHeader.svelte";

describe("PublicHeader", () => {
  it.each([
    ["Prefeitura de Arvoredo", "Alvará de obras", "Prefeitura de Arvoredo", "Alvará de obras"],
    ["  Câmara  ", "", "Câmara", "Atendimento ao cidadão"],
    [null, undefined, "Atendimento público", "Atendimento ao cidadão"],
  ])("set(%j, %j) shows %j / %j", (organization, appName, shownOrganization, shownApp) => {
    const header = new PublicHeader();
    header.set(organization, appName);
    expect([header.organization, header.appName]).toEqual([shownOrganization, shownApp]);
  });

  it("goes back to the defaults on clear", () => {
    const header = new PublicHeader();
    header.set("Prefeitura", "Alvará");
    header.clear();
    expect([header.organization, header.appName]).toEqual(["Atendimento público", "Atendimento ao cidadão"]);
  });
});
