import { describe, expect, it, vi } from "vitest";
import { type ClipboardEnv, copyText } from "./clipboard";

/** Just enough of a document for the selection route, recording what happens to the text area. */
function fakeDocument(copy: (selected: string) => boolean) {
  const attached: FakeArea[] = [];
  class FakeArea {
    value = "";
    readOnly = false;
    selected = false;
    style: Record<string, string> = {};
    setAttribute(): void {
      return undefined;
    }
    select(): void {
      this.selected = true;
    }
    remove(): void {
      attached.splice(attached.indexOf(this), 1);
    }
  }
  let last: FakeArea | undefined;
  const doc = {
    body: {
      appendChild: (area: FakeArea) => {
        attached.push(area);
        return area;
      },
    },
    createElement: () => {
      last = new FakeArea();
      return last;
    },
    execCommand: vi.fn((command: string) => {
      if (command !== "copy" || last === undefined || !last.selected || !attached.includes(last)) {
        return false;
      }
      return copy(last.value);
    }),
  };
  return { document: doc as unknown as Document, attached, execCommand: doc.execCommand, area: () => last };
}

describe("copyText", () => {
  it.each(["", "   ", "\n\t "])("gives false for %j without touching the clipboard", async (text) => {
    const writeText = vi.fn(() => Promise.resolve());
    const fake = fakeDocument(() => true);
    expect(await copyText(text, { clipboard: { writeText }, document: fake.document })).toBe(false);
    expect(writeText).not.toHaveBeenCalled();
    expect(fake.execCommand).not.toHaveBeenCalled();
  });

  it("writes the trimmed text to the system clipboard", async () => {
    const writeText = vi.fn<(text: string) => Promise<void>>(() => Promise.resolve());
    const fake = fakeDocument(() => true);
    expect(await copyText("  chave-123 \n", { clipboard: { writeText }, document: fake.document })).toBe(
      true,
    );
    expect(writeText).toHaveBeenCalledExactlyOnceWith("chave-123");
    expect(fake.execCommand).not.toHaveBeenCalled();
  });

  it.each([
    { label: "refuses", clipboard: { writeText: () => Promise.reject(new Error("NotAllowedError")) } },
    { label: "is missing", clipboard: undefined },
    { label: "has no writeText", clipboard: {} },
  ])("copies through a selected read-only text area when the clipboard $label", async ({ clipboard }) => {
    const copied: string[] = [];
    const fake = fakeDocument((selected) => {
      copied.push(selected);
      return true;
    });
    const env: ClipboardEnv = { clipboard, document: fake.document };
    expect(await copyText(" segredo ", env)).toBe(true);
    expect(copied).toEqual(["segredo"]);
    expect(fake.area()?.readOnly).toBe(true);
    expect(fake.attached).toEqual([]);
  });

  it.each([
    { label: "the copy command fails", copy: () => false },
    {
      label: "the copy command throws",
      copy: () => {
        throw new Error("blocked");
      },
    },
  ])("gives false and removes the text area when $label", async ({ copy }) => {
    const fake = fakeDocument(copy);
    expect(await copyText("texto", { clipboard: undefined, document: fake.document })).toBe(false);
    expect(fake.attached).toEqual([]);
  });

  it("gives false when neither route exists", async () => {
    expect(await copyText("texto", { clipboard: undefined, document: undefined })).toBe(false);
  });
});
