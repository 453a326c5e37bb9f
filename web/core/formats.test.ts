import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import {
  DATE_FORMATS,
  DEFAULT_FORMAT_SETTINGS,
  NUMBER_FORMATS,
  OrganizationFormats,
  type OrganizationFormatSettings,
  type OrganizationFormatsDeps,
  TIME_FORMATS,
  normalizeFormatSettings,
  orgDateTimeText,
  orgMoneyText,
} from "./formats.svelte";

const formats = (overrides: Partial<OrganizationFormatSettings> = {}): OrganizationFormatSettings => ({
  ...DEFAULT_FORMAT_SETTINGS,
  ...overrides,
});

describe("orgDateTimeText", () => {
  it.each([
    // 18:07 UTC is 15:07 in São Paulo (UTC−3).
    {
      instant: "2026-03-05T18:07:00Z",
      timezone: "America/Sao_Paulo",
      dateFormat: "dd/MM/yyyy",
      timeFormat: "HH:mm",
      expected: "05/03/2026 15:07",
    },
    {
      instant: "2026-03-05T18:07:00Z",
      timezone: "America/Sao_Paulo",
      dateFormat: "MM/dd/yyyy",
      timeFormat: "HH:mm",
      expected: "03/05/2026 15:07",
    },
    {
      instant: "2026-03-05T18:07:00Z",
      timezone: "America/Sao_Paulo",
      dateFormat: "yyyy-MM-dd",
      timeFormat: "HH:mm",
      expected: "2026-03-05 15:07",
    },
    {
      instant: "2026-03-05T18:07:00Z",
      timezone: "America/Sao_Paulo",
      dateFormat: "dd-MM-yyyy",
      timeFormat: "HH:mm",
      expected: "05-03-2026 15:07",
    },
    {
      instant: "2026-03-05T18:07:00Z",
      timezone: "America/Sao_Paulo",
      dateFormat: "dd/MM/yyyy",
      timeFormat: "hh:mm a",
      expected: "05/03/2026 03:07 pm",
    },
    {
      instant: "2026-03-05T18:07:00Z",
      timezone: "UTC",
      dateFormat: "dd/MM/yyyy",
      timeFormat: "HH:mm",
      expected: "05/03/2026 18:07",
    },
    {
      instant: "2026-03-05T18:07:00Z",
      timezone: "America/Manaus",
      dateFormat: "dd/MM/yyyy",
      timeFormat: "HH:mm",
      expected: "05/03/2026 14:07",
    },
    // Tokyo is already on the next day.
    {
      instant: "2026-03-05T18:07:00Z",
      timezone: "Asia/Tokyo",
      dateFormat: "yyyy-MM-dd",
      timeFormat: "hh:mm a",
      expected: "2026-03-06 03:07 am",
    },
    // And São Paulo still on the day before.
    {
      instant: "2026-03-05T02:30:00Z",
      timezone: "America/Sao_Paulo",
      dateFormat: "dd/MM/yyyy",
      timeFormat: "HH:mm",
      expected: "04/03/2026 23:30",
    },
    {
      instant: "2026-03-05T03:00:00Z",
      timezone: "America/Sao_Paulo",
      dateFormat: "dd/MM/yyyy",
      timeFormat: "HH:mm",
      expected: "05/03/2026 00:00",
    },
    {
      instant: "2026-03-05T03:00:00Z",
      timezone: "America/Sao_Paulo",
      dateFormat: "dd/MM/yyyy",
      timeFormat: "hh:mm a",
      expected: "05/03/2026 12:00 am",
    },
    {
      instant: "2026-03-05T15:00:00Z",
      timezone: "America/Sao_Paulo",
      dateFormat: "dd/MM/yyyy",
      timeFormat: "hh:mm a",
      expected: "05/03/2026 12:00 pm",
    },
    {
      instant: "2026-03-05T14:59:00Z",
      timezone: "America/Sao_Paulo",
      dateFormat: "dd/MM/yyyy",
      timeFormat: "hh:mm a",
      expected: "05/03/2026 11:59 am",
    },
    // Summer time: Lisbon is UTC+1 in July.
    {
      instant: "2026-07-01T09:05:00Z",
      timezone: "Europe/Lisbon",
      dateFormat: "dd/MM/yyyy",
      timeFormat: "HH:mm",
      expected: "01/07/2026 10:05",
    },
  ] as const)(
    "$instant in $timezone as $dateFormat $timeFormat → $expected",
    ({ instant, timezone, dateFormat, timeFormat, expected }) => {
      expect(orgDateTimeText(formats({ timezone, dateFormat, timeFormat }), instant)).toBe(expected);
    },
  );

  it.each([
    { label: "a Date", instant: new Date("2026-03-05T18:07:00Z") },
    { label: "epoch milliseconds", instant: Date.UTC(2026, 2, 5, 18, 7) },
  ])("accepts $label", ({ instant }) => {
    expect(orgDateTimeText(formats({ timezone: "UTC" }), instant)).toBe("05/03/2026 18:07");
  });

  it.each(["", "not a date", Number.NaN])("gives null for %j", (instant) => {
    expect(orgDateTimeText(formats(), instant)).toBeNull();
  });
});

