// Format checks of text fields and the date and time shapes.

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const TIME = /^(?:[01]\d|2[0-3]):[0-5]\d(?::[0-5]\d)?$/;

export function isValidEmail(text: string): boolean {
  return EMAIL.test(text);
}

export function isValidUrl(text: string): boolean {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  return (url.protocol === "http:" || url.protocol === "https:") && url.hostname !== "";
}

function checkDigit(digits: number[], weights: readonly number[]): number {
  let sum = 0;
  weights.forEach((weight, index) => {
    sum += weight * (digits[index] ?? 0);
  });
  const rest = sum % 11;
  return rest >= 2 ? 11 - rest : 0;
}

function taxDigits(text: string, length: number): number[] | null {
  const digits = text.replace(/\D/g, "");
  if (digits.length !== length || /^(\d)\1*$/.test(digits)) return null;
  return Array.from(digits, Number);
}

const CPF_WEIGHTS_1 = [10, 9, 8, 7, 6, 5, 4, 3, 2] as const;
const CPF_WEIGHTS_2 = [11, 10, 9, 8, 7, 6, 5, 4, 3, 2] as const;
const CNPJ_WEIGHTS_1 = [5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2] as const;
const CNPJ_WEIGHTS_2 = [6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2] as const;

export function isValidCpf(text: string): boolean {
  const digits = taxDigits(text, 11);
  return (
    digits !== null &&
    checkDigit(digits, CPF_WEIGHTS_1) === digits[9] &&
    checkDigit(digits, CPF_WEIGHTS_2) === digits[10]
  );
}

export function isValidCnpj(text: string): boolean {
  const digits = taxDigits(text, 14);
  return (
    digits !== null &&
    checkDigit(digits, CNPJ_WEIGHTS_1) === digits[12] &&
    checkDigit(digits, CNPJ_WEIGHTS_2) === digits[13]
  );
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** `YYYY-MM-DD` naming a day of the Gregorian calendar. */
export function isValidDate(text: string): boolean {
  const match = DATE.exec(text);
  if (match === null) return false;
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

/** `HH:MM` or `HH:MM:SS` on a 24-hour clock. */
export function isValidTime(text: string): boolean {
  return TIME.test(text);
}

/** A text format check by name; a name without a check passes. */
export function checkFormat(format: string, text: string): boolean {
  switch (format) {
    case "email":
      return isValidEmail(text);
    case "url":
      return isValidUrl(text);
    case "cpf":
      return isValidCpf(text);
    case "cnpj":
      return isValidCnpj(text);
    case "date":
      return isValidDate(text);
    case "time":
      return isValidTime(text);
    default:
      return true;
  }
}
