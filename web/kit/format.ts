// Dates and amounts as every screen shows them: in the organisation's formats once they are loaded, else in
// fixed Brazilian forms.

import {
  type OrganizationFormatSettings,
  orgDateTimeText,
  orgMoneyText,
  organizationFormats,
} from "../core/formats.svelte";

export const MISSING_TEXT = "—";

const two = (value: number): string => String(value).padStart(2, "0");

function toDate(value: unknown): Date | null {
  let date: Date;
  if (value instanceof Date) {
    date = value;
  } else if (typeof value === "string" && value.trim() !== "") {
    date = new Date(value);
  } else if (typeof value === "number") {
    date = new Date(value);
  } else {
    return null;
  }
  return Number.isNaN(date.getTime()) ? null : date;
}

/** Reading the store's `current` here makes a template that calls this re-render when the formats change. */
function currentFormats(): OrganizationFormatSettings | null {
  return organizationFormats.current;
}

/** An instant as "dd/MM/yyyy HH:mm" in local time, or in the organisation's formats; "—" for no date. */
export function formatDateTime(
  value: unknown,
  formats: OrganizationFormatSettings | null = currentFormats(),
): string {
  const date = toDate(value);
  if (date === null) {
    return MISSING_TEXT;
  }
  if (formats !== null) {
    return orgDateTimeText(formats, date) ?? MISSING_TEXT;
  }
  const day = `${two(date.getDate())}/${two(date.getMonth() + 1)}/${String(date.getFullYear()).padStart(4, "0")}`;
  return `${day} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

function toAmount(value: unknown): number | null {
  if (typeof value === "number") {
    return Number.isFinite(value) ? value : null;
  }
  if (typeof value === "string" && value.trim() !== "") {
    const amount = Number(value);
    return Number.isFinite(amount) ? amount : null;
  }
  return null;
}

/**
 * An amount in the organisation's currency and number pattern, else in reais; "—" for no amount. Two
 * decimals, unless `fractionDigits` asks for more (unit prices).
 */
export function formatMoney(
  value: unknown,
  formats: OrganizationFormatSettings | null = currentFormats(),
  fractionDigits = 2,
): string {
  const amount = toAmount(value);
  if (amount === null) {
    return MISSING_TEXT;
  }
  if (formats !== null) {
    return orgMoneyText(formats, amount, fractionDigits);
  }
  return new Intl.NumberFormat("pt-BR", {
    style: "currency",
    currency: "BRL",
    minimumFractionDigits: fractionDigits,
    maximumFractionDigits: fractionDigits,
  }).format(amount);
}