describe("orgMoneyText", () => {
  it.each([
    { numberFormat: "1.234,56", amount: 1234.56, expected: "BRL 1.234,56" },
    { numberFormat: "1,234.56", amount: 1234.56, expected: "BRL 1,234.56" },
    { numberFormat: "1234.56", amount: 1234.56, expected: "BRL 1234.56" },
    { numberFormat: "1234,56", amount: 1234.56, expected: "BRL 1234,56" },
    { numberFormat: "1.234,56", amount: 1234567.891, expected: "BRL 1.234.567,89" },
    { numberFormat: "1234,56", amount: 1234567.891, expected: "BRL 1234567,89" },
    { numberFormat: "1,234.56", amount: -1234.5, expected: "BRL -1,234.50" },
    { numberFormat: "1.234,56", amount: 0, expected: "BRL 0,00" },
    { numberFormat: "1234.56", amount: 0.5, expected: "BRL 0.50" },
    { numberFormat: "1.234,56", amount: 123, expected: "BRL 123,00" },
  ] as const)("$amount with $numberFormat → $expected", ({ numberFormat, amount, expected }) => {
    expect(orgMoneyText(formats({ numberFormat }), amount)).toBe(expected);
  });

  it.each([
    { label: "US English dollars", locale: "en-US", currency: "USD", expected: "USD 1.234,56" },
    { label: "German euros", locale: "de-DE", currency: "EUR", expected: "EUR 1.234,56" },
    {
      label: "Swiss francs with apostrophe grouping",
      locale: "de-CH",
      currency: "CHF",
      expected: "CHF 1.234,56",
    },
    {
      label: "an unusable locale (falls back to pt-BR)",
      locale: "??",
      currency: "BRL",
      expected: "BRL 1.234,56",
    },
    { label: "an empty locale (falls back to pt-BR)", locale: "", currency: "GBP", expected: "GBP 1.234,56" },
  ])("reads the amount back from $label", ({ locale, currency, expected }) => {
    expect(orgMoneyText(formats({ locale, currency, numberFormat: "1.234,56" }), 1234.56)).toBe(expected);
  });

  it("gives the locale's currency text unchanged when no number can be read back from it", () => {
    const text = orgMoneyText(formats(), Number.POSITIVE_INFINITY);
    expect(text).toBe(
      new Intl.NumberFormat("pt-BR", { style: "currency", currency: "BRL" }).format(Infinity),
    );
    expect(text).not.toMatch(/^BRL /);
  });
});

