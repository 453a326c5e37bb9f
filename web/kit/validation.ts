// Name rules shared by every screen that names a record.

// What is left of a letter's accents once it is decomposed.
const COMBINING_MARK = /\p{M}/gu;
const LETTER_OR_DIGIT = /[A-Za-z0-9]/;

function isControlCharacter(character: string): boolean {
  const code = character.codePointAt(0) ?? 0;
  return code <= 0x1f || code === 0x7f;
}

/** The message for the first rule the trimmed name breaks, or null when it is acceptable. */
export function validateName(name: string, max: number): string | null {
  const trimmed = name.trim();
  if (trimmed === "") {
    return "Informe o nome.";
  }
  // Code points, so that a character outside the Basic Multilingual Plane counts once.
  // eslint-disable-next-line @typescript-eslint/no-misused-spread -- code points are the unit the rule counts
  const characters = [...trimmed];
  if (characters.some(isControlCharacter)) {
    return "O nome não pode conter caracteres de controle.";
  }
  if (characters.length > max) {
    return `O nome deve ter no máximo ${String(max)} caracteres.`;
  }
  if (!LETTER_OR_DIGIT.test(trimmed.normalize("NFD").replace(COMBINING_MARK, ""))) {
    return "O nome deve conter letras ou números.";
  }
  return null;
}
