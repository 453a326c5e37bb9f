// Class lists shared by the input components, so every control has the same frame, focus ring and error look.

export interface ControlLook {
  /** A value shown for reading only: a flat, dashed frame on the page's background, muted text. */
  readOnly?: boolean;
}

export function controlClass(invalid: boolean, { readOnly = false }: ControlLook = {}): string[] {
  return [
    "block w-full min-w-0 rounded-lg border px-3 text-sm placeholder:text-muted/70 transition-colors",
    readOnly ? "cursor-default border-dashed bg-bg text-muted" : "bg-surface text-ink shadow-xs",
    "focus:outline-2 focus:outline-offset-0 focus:outline-primary/60 focus:border-primary",
    "disabled:cursor-not-allowed disabled:bg-bg disabled:text-muted",
    invalid
      ? "border-danger focus:outline-danger/50 focus:border-danger"
      : readOnly
        ? "border-line"
        : "border-line hover:border-muted/50",
  ];
}
