import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { IdempotencyKeeper, type RandomSource, canonicalText, newIdempotencyKey } from "./idempotency";

describe("canonicalText", () => {
  it.each([
    { a: { b: 1, a: 2 }, b: { a: 2, b: 1 } },
    { a: { outer: { z: [1, { y: 1, x: 2 }], a: null } }, b: { outer: { a: null, z: [1, { x: 2, y: 1 }] } } },
    { a: [{ b: 1, a: 1 }], b: [{ a: 1, b: 1 }] },
  ])("gives objects that differ only in member order the same text", ({ a, b }) => {
    expect(canonicalText(a)).toBe(canonicalText(b));
  });

  it.each([
    { value: { b: 1, a: [3, 1, 2] }, expected: '{"a":[3,1,2],"b":1}' },
    { value: { b: { d: 1, c: 2 }, a: true }, expected: '{"a":true,"b":{"c":2,"d":1}}' },
    { value: "texto", expected: '"texto"' },
    { value: null, expected: "null" },
    { value: { keep: 1, drop: undefined }, expected: '{"keep":1}' },
    { value: [undefined, () => 1], expected: "[null,null]" },
    { value: new Date("2026-03-05T12:00:00.000Z"), expected: '"2026-03-05T12:00:00.000Z"' },
    { value: { n: Number.NaN }, expected: '{"n":null}' },
  ])("writes $value as $expected", ({ value, expected }) => {
    expect(canonicalText(value)).toBe(expected);
  });

  it("keeps a member named __proto__, so a body that adds one gets another fingerprint", () => {
    const body: unknown = JSON.parse('{"name":"x","__proto__":{"admin":true}}');
    expect(canonicalText(body)).toBe('{"__proto__":{"admin":true},"name":"x"}');
  });

  it("keeps list order", () => {
    expect(canonicalText([2, 1])).not.toBe(canonicalText([1, 2]));
  });

  it.each([
    { label: "undefined", value: undefined },
    { label: "a function", value: () => 1 },
    { label: "a symbol", value: Symbol("s") },
    { label: "a BigInt", value: 10n },
  ])('gives "undefined" for $label', ({ value }) => {
    expect(canonicalText(value)).toBe("undefined");
  });

  it('gives "undefined" for a cycle', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic["self"] = cyclic;
    expect(canonicalText(cyclic)).toBe("undefined");
  });

  it("reads back as the same JSON value", () => {
    fc.assert(
      fc.property(fc.jsonValue(), (value) => {
        expect(JSON.parse(canonicalText(value))).toEqual(JSON.parse(JSON.stringify(value)));
      }),
    );
  });
});

describe("newIdempotencyKey", () => {
  const bytes = (fill: (index: number) => number): RandomSource => ({
    crypto: {
      getRandomValues: <T extends Uint8Array>(array: T): T => {
        array.forEach((_, index) => {
          array[index] = fill(index);
        });
        return array;
      },
    },
    random: () => 0.5,
  });

  it("uses the random UUID when the web view has one", () => {
    const key = newIdempotencyKey({
      crypto: { randomUUID: () => "0b0c7d6e-2b1a-4a8e-9f6e-1c2d3e4f5a6b" },
      random: Math.random,
    });
    expect(key).toBe("0b0c7d6e-2b1a-4a8e-9f6e-1c2d3e4f5a6b");
  });

  it("gives the page's own UUID in the usual form", () => {
    expect(newIdempotencyKey()).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
  });

  it.each([
    { label: "longer than 128 characters", uuid: "a".repeat(129) },
    { label: "empty", uuid: "" },
  ])("falls back to random bytes when the UUID is $label", ({ uuid }) => {
    const source = bytes((index) => index);
    const key = newIdempotencyKey({
      crypto: { randomUUID: () => uuid, ...source.crypto },
      random: source.random,
    });
    expect(key).toBe("000102030405060708090a0b0c0d0e0f");
  });

  it("writes 16 cryptographic random bytes as 32 lower-case hexadecimal digits", () => {
    expect(newIdempotencyKey(bytes((index) => 255 - index * 16))).toBe("ffefdfcfbfaf9f8f7f6f5f4f3f2f1f0f");
  });

  it("uses the ordinary random generator without a cryptographic source", () => {
    const values = [0, 0.999, 0.5, 0.25];
    let call = 0;
    const key = newIdempotencyKey({ random: () => values[call++ % values.length] ?? 0 });
    expect(key).toBe("00ff804000ff804000ff804000ff8040");
  });

  it("gives distinct keys", () => {
    const keys = new Set(Array.from({ length: 50 }, () => newIdempotencyKey({ random: Math.random })));
    expect(keys.size).toBe(50);
  });
});

function counterKeys(): () => string {
  let next = 0;
  return () => `key-${String(++next)}`;
}

describe("IdempotencyKeeper", () => {
  it("starts attempt 1 with a new key", () => {
    const keeper = new IdempotencyKeeper(counterKeys());
    expect(keeper.current).toBeNull();
    expect(keeper.begin(canonicalText({ a: 1 }))).toEqual({
      attempt: 1,
      key: "key-1",
      fingerprint: '{"a":1}',
    });
  });

  it("sends the same key again for a retry with an unchanged body", () => {
    const keeper = new IdempotencyKeeper(counterKeys());
    const first = keeper.begin(canonicalText({ a: 1, b: 2 }));
    // The same body, rebuilt with its members in another order.
    const again = keeper.begin(canonicalText({ b: 2, a: 1 }));
    expect(again.key).toBe(first.key);
    expect(again.attempt).toBe(1);
  });

  it("makes a new key, and counts the attempt on, when the body was edited", () => {
    const keeper = new IdempotencyKeeper(counterKeys());
    keeper.begin(canonicalText({ a: 1 }));
    const edited = keeper.begin(canonicalText({ a: 2 }));
    expect(edited).toEqual({ attempt: 2, key: "key-2", fingerprint: '{"a":2}' });
  });

  it("keeps the current key when begin gets no fingerprint", () => {
    const keeper = new IdempotencyKeeper(counterKeys());
    const first = keeper.begin("x");
    expect(keeper.begin()).toEqual(first);
  });

  it("retry keeps the key and raises the attempt", () => {
    const keeper = new IdempotencyKeeper(counterKeys());
    keeper.begin("x");
    expect(keeper.retry()).toEqual({ attempt: 2, key: "key-1", fingerprint: "x" });
    expect(keeper.retry()).toEqual({ attempt: 3, key: "key-1", fingerprint: "x" });
  });

  it("retry without an attempt begins one", () => {
    const keeper = new IdempotencyKeeper(counterKeys());
    expect(keeper.retry()).toEqual({ attempt: 1, key: "key-1" });
  });

  it("gives the next write a new key after a success, even with the same body", () => {
    const keeper = new IdempotencyKeeper(counterKeys());
    const first = keeper.begin("x");
    keeper.finish();
    expect(keeper.current).toBeNull();
    const next = keeper.begin("x");
    expect(next.key).not.toBe(first.key);
    expect(next.attempt).toBe(1);
  });
});