describe("normalizeFormatSettings", () => {
  it("keeps the six format fields of a settings answer and drops the rest", () => {
    const answer = {
      timezone: "America/Manaus",
      locale: "en-US",
      dateFormat: "yyyy-MM-dd",
      timeFormat: "hh:mm a",
      numberFormat: "1,234.56",
      currency: "USD",
      institutional: { legalName: "Varnel" },
    };
    expect(normalizeFormatSettings(answer)).toEqual({
      timezone: "America/Manaus",
      locale: "en-US",
      dateFormat: "yyyy-MM-dd",
      timeFormat: "hh:mm a",
      numberFormat: "1,234.56",
      currency: "USD",
    });
  });

  it.each([
    { label: "nothing", value: null },
    { label: "a list", value: [] },
    { label: "an empty object", value: {} },
    {
      label: "values outside their lists",
      value: {
        timezone: "Mars/Olympus",
        locale: "not a locale!",
        dateFormat: "d/M/yy",
        timeFormat: "HH:mm:ss",
        numberFormat: "1 234,56",
        currency: "brl",
      },
    },
    {
      label: "values of the wrong type",
      value: { timezone: 3, locale: true, dateFormat: null, timeFormat: [], numberFormat: {}, currency: 986 },
    },
  ])("gives the organisation defaults for $label", ({ value }) => {
    expect(normalizeFormatSettings(value)).toEqual(DEFAULT_FORMAT_SETTINGS);
  });

  it("never throws and always gives settings the formatters accept", () => {
    const field = (choices: readonly string[]) => fc.oneof(fc.constantFrom(...choices), fc.anything());
    const settings = fc.record(
      {
        timezone: fc.oneof(fc.constantFrom("UTC", "America/Sao_Paulo", "Nowhere/City"), fc.anything()),
        locale: fc.oneof(fc.constantFrom("pt-BR", "en-US", "x!"), fc.string(), fc.anything()),
        dateFormat: field(DATE_FORMATS),
        timeFormat: field(TIME_FORMATS),
        numberFormat: field(NUMBER_FORMATS),
        currency: fc.oneof(fc.constantFrom("BRL", "USD", "ZZ"), fc.anything()),
      },
      { requiredKeys: [] },
    );
    fc.assert(
      fc.property(fc.oneof(settings, fc.anything()), (value) => {
        const normalized = normalizeFormatSettings(value);
        expect(DATE_FORMATS).toContain(normalized.dateFormat);
        expect(TIME_FORMATS).toContain(normalized.timeFormat);
        expect(NUMBER_FORMATS).toContain(normalized.numberFormat);
        expect(normalized.currency).toMatch(/^[A-Z]{3}$/);
        expect(orgDateTimeText(normalized, 0)).toEqual(expect.any(String));
        // Locales with digits of their own (Bengali, Persian, …) keep the locale's text; only
        // Latin-digit texts are rewritten into the code-and-number form.
        const money = orgMoneyText(normalized, 1234.56);
        expect(money).toEqual(expect.any(String));
        expect(money).not.toBe("");
      }),
    );
  });

  it.each(["bn", "fa", "my"])(
    "money in locale %s keeps the locale's own text: its digits are not Latin",
    (locale) => {
      const normalized = normalizeFormatSettings({ locale, currency: "USD", numberFormat: "1.234,56" });
      const localeText = new Intl.NumberFormat(locale, {
        style: "currency",
        currency: "USD",
        minimumFractionDigits: 2,
      }).format(1234.56);
      expect(orgMoneyText(normalized, 1234.56)).toBe(localeText);
    },
  );
});

interface FakeDeps extends OrganizationFormatsDeps {
  user: { signedIn: boolean; organizationId: string | null; admin: boolean };
  fetchSettings: ReturnType<typeof vi.fn<() => Promise<unknown>>>;
}

function fakeDeps(
  answer: () => Promise<unknown> = () => Promise.resolve({ timezone: "UTC", currency: "USD" }),
): FakeDeps {
  const user = { signedIn: true, organizationId: "org-1" as string | null, admin: true };
  return {
    user,
    signedIn: () => user.signedIn,
    organizationId: () => user.organizationId,
    isAdmin: () => user.admin,
    fetchSettings: vi.fn(answer),
  };
}

