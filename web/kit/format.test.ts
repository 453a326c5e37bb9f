import { afterEach, describe, expect, it } from "vitest";
import {
  DEFAULT_FORMAT_SETTINGS,
  type OrganizationFormatSettings,
  organizationFormats,
} from "../core/formats.svelte";
import { formatDateTime, formatMoney } from "./format";

const saoPaulo: OrganizationFormatSettings = { ...DEFAULT_FORMAT_SETTINGS, timezone: "America/Sao_Paulo" };
const us: OrganizationFormatSettings = {
  timezone: "America/New_York",
  locale: "en-US",
  dateFormat: "MM/dd/yyyy",
  timeFormat: "hh:mm a",
  numberFormat: "1,234.56",
  currency: "USD",
};

afterEach(async () => {
  // Nobody is signed in under test, so a load empties the page-wide store again.
  await organizationFormats.load();
});

describe("formatDateTime without organisation formats", () => {
  it.each([
    { label: "a local Date", value: new Date(2026, 2, 5, 9, 7), expected: "05/03/2026 09:07" },
    { label: "a local date-time text", value: "2026-03-05T09:07:00", expected: "05/03/2026 09:07" },
    {
      label: "an afternoon in 24 hours",
      value: new Date(2026, 11, 31, 23, 59),
      expected: "31/12/2026 23:59",
    },
    { label: "midnight", value: new Date(2026, 0, 1, 0, 0), expected: "01/01/2026 00:00" },
    {
      label: "epoch milliseconds",
      value: new Date(2026, 6, 4, 8, 30).getTime(),
      expected: "04/07/2026 08:30",
    },
  ])("shows $label as day/month/year hour:minute", ({ value, expected }) => {
    expect(formatDateTime(value, null)).toBe(expected);
  });

  it.each([
    { label: "the empty text", value: "" },
    { label: "blanks", value: "   " },
    { label: "a text that is not a date", value: "amanhã" },
    { label: "null", value: null },
    { label: "undefined", value: undefined },
    { label: "an invalid Date", value: new Date(Number.NaN) },
    { label: "an object", value: { at: "2026-03-05" } },
  ])("gives — for $label", ({ value }) => {
    expect(formatDateTime(value, null)).toBe("—");
    expect(formatDateTime(value, saoPaulo)).toBe("—");
  });
});

describe("formatDateTime with organisation formats", () => {
  it.each([
    { formats: saoPaulo, expected: "05/03/2026 15:07" },
    { formats: us, expected: "03/05/2026 01:07 pm" },
  ])("shows the instant in the organisation's zone and patterns ($expected)", ({ formats, expected }) => {
    expect(formatDateTime("2026-03-05T18:07:00Z", formats)).toBe(expected);
  });

  it("follows the page-wide store when no formats are given", () => {
    organizationFormats.apply(us);
    expect(formatDateTime("2026-03-05T18:07:00Z")).toBe("03/05/2026 01:07 pm");
  });
});

describe("formatMoney", () => {
  it.each([
    { value: 1234.56, expected: "R$\u00a01.234,56" },
    { value: "1234.5", expected: "R$\u00a01.234,50" },
    { value: 0, expected: "R$\u00a00,00" },
    { value: -10, expected: "-R$\u00a010,00" },
  ])("shows $value in reais without organisation formats", ({ value, expected }) => {
    expect(formatMoney(value, null)).toBe(expected);
  });

  it.each([null, undefined, "", "dez", Number.NaN, {}])("gives — for %j", (value) => {
    expect(formatMoney(value, null)).toBe("—");
    expect(formatMoney(value, us)).toBe("—");
  });

  it("uses the organisation's currency and number pattern", () => {
    expect(formatMoney(1234.56, us)).toBe("USD 1,234.56");
    expect(formatMoney(1234.56, { ...us, numberFormat: "1234,56" })).toBe("USD 1234,56");
  });

  const usWithCommaDecimals: OrganizationFormatSettings = { ...us, numberFormat: "1.234,56" };
  // A price per thousand tokens is a fraction of a cent: two decimals would show zero. Three-digit
  // fractions must not be read as thousands when the number pattern is applied.
  it.each([
    { formats: null, small: "R$\u00a00,0025", large: "R$\u00a01.234,1250" },
    { formats: us, small: "USD 0.0025", large: "USD 1,234.1250" },
    { formats: usWithCommaDecimals, small: "USD 0,0025", large: "USD 1.234,1250" },
  ])("shows unit prices with the decimals asked for ($small)", ({ formats, small, large }) => {
    expect(formatMoney(0.0025, formats, 4)).toBe(small);
    expect(formatMoney(1234.125, formats, 4)).toBe(large);
  });

  it("follows the page-wide store when no formats are given", () => {
    organizationFormats.apply({ ...us, currency: "EUR", numberFormat: "1.234,56" });
    expect(formatMoney(99.9)).toBe("EUR 99,90");
  });
});
