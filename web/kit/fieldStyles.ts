// Class lists shared by the input components, so every control has the same frame, focus ring and error look.

export function controlClass(invalid: boolean): string[] {
  return [
    "block w-full min-w-0 rounded-lg border bg-surface px-3 text-sm text-ink shadow-xs",
    "placeholder:text-muted/70 transition-colors",
    "focus:outline-2 focus:outline-offset-0 focus:outline-primary/60 focus:border-primary",
    "disabled:cursor-not-allowed disabled:bg-bg disabled:text-muted",
    invalid
      ? "border-danger focus:outline-danger/50 focus:border-danger"
      : "border-line hover:border-muted/50",
  ];
}
