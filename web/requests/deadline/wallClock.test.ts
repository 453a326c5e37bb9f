import { describe, expect, it } from "vitest";
import { isRecord } from "../../core";
import { instantOfWallClock, wallClockInputText } from "./wallClock";

interface WallClockRow {
  readonly zone: string;
  readonly local: string;
  readonly instant: string | null;
  readonly note: string;
}

function readRows(text: string): WallClockRow[] {
  const table: unknown = JSON.parse(text);
  if (!isRecord(table) || !Array.isArray(table["rows"])) throw new Error("wall_clock.json has no rows");
  return table["rows"].map((row: unknown) => {
    if (
      !isRecord(row) ||
      typeof row["zone"] !== "string" ||
      typeof row["local"] !== "string" ||
      (row["instant"] !== null && typeof row["instant"] !== "string")
    ) {
      throw new Error(`a malformed row: ${JSON.stringify(row)}`);
    }
    return {
      zone: row["zone"],
      local: row["local"],
      instant: row["instant"],
      note: typeof row["note"] === "string" ? row["note"] : "",
    };
  });
}

const tables = import.meta.glob<string>("../../../conformance/time/wall_clock.json", {
  eager: true,
  query: "?raw",
  import: "default",
});
const rows = Object.values(tables).flatMap(readRows);

describe("wall-clock text to instant (shared table)", () => {
  it("has the shared table", () => {
    expect(rows.length).toBeGreaterThan(0);
  });

  it.each(rows)("$zone $local → $instant ($note)", ({ zone, local, instant }) => {
    const got = instantOfWallClock(zone, local);
    if (instant === null) {
      expect(got).toBeNull();
    } else {
      expect(got).not.toBeNull();
      expect(Date.parse(got ?? "")).toBe(Date.parse(instant));
    }
  });

  it("shows every instant of the table back as the text it was read from", () => {
    for (const { zone, local, instant } of rows) {
      if (instant !== null) expect(wallClockInputText(zone, instant)).toBe(local);
    }
  });
});

describe("wall-clock edge cases", () => {
  it.each([
    { zone: "America/Sao_Paulo", local: "2027-01-04T10:00:45", instant: "2027-01-04T13:00:45Z" },
    { zone: "America/Sao_Paulo", local: " 2028-02-29T08:00 ", instant: "2028-02-29T11:00:00Z" },
    { zone: "America/Sao_Paulo", local: "2027-02-29T08:00", instant: null },
    { zone: "America/Sao_Paulo", local: "2027-13-01T08:00", instant: null },
    { zone: "America/Sao_Paulo", local: "2027-01-04T10:00Z", instant: null },
    { zone: "Marte/Olimpo", local: "2027-01-04T10:00", instant: null },
    // Early on New Year's Day in Tokyo is still the previous year in UTC.
    { zone: "Asia/Tokyo", local: "2027-01-01T03:00", instant: "2026-12-31T18:00:00Z" },
  ])("$zone $local → $instant", ({ zone, local, instant }) => {
    expect(instantOfWallClock(zone, local)).toBe(instant);
  });

  it.each([
    { zone: "America/Sao_Paulo", instant: "2027-01-04T13:00:59.900Z", text: "2027-01-04T10:00" },
    { zone: "Asia/Kolkata", instant: "2026-06-01T03:30:00+00:00", text: "2026-06-01T09:00" },
    // The second 01:30 of the repeated autumn hour shows as 01:30 too.
    { zone: "America/New_York", instant: "2026-11-01T06:30:00Z", text: "2026-11-01T01:30" },
    { zone: "UTC", instant: "amanhã", text: "" },
    { zone: "UTC", instant: null, text: "" },
    { zone: "Marte/Olimpo", instant: "2027-01-04T13:00:00Z", text: "" },
  ])("$instant in $zone shows $text", ({ zone, instant, text }) => {
    expect(wallClockInputText(zone, instant)).toBe(text);
  });
});
