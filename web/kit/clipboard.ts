// Copying to the clipboard, with the old selection-and-copy route for web views without the clipboard API or
// where it refuses (no permission, page not focused).

export interface ClipboardEnv {
  readonly clipboard?: { readonly writeText?: (text: string) => Promise<void> } | undefined;
  readonly document?: Document | undefined;
}

function browserEnv(): ClipboardEnv {
  return {
    clipboard: typeof navigator === "undefined" ? undefined : navigator.clipboard,
    document: typeof document === "undefined" ? undefined : document,
  };
}

function copyWithSelection(text: string, doc: Document | undefined): boolean {
  if (doc?.body == null) {
    return false;
  }
  const area = doc.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  area.setAttribute("aria-hidden", "true");
  area.style.position = "fixed";
  area.style.top = "0";
  area.style.left = "0";
  area.style.opacity = "0";
  area.style.pointerEvents = "none";
  doc.body.appendChild(area);
  try {
    area.select();
    // The deprecated command is the only route left when the clipboard API is missing or refuses.
    // eslint-disable-next-line @typescript-eslint/no-deprecated -- fallback for web views without the clipboard API
    return doc.execCommand("copy");
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

/** The trimmed text to the clipboard; false when there is nothing to copy or every route fails. */
export async function copyText(text: string, env: ClipboardEnv = browserEnv()): Promise<boolean> {
  const value = text.trim();
  if (value === "") {
    return false;
  }
  const writeText = env.clipboard?.writeText;
  if (typeof writeText === "function") {
    try {
      await writeText.call(env.clipboard, value);
      return true;
    } catch {
      // Refused: try the selection route below.
    }
  }
  return copyWithSelection(value, env.document);
}
