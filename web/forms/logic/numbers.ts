// Reading numbers and money as fields hold them, and the money control's mask.
import { readDecimal } from "./values";

const PLAIN_DECIMAL = /^-?\d+(?:\.\d+)?$/;
const MAX_MONEY_DIGITS = 15;

/** The numeric reading of a field value, or null when it has none. */
export function parseNumeric(value: unknown, fieldType: string): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value !== "string") return null;
  const text = value.trim();
  if (text === "") return null;
  if (fieldType === "money") {
    if (PLAIN_DECIMAL.test(text)) return Number(text);
    // A formatted amount ("1.234,56"): every digit is a cent, whatever the separators were.
    const digits = text.replace(/\D/g, "");
    return digits === "" ? null : Number(digits) / 100;
  }
  const number = readDecimal(text.replace(",", "."));
  return Number.isFinite(number) ? number : null;
}

function groupThousands(digits: string): string {
  let grouped = "";
  for (let end = digits.length; end > 0; end -= 3) {
    const start = Math.max(0, end - 3);
    grouped = digits.slice(start, end) + (grouped === "" ? "" : `.${grouped}`);
  }
  return grouped;
}

function formatCents(digits: string): string {
  if (digits === "") return "";
  const cents = digits.replace(/^0+/, "").padStart(3, "0");
  return `${groupThousands(cents.slice(0, -2))},${cents.slice(-2)}`;
}

/** Masks typed text as an amount in reais: its digits, at most 15, are cents ("123456" → "1.234,56"). */
export function formatMoneyInput(text: string): string {
  return formatCents(text.replace(/\D/g, "").slice(0, MAX_MONEY_DIGITS));
}

/** The amount in reais that a masked text stands for; no digits is 0. */
export function parseMoneyInput(text: string): number {
  const digits = text.replace(/\D/g, "");
  return digits === "" ? 0 : Number(digits) / 100;
}

/** Shows a stored amount in the money control: whole cents, no sign; a non-number shows as empty. */
export function formatMoneyValue(amount: number): string {
  if (!Number.isFinite(amount)) return "";
  const cents = Math.round(Math.abs(amount) * 100);
  return formatMoneyInput(cents.toLocaleString("en-US", { useGrouping: false, maximumFractionDigits: 0 }));
}
