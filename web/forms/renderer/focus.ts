// Leading the person from the error summary to the control: found by its id, else by its field's wrapper.

const CONTROLS =
  "input:not([disabled]), select:not([disabled]), textarea:not([disabled]), button:not([disabled])";

export function focusRuntimeControl(targetId: string, fieldId: string, root: Document = document): void {
  const element =
    root.getElementById(targetId) ??
    root.querySelector<HTMLElement>(`[data-runtime-field-id="${CSS.escape(fieldId)}"]`);
  if (element === null) return;
  element.scrollIntoView({ behavior: "smooth", block: "center" });
  const control = element.matches(CONTROLS) ? element : element.querySelector<HTMLElement>(CONTROLS);
  (control ?? element).focus({ preventScroll: true });
}
