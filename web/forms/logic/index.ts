// The forms' logic without any screen: rules, numbers, formats and validation.
export { MAX_RULE_DEPTH, isEmptyValue, isTruthy, looseEquals } from "./values";
export { evaluateCondition, evaluateRule, lookupPath, tryEvaluateRule } from "./rules";
export type { RuleOutcome } from "./rules";
export { formatMoneyInput, formatMoneyValue, parseMoneyInput, parseNumeric } from "./numbers";
export { patternCompiles, patternMatches } from "./patterns";
export {
  checkFormat,
  isValidCnpj,
  isValidCpf,
  isValidDate,
  isValidEmail,
  isValidTime,
  isValidUrl,
} from "./formats";
export {
  MAX_REGEX_LENGTH,
  cellKey,
  checkFieldValue,
  checkRegexText,
  computeFormTotals,
  computeTableTotals,
  errorsFromServer,
  formatMessageNumber,
  indexErrors,
  parseConditionText,
  validateField,
  validateForm,
  validateTable,
} from "./validation";
export type {
  CellPosition,
  FieldValidationOptions,
  IndexedErrors,
  ParsedCondition,
  ValidatedField,
} from "./validation";
