import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { evaluateCondition, evaluateRule, lookupPath, tryEvaluateRule } from "./rules";

function nested(operator: string, depth: number, leaf: unknown): unknown {
  let rule = leaf;
  for (let level = 0; level < depth; level += 1) rule = { [operator]: [rule] };
  return rule;
}

function nestedList(depth: number, leaf: unknown): unknown {
  let value = leaf;
  for (let level = 0; level < depth; level += 1) value = [value];
  return value;
}

describe("evaluateRule on any input", () => {
  const operators = fc.constantFrom(
    "var",
    "missing",
    "missing_some",
    "if",
    "?:",
    "==",
    "!=",
    "===",
    "!==",
    "!",
    "!!",
    "and",
    "or",
    ">",
    ">=",
    "<",
    "<=",
    "+",
    "-",
    "*",
    "/",
    "%",
    "min",
    "max",
    "cat",
    "substr",
    "in",
    "matches",
    "map",
    "filter",
    "reduce",
    "all",
    "some",
    "none",
    "merge",
    "nope",
  );
  const { rule } = fc.letrec((tie) => ({
    rule: fc.oneof(
      { depthSize: "small" },
      fc.jsonValue({ maxDepth: 2 }),
      fc.tuple(operators, fc.array(tie("rule"), { maxLength: 4 })).map(([name, args]) => ({ [name]: args })),
      fc.tuple(operators, tie("rule")).map(([name, arg]) => ({ [name]: arg })),
    ),
  }));

  it("never throws, whatever the rule and the data", () => {
    fc.assert(
      fc.property(rule, fc.jsonValue(), (anyRule, data) => {
        expect(() => evaluateRule(anyRule, data)).not.toThrow();
        expect(typeof evaluateCondition(anyRule, data)).toBe("boolean");
      }),
      { numRuns: 500 },
    );
  });

  it("gives up on rules far deeper than the stack allows instead of overflowing", () => {
    expect(tryEvaluateRule(nested("!", 100_000, 0), {})).toEqual({ ok: false });
    expect(evaluateRule(nestedList(100_000, 1), {})).toBeNull();
    expect(evaluateRule({ cat: [{ var: "deep" }] }, { deep: nestedList(100_000, "x") })).toBeNull();
  });

  it("compares and searches data of any depth", () => {
    const deep = nestedList(100_000, "x");
    expect(evaluateRule({ "==": [{ var: "deep" }, "x"] }, { deep })).toBe(true);
    expect(evaluateRule({ in: ["x", { var: "deep" }] }, { deep })).toBe(true);
  });

  it("reads, passes on and compares deep data without recursion", () => {
    const deep = nestedList(100_000, "x") as unknown[];
    const data = { deep };
    for (const rule of [
      { "==": [{ var: "deep" }, "x"] },
      { "===": [{ var: "deep" }, { var: "deep" }] },
      { in: [{ var: "deep" }, [{ var: "deep" }]] },
      { "==": [{ merge: [{ var: "deep" }] }, "x"] },
      { "==": [{ map: [{ var: "deep" }, { var: "" }] }, "x"] },
      { "==": [{ filter: [{ var: "deep" }, true] }, "x"] },
      { "===": [{ reduce: [[1, 2], { var: "accumulator" }, { var: "deep" }] }, { var: "deep" }] },
    ]) {
      expect(evaluateRule(rule, data)).toBe(true);
    }
    expect(evaluateRule({ var: "deep" }, data)).toBe(deep);
    expect((evaluateRule({ merge: [{ var: "deep" }] }, data) as unknown[])[0]).toBe(deep[0]);
  });

  it("leaves a shallow branch usable when the deep one is never taken", () => {
    expect(evaluateRule({ if: [true, "ok", nested("!", 100_000, 0)] }, {})).toBe("ok");
  });
});

describe("lookupPath", () => {
  const data = { itens: [{ valor: 10 }, { valor: null }], vazio: {}, texto: "abc" };

  it.each([
    ["itens.0.valor", 10],
    ["itens.1.valor", null],
    ["itens.2.valor", "fb"],
    ["itens.1.valor.x", "fb"],
    ["itens.length", "fb"],
    ["texto.0", "fb"],
    ["vazio.constructor", "fb"],
    ["vazio.__proto__", "fb"],
    ["vazio.hasOwnProperty", "fb"],
  ])("reads %s as %j", (path, expected) => {
    expect(lookupPath(data, path, "fb")).toStrictEqual(expected);
  });

  it.each([null, undefined, ""])("returns the whole data for the path %j", (path) => {
    expect(lookupPath(data, path, "fb")).toBe(data);
  });
});

describe("literals", () => {
  it("returns an object of several keys as it is, without evaluating inside", () => {
    const literal = { a: { var: "x" }, b: 2 };
    expect(evaluateRule(literal, { x: 1 })).toBe(literal);
  });

  it("does not treat inherited names as operators", () => {
    const parsed: unknown = JSON.parse('{"__proto__": [1]}');
    expect(evaluateRule(parsed, {})).toBe(false);
    expect(evaluateRule({ hasOwnProperty: ["x"] }, {})).toBe(false);
  });
});
