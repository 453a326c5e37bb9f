import { describe, expect, it } from "vitest";
import {
  newVersionBody,
  normalizeAppVersion,
  normalizeAppVersionList,
  versionStatusLabel,
  versionStatusTone,
} from "./versions";

describe("normalizeAppVersion", () => {
  it("reads a complete version", () => {
    expect(
      normalizeAppVersion({
        id: "v2",
        applicationId: 7,
        number: 2,
        status: "published",
        changeDescription: "Ajustes",
        basedOnVersionId: "v1",
        basedOnNumber: 1,
        createdBy: { id: "u1", name: "Ana" },
        createdAt: "2026-01-01",
      }),
    ).toStrictEqual({
      id: "v2",
      applicationId: "7",
      number: 2,
      version: 2,
      status: "published",
      changeDescription: "Ajustes",
      basedOnVersionId: "v1",
      basedOnNumber: 1,
      createdBy: { id: "u1", name: "Ana" },
      createdAt: "2026-01-01",
    });
  });

  it.each([
    [{ number: 3 }, 3],
    [{ version: 4 }, 4],
    [{ number: 0, version: 5 }, 5],
    [{ number: 2.8 }, 2],
    [{ number: -1 }, 1],
    [{ number: "3" }, 1],
    [{ number: 0.4 }, 1],
    [{}, 1],
  ])("reads the number of %j as %j in both keys", (body, expected) => {
    const version = normalizeAppVersion(body);
    expect([version.number, version.version]).toStrictEqual([expected, expected]);
  });

  it("gives an empty body the defaults and no base", () => {
    expect(
      normalizeAppVersion({ status: "archived", basedOnVersionId: "", basedOnNumber: 0, createdBy: "x" }),
    ).toStrictEqual({
      id: "",
      applicationId: "",
      number: 1,
      version: 1,
      status: "draft",
      changeDescription: "",
      createdBy: { id: "", name: "" },
      createdAt: "",
    });
  });

  it("reads a list, and nothing from a value that is not one", () => {
    expect(normalizeAppVersionList([{ id: "a" }, null]).map((version) => version.id)).toStrictEqual([
      "a",
      "",
    ]);
    expect(normalizeAppVersionList({ id: "a" })).toStrictEqual([]);
  });
});

describe("version status texts", () => {
  it.each([
    ["draft", "Rascunho", "neutral"],
    ["published", "Publicada", "ontime"],
    ["unpublished", "Não publicada", "warn"],
    ["retired", "Aposentada", "late"],
    ["archived", "Situação desconhecida", "neutral"],
    ["hasOwnProperty", "Situação desconhecida", "neutral"],
  ])("labels %j %j with tone %j", (status, label, tone) => {
    expect(versionStatusLabel(status)).toBe(label);
    expect(versionStatusTone(status)).toBe(tone);
  });
});

describe("newVersionBody", () => {
  it.each([
    [
      { changeDescription: "  Nova  ", basedOnVersionId: " v1 " },
      { changeDescription: "Nova", basedOnVersionId: "v1" },
    ],
    [{ changeDescription: "Nova", basedOnVersionId: "   " }, { changeDescription: "Nova" }],
    [{ changeDescription: " " }, { changeDescription: "" }],
  ])("sends %j as %j", (input, expected) => {
    expect(newVersionBody(input)).toStrictEqual(expected);
  });
});
