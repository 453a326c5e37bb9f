import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../core";
import type { FieldState, StepFieldRules } from "../../forms";
import {
  FORM_FIELDS_FAILED,
  STEP_RULES_FAILED,
  StepRulesStore,
  type StepRulesDeps,
} from "./stepRules.svelte";

const hidden: FieldState = { visible: false, editable: false, required: false, availableToRules: true };
const required: FieldState = { visible: true, editable: true, required: true, availableToRules: true };

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

function deferred<T>(): Deferred<T> {
  let resolve: (value: T) => void = () => undefined;
  let reject: (error: unknown) => void = () => undefined;
  const promise = new Promise<T>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function rules(stepId: string, fields: Record<string, FieldState>): StepFieldRules {
  return { stepId, fields };
}

function harness() {
  const loads: Deferred<StepFieldRules>[] = [];
  const saves: { fields: Record<string, FieldState>; answer: Deferred<StepFieldRules> }[] = [];
  const deps: StepRulesDeps = {
    loadForm: vi.fn(() => Promise.resolve({ fields: [] })),
    loadStep: vi.fn(() => {
      const answer = deferred<StepFieldRules>();
      loads.push(answer);
      return answer.promise;
    }),
    saveStep: vi.fn((_version: string, _step: string, fields: Record<string, FieldState>) => {
      const answer = deferred<StepFieldRules>();
      saves.push({ fields, answer });
      return answer.promise;
    }),
  };
  const store = new StepRulesStore(deps);
  store.reset("v1");
  return { store, deps, loads, saves };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("StepRulesStore loading", () => {
  it("loads a step once unless forced", async () => {
    const { store, deps, loads } = harness();
    const first = store.loadStep("t1");
    void store.loadStep("t1");
    expect(store.step("t1").loading).toBe(true);
    loads[0]?.resolve(rules("t1", { f: hidden }));
    await first;
    await store.loadStep("t1");
    expect(deps.loadStep).toHaveBeenCalledTimes(1);
    expect(store.step("t1")).toMatchObject({
      states: { f: hidden },
      loaded: true,
      loading: false,
      dirty: false,
    });
    void store.loadStep("t1", true);
    expect(deps.loadStep).toHaveBeenCalledTimes(2);
  });

  it("keeps local edits made while the step loaded, unless the load was forced", async () => {
    const { store, loads } = harness();
    const plain = store.loadStep("t1");
    store.updateLocal("t1", { f: required });
    loads[0]?.resolve(rules("t1", { f: hidden }));
    await plain;
    expect(store.step("t1")).toMatchObject({ states: { f: required }, dirty: true });

    const forced = store.loadStep("t1", true);
    store.updateLocal("t1", { f: required });
    loads[1]?.resolve(rules("t1", { f: hidden }));
    await forced;
    expect(store.step("t1")).toMatchObject({ states: { f: hidden }, dirty: false });
  });

  it.each([
    [
      "a server error",
      new ApiError({ status: 500, code: "x", message: "Falhou no servidor", rawPayload: null }),
      "Falhou no servidor",
    ],
    ["a network failure", new TypeError("Failed to fetch"), STEP_RULES_FAILED],
  ])("shows %s", async (_case, error, message) => {
    const { store, loads } = harness();
    const load = store.loadStep("t1");
    loads[0]?.reject(error);
    await load;
    expect(store.step("t1")).toMatchObject({ error: message, loading: false, loaded: false });
  });

  it("drops every answer that arrives after a reset", async () => {
    const { store, loads, saves } = harness();
    const load = store.loadStep("t1");
    store.updateLocal("t2", { f: required });
    const save = store.saveStep("t2");
    store.reset("v2");
    loads[0]?.resolve(rules("t1", { f: hidden }));
    saves[0]?.answer.resolve(rules("t2", {}));
    await Promise.all([load, save]);
    expect([store.versionId, store.steps, store.hasDirty]).toEqual(["v2", {}, false]);
  });

  it("reads the form's fields and reports a failure", async () => {
    const { store, deps } = harness();
    vi.mocked(deps.loadForm).mockRejectedValueOnce(new Error("boom"));
    await store.loadForm();
    expect([store.formError, store.formLoading]).toEqual([FORM_FIELDS_FAILED, false]);
    const field = { id: "f", type: "text", label: "F", order: 1, props: {}, validations: {} } as const;
    vi.mocked(deps.loadForm).mockResolvedValueOnce({ fields: [field] });
    await store.loadForm();
    expect([store.formError, store.formFields]).toEqual(["", [field]]);
  });
});

describe("StepRulesStore saving", () => {
  it("sends a copy, shares a save in flight and adopts the server's states", async () => {
    const { store, deps, saves } = harness();
    const states = { f: { ...required } };
    store.updateLocal("t1", states);
    states.f.required = false;
    const first = store.saveStep("t1");
    expect(store.saveStep("t1")).toBe(first);
    expect(deps.saveStep).toHaveBeenCalledTimes(1);
    expect(saves[0]?.fields).toEqual({ f: required });
    expect(store.step("t1").saving).toBe(true);
    saves[0]?.answer.resolve(rules("t1", { f: hidden }));
    await first;
    expect(store.step("t1")).toMatchObject({ states: { f: hidden }, dirty: false, saving: false });
  });

  it("stays dirty when the step changed during the save", async () => {
    const { store, saves } = harness();
    store.updateLocal("t1", { f: required });
    const save = store.saveStep("t1");
    store.updateLocal("t1", { f: hidden });
    saves[0]?.answer.resolve(rules("t1", { f: required }));
    await save;
    expect(store.step("t1")).toMatchObject({ states: { f: hidden }, dirty: true, saving: false });
    expect(store.hasDirty).toBe(true);
  });

  it("saves every dirty step until it stays clean", async () => {
    const { store, saves } = harness();
    store.updateLocal("t1", { f: required });
    store.updateLocal("t2", { f: hidden });
    const all = store.saveAllDirty();
    await settle();
    store.updateLocal("t1", { f: hidden });
    saves[0]?.answer.resolve(rules("t1", { f: required }));
    await settle();
    expect(saves.map((save) => save.fields)).toEqual([{ f: required }, { f: hidden }]);
    saves[1]?.answer.resolve(rules("t1", { f: hidden }));
    await settle();
    saves[2]?.answer.resolve(rules("t2", { f: hidden }));
    await all;
    expect(saves).toHaveLength(3);
    expect(store.hasDirty).toBe(false);
  });

  it("passes a failed save on and keeps the step dirty", async () => {
    const { store, saves } = harness();
    store.updateLocal("t1", { f: required });
    const save = store.saveStep("t1");
    saves[0]?.answer.reject(new Error("offline"));
    await expect(save).rejects.toThrow("offline");
    expect(store.step("t1")).toMatchObject({ dirty: true, saving: false });
    expect(store.saveStep("t1")).not.toBe(save);
  });
});