describe("OrganizationFormats", () => {
  it("loads an administrator's formats for the chosen organisation", async () => {
    const deps = fakeDeps();
    const store = new OrganizationFormats(deps);
    await store.load();
    expect(deps.fetchSettings).toHaveBeenCalledOnce();
    expect(store.current).toEqual({ ...DEFAULT_FORMAT_SETTINGS, timezone: "UTC", currency: "USD" });
    expect(store.loaded).toBe(true);
    expect(store.loadedOrganizationId).toBe("org-1");
  });

  it.each([
    { label: "nobody is signed in", change: (deps: FakeDeps) => (deps.user.signedIn = false) },
    { label: "the user lacks the admin operation", change: (deps: FakeDeps) => (deps.user.admin = false) },
  ])("stays empty, without calling the server, when $label", async ({ change }) => {
    const deps = fakeDeps();
    change(deps);
    const store = new OrganizationFormats(deps);
    await store.load();
    expect(deps.fetchSettings).not.toHaveBeenCalled();
    expect([store.current, store.loaded, store.loadedOrganizationId]).toEqual([null, false, null]);
  });

  it("forgets the formats when the user loses the admin operation", async () => {
    const deps = fakeDeps();
    const store = new OrganizationFormats(deps);
    await store.load();
    deps.user.admin = false;
    await store.load();
    expect([store.current, store.loaded, store.loadedOrganizationId]).toEqual([null, false, null]);
  });

  it("does not call the server again for a second load of the same organisation", async () => {
    const deps = fakeDeps();
    const store = new OrganizationFormats(deps);
    await store.load();
    await store.load();
    expect(deps.fetchSettings).toHaveBeenCalledOnce();
  });

  it("reads the formats again when forced", async () => {
    const deps = fakeDeps();
    const store = new OrganizationFormats(deps);
    await store.load();
    await store.load({ force: true });
    expect(deps.fetchSettings).toHaveBeenCalledTimes(2);
  });

  it("loads the new organisation's formats after a switch", async () => {
    const answers: Record<string, unknown> = { "org-1": { currency: "USD" }, "org-2": { currency: "EUR" } };
    const deps = fakeDeps(() => Promise.resolve(answers[deps.user.organizationId ?? ""]));
    const store = new OrganizationFormats(deps);
    await store.load();
    deps.user.organizationId = "org-2";
    await store.load();
    expect(deps.fetchSettings).toHaveBeenCalledTimes(2);
    expect(store.current?.currency).toBe("EUR");
    expect(store.loadedOrganizationId).toBe("org-2");
  });

  it("empties current when the settings cannot be read, and does not retry on the next ready", async () => {
    const deps = fakeDeps(() => Promise.reject(new Error("forbidden")));
    const store = new OrganizationFormats(deps);
    await store.load();
    expect(store.current).toBeNull();
    expect(store.loadedOrganizationId).toBe("org-1");
    await store.load();
    expect(deps.fetchSettings).toHaveBeenCalledOnce();
  });

  it("keeps the answer of the latest load when an older one arrives last", async () => {
    const pending: ((value: unknown) => void)[] = [];
    const deps = fakeDeps(() => new Promise((resolve) => pending.push(resolve)));
    const store = new OrganizationFormats(deps);
    const first = store.load();
    deps.user.organizationId = "org-2";
    const second = store.load();
    pending[1]?.({ currency: "EUR" });
    await second;
    pending[0]?.({ currency: "USD" });
    await first;
    expect(store.current?.currency).toBe("EUR");
  });

  it("apply copies the six format fields and marks the store loaded", () => {
    const store = new OrganizationFormats(fakeDeps());
    const saved = {
      ...DEFAULT_FORMAT_SETTINGS,
      timeFormat: "hh:mm a" as const,
      institutional: { legalName: "X" },
    };
    store.apply(saved);
    expect(store.current).toEqual({ ...DEFAULT_FORMAT_SETTINGS, timeFormat: "hh:mm a" });
    expect(store.loaded).toBe(true);
  });

  it("apply wins over a load still waiting for its answer", async () => {
    let resolve: (value: unknown) => void = () => undefined;
    const deps = fakeDeps(() => new Promise((done) => (resolve = done)));
    const store = new OrganizationFormats(deps);
    const loading = store.load();
    store.apply(formats({ currency: "GBP" }));
    resolve({ currency: "USD" });
    await loading;
    expect(store.current?.currency).toBe("GBP");
  });
});
