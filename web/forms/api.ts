// The form calls of a version. Every answer passes through its normaliser before a screen sees it.

import { ApiError, apiRequest } from "../core";
import {
  newVersionBody,
  normalizeAppVersion,
  normalizeAppVersionList,
  normalizeAutofillConfig,
  normalizeAutofillResult,
  normalizeFieldStates,
  normalizeFormDefinition,
  normalizeFormValidationResult,
  normalizeStepFieldRules,
  serializeForm,
  type AppVersion,
  type AutofillConfig,
  type AutofillResult,
  type AutofillRule,
  type FieldState,
  type FormDefinition,
  type FormValidationResult,
  type NewVersionInput,
  type StepFieldRules,
} from "./model";

export interface LoadOptions {
  /** For screens that only display: a 403 stays on the page. */
  silentForbidden?: boolean;
}

function formPath(versionId: string): string {
  return `/app-versions/${encodeURIComponent(versionId)}/form`;
}

function stepRulesPath(versionId: string, stepId: string): string {
  return `${formPath(versionId)}/step-rules/${encodeURIComponent(stepId)}`;
}

function loadOptions(options: LoadOptions): { silentForbidden?: boolean } {
  return options.silentForbidden === true ? { silentForbidden: true } : {};
}

export async function loadForm(versionId: string, options: LoadOptions = {}): Promise<FormDefinition> {
  return normalizeFormDefinition(await apiRequest(formPath(versionId), loadOptions(options)), versionId);
}

/** Sends the revision the form was loaded with; a 409 means someone else saved first. */
export async function saveForm(definition: FormDefinition): Promise<FormDefinition> {
  const answer = await apiRequest(formPath(definition.versionId), {
    method: "PUT",
    body: serializeForm(definition),
  });
  return normalizeFormDefinition(answer, definition.versionId);
}

export async function validateFormOnServer(
  versionId: string,
  data: Record<string, unknown>,
): Promise<FormValidationResult> {
  const answer = await apiRequest(`${formPath(versionId)}/validate`, { method: "POST", body: { data } });
  return normalizeFormValidationResult(answer);
}

export async function loadStepRules(
  versionId: string,
  stepId: string,
  options: LoadOptions = {},
): Promise<StepFieldRules> {
  return normalizeStepFieldRules(await apiRequest(stepRulesPath(versionId, stepId), loadOptions(options)));
}

export async function saveStepRules(
  versionId: string,
  stepId: string,
  fields: Record<string, FieldState>,
): Promise<StepFieldRules> {
  const answer = await apiRequest(stepRulesPath(versionId, stepId), {
    method: "PUT",
    body: { fields: normalizeFieldStates(fields) },
  });
  return normalizeStepFieldRules(answer);
}

export async function loadAutofill(versionId: string, options: LoadOptions = {}): Promise<AutofillConfig> {
  return normalizeAutofillConfig(await apiRequest(`${formPath(versionId)}/autofill`, loadOptions(options)));
}

/** Fails with `ApiError`; `autofillSaveFailure` turns that into what the editor shows. */
export async function saveAutofill(
  versionId: string,
  rules: readonly AutofillRule[],
): Promise<AutofillConfig> {
  const answer = await apiRequest(`${formPath(versionId)}/autofill`, { method: "PUT", body: { rules } });
  return normalizeAutofillConfig(answer);
}

export const AUTOFILL_SAVE_FAILED = "Não foi possível salvar as regras.";

export interface AutofillSaveFailure {
  message: string;
  /** The field ids of a fill cycle, in order, so the editor can mark them; empty for other failures. */
  cyclePath: string[];
}

export function autofillSaveFailure(error: unknown): AutofillSaveFailure {
  if (!(error instanceof ApiError)) {
    return { message: AUTOFILL_SAVE_FAILED, cyclePath: [] };
  }
  const message = error.message === "" ? AUTOFILL_SAVE_FAILED : error.message;
  if (error.code !== "autofill_cycle") {
    return { message, cyclePath: [] };
  }
  const cyclePath = (error.path ?? []).filter((fieldId) => fieldId !== "");
  return {
    message: cyclePath.length > 0 ? `${message} (${cyclePath.join(" → ")})` : message,
    cyclePath,
  };
}

export interface AutofillRunInput {
  stepId?: string;
  changedFieldId?: string;
  data: Record<string, unknown>;
}

export async function runAutofill(
  versionId: string,
  input: AutofillRunInput,
  signal?: AbortSignal,
  options: LoadOptions = {},
): Promise<AutofillResult> {
  const answer = await apiRequest(`${formPath(versionId)}/autofill`, {
    ...loadOptions(options),
    method: "POST",
    body: { stepId: input.stepId ?? "", changedFieldId: input.changedFieldId ?? "", data: input.data },
    ...(signal === undefined ? {} : { signal }),
  });
  return normalizeAutofillResult(answer);
}

export async function loadVersion(versionId: string, options: LoadOptions = {}): Promise<AppVersion> {
  return normalizeAppVersion(
    await apiRequest(`/app-versions/${encodeURIComponent(versionId)}`, loadOptions(options)),
  );
}

export async function listVersions(
  appId: string,
  page = 1,
  options: LoadOptions = {},
): Promise<AppVersion[]> {
  const answer = await apiRequest(`/applications/${encodeURIComponent(appId)}/versions`, {
    ...loadOptions(options),
    query: { page },
  });
  return normalizeAppVersionList(answer);
}

export async function createVersion(appId: string, input: NewVersionInput): Promise<AppVersion> {
  const answer = await apiRequest(`/applications/${encodeURIComponent(appId)}/versions`, {
    method: "POST",
    body: newVersionBody(input),
  });
  return normalizeAppVersion(answer);
}
