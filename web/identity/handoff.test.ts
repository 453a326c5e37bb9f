import { describe, expect, it } from "vitest";
import {
  SIGNATURE_PENDING_KEY,
  SIGNATURE_PROOF_KEY,
  SSO_RETURN_KEY,
  type SmallStorage,
  handOverSignatureToken,
  holdChallenge,
  storeSsoReturnTo,
  takeChallenge,
  takeSsoReturnTo,
} from "./handoff";

class MapStorage implements SmallStorage {
  readonly items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, value);
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
}

const refusing: SmallStorage = {
  getItem: () => {
    throw new DOMException("denied", "SecurityError");
  },
  setItem: () => {
    throw new DOMException("denied", "SecurityError");
  },
  removeItem: () => {
    throw new DOMException("denied", "SecurityError");
  },
};

describe("single sign-on return address", () => {
  it.each([
    ["/tarefas?aba=1", "/tarefas?aba=1"],
    ["//evil.example", undefined],
    ["https://evil.example", undefined],
    [undefined, undefined],
  ])("%j is kept as %j and read once", (returnTo, kept) => {
    const storage = new MapStorage();
    storage.setItem(SSO_RETURN_KEY, "/antigo");
    storeSsoReturnTo(returnTo, () => storage);
    expect(storage.getItem(SSO_RETURN_KEY)).toBe(kept ?? null);
    expect(takeSsoReturnTo(() => storage)).toBe(kept);
    expect(storage.items.size).toBe(0);
  });

  it("a stored value that leaves the page is not returned", () => {
    const storage = new MapStorage();
    storage.setItem(SSO_RETURN_KEY, "//evil.example");
    expect(takeSsoReturnTo(() => storage)).toBeUndefined();
  });

  it("refusing storage costs only the address", () => {
    expect(() => {
      storeSsoReturnTo("/x", () => refusing);
    }).not.toThrow();
    expect(takeSsoReturnTo(() => refusing)).toBeUndefined();
  });
});

describe("pending challenge", () => {
  it("is read once", () => {
    holdChallenge({ mfaToken: "M1", setupRequired: true });
    expect(takeChallenge()).toEqual({ mfaToken: "M1", setupRequired: true });
    expect(takeChallenge()).toBeNull();
  });
});

describe("handOverSignatureToken", () => {
  function run(hasOpener: boolean, pending: boolean) {
    const storage = new MapStorage();
    if (pending) {
      storage.setItem(SIGNATURE_PENDING_KEY, "{}");
    }
    let closed = false;
    const handed = handOverSignatureToken(" T1 ", {
      hasOpener,
      storage,
      close: () => {
        closed = true;
      },
    });
    return { handed, closed, proof: storage.getItem(SIGNATURE_PROOF_KEY) };
  }

  it.each([
    ["an opened window with a pending signature", true, true, { handed: true, closed: true, proof: "T1" }],
    ["a window without opener", false, true, { handed: false, closed: false, proof: null }],
    [
      "an opened window without pending signature",
      true,
      false,
      { handed: false, closed: false, proof: null },
    ],
  ])("%s", (_case, hasOpener, pending, expected) => {
    expect(run(hasOpener, pending)).toEqual(expected);
  });
});
