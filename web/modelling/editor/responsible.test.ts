import { describe, expect, it, vi } from "vitest";
import { ApiError, type ApiRequestOptions } from "../../core";
import { normalizeFlowDefinition, readHumanTask } from "../model";
import { FlowStore } from "../store";
import {
  DIRECTORY_LOAD_FAILED,
  DirectoryLists,
  ResponsibleSection,
  assigneeLabel,
  directoryEntries,
  directoryListsFor,
  pickerOptions,
  ruleEdit,
  ruleText,
  type DirectoryType,
} from "./responsible.svelte";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const people = [
  { id: "usr-carla", name: "Carla Executora" },
  { id: "usr-ana", name: "Ana Gestora" },
];

function forbidden(): ApiError {
  return new ApiError({ status: 403, code: "forbidden", message: "Acesso negado.", rawPayload: null });
}

function directory(answers: Partial<Record<string, () => Promise<unknown>>> = {}) {
  const calls: { path: string; options: ApiRequestOptions }[] = [];
  const request = vi.fn((path: string, options: ApiRequestOptions) => {
    calls.push({ path, options });
    const answer = answers[path];
    return answer === undefined ? Promise.resolve(people) : answer();
  });
  return { lists: new DirectoryLists({ request }), calls, request };
}

function harness(
  config: Record<string, unknown>,
  answers: Partial<Record<string, () => Promise<unknown>>> = {},
) {
  const store = new FlowStore();
  store.load(
    normalizeFlowDefinition({
      revision: 1,
      elements: [{ id: "aprovar", type: "humanTask", name: "Aprovar", position: { x: 0, y: 0 }, config }],
      connections: [],
    }),
  );
  const { lists, calls } = directory(answers);
  const section = new ResponsibleSection(store, "aprovar", lists);
  const stored = () => store.elementById("aprovar")?.config ?? {};
  return { store, section, calls, stored };
}

describe("picker options", () => {
  it.each([
    ["an id in the list adds nothing", "usr-ana", people],
    ["no assignee adds nothing", "", people],
    [
      "an unknown id stays choosable, shown as itself",
      "usr-old",
      [...people, { id: "usr-old", name: "usr-old" }],
    ],
  ])("%s", (_case, assignee, expected) => {
    expect(pickerOptions(people, assignee)).toStrictEqual(expected);
  });

  it("drops entries without an id and repeated ids from a directory answer", () => {
    const answer = [{ id: "", name: "Sem id" }, ...people, { id: "usr-ana", name: "Ana de novo" }];
    expect(directoryEntries(answer)).toStrictEqual(people);
  });

  it.each([
    ["usr-carla", "Carla Executora"],
    ["usr-old", "usr-old"],
    ["", "—"],
  ])("a read-only panel names %j as %j", (assignee, expected) => {
    expect(assigneeLabel(people, assignee)).toBe(expected);
  });
});

describe("rule text", () => {
  it.each([
    [
      '{"var": "gestor"}',
      { assigneeType: "rule", assignee: '{"var":"gestor"}', assigneeRule: { var: "gestor" } },
      "",
    ],
    ["   ", { assigneeType: "rule", assignee: "", assigneeRule: undefined }, "Informe a condição JSONLogic."],
    ['{"var": ', null, "JSON inválido na condição."],
    ['"gestor"', null, 'A condição deve ser um objeto JSONLogic (ex.: {"==": [{"var": "x"}, "sim"]}).'],
  ])("typing %j writes %j and shows %j", (text, patch, error) => {
    expect(ruleEdit(text)).toStrictEqual({ patch, error });
  });

  it.each([
    [{ assigneeType: "rule", assigneeRule: { var: "a" } }, '{\n  "var": "a"\n}'],
    [{ assigneeType: "expression", assignee: '{"var":"b"}' }, '{\n  "var": "b"\n}'],
    [{ assigneeType: "rule", assignee: "{ quebrado" }, "{ quebrado"],
  ])("shows the stored rule of %j as %j", (config, expected) => {
    expect(ruleText(readHumanTask(config))).toBe(expected);
  });
});

describe("ResponsibleSection edits", () => {
  it("a new mode writes the type, empties the assignee and drops the rule, as one undo step", () => {
    const { store, section, stored } = harness({
      assigneeType: "rule",
      assignee: '{"var":"x"}',
      assigneeRule: { var: "x" },
      assignmentMode: "individual",
      extra: 1,
    });
    expect(section.setAssigneeType("team")).toBe(true);
    expect(stored()).toStrictEqual({
      assigneeType: "team",
      assignee: "",
      assignmentMode: "individual",
      extra: 1,
    });
    expect(store.undoDepth).toBe(1);
    store.undo();
    expect(stored()).toMatchObject({ assigneeType: "rule", assigneeRule: { var: "x" } });
  });

  it.each([
    ["the current mode", "user"],
    ["a value outside the modes", "expression"],
  ])("choosing %s writes nothing", (_case, value) => {
    const { store, section } = harness({ assigneeType: "user", assignee: "usr-ana" });
    expect(section.setAssigneeType(value)).toBe(false);
    expect(store.undoDepth).toBe(0);
  });

  it("picking a user writes the type with the id; choosing none empties it", () => {
    const { section, stored } = harness({});
    section.pick("usr-carla");
    expect(stored()).toStrictEqual({ assigneeType: "user", assignee: "usr-carla" });
    section.pick("");
    expect(stored()).toStrictEqual({ assigneeType: "user", assignee: "" });
  });

  it("a typed id is stored trimmed while the field keeps what was typed, until undo", () => {
    const { store, section, stored } = harness({ assigneeType: "role", assignee: "" });
    section.typeId("  role-fin ");
    expect(stored()).toMatchObject({ assignee: "role-fin" });
    expect(section.idText).toBe("  role-fin ");
    store.undo();
    expect(section.idText).toBe("");
  });

  it("an invalid rule keeps the stored one and shows the message; undo resets text and message", () => {
    const { store, section, stored } = harness({ assigneeType: "rule" });
    section.typeRule('{"var": "gestor"}');
    section.typeRule('{"var": ');
    expect(stored()).toStrictEqual({
      assigneeType: "rule",
      assignee: '{"var":"gestor"}',
      assigneeRule: { var: "gestor" },
    });
    expect(section.ruleText).toBe('{"var": ');
    expect(section.ruleError).toBe("JSON inválido na condição.");
    expect(store.undoDepth).toBe(1);
    store.undo();
    expect(section.ruleText).toBe("");
    expect(section.ruleError).toBe("");
  });

  it("the distribution is written only when it changes", () => {
    const { store, section, stored } = harness({});
    expect(section.setAssignmentMode("shared")).toBe(false);
    expect(section.setAssignmentMode("individual")).toBe(true);
    expect(stored()).toStrictEqual({ assignmentMode: "individual" });
    expect(store.undoDepth).toBe(1);
  });
});

describe("directory lists", () => {
  it("fetches each type once, with an empty search and without leaving the screen on a refusal", async () => {
    const { lists, calls } = directory();
    await Promise.all([lists.ensure("user"), lists.ensure("user")]);
    await lists.ensure("user");
    await lists.ensure("team");
    expect(calls.map((call) => call.path)).toStrictEqual(["/users/options", "/teams/options"]);
    expect(calls[0]?.options).toMatchObject({ query: { q: "" }, silentForbidden: true });
    expect(lists.list("user")).toStrictEqual({ status: "ready", options: people, error: "" });
  });

  it("keeps a list across sections of the same page", async () => {
    const { section, calls } = harness({ assigneeType: "user" });
    await section.ensureList();
    const again = new ResponsibleSection(
      { elementById: () => undefined, updateElementConfig: () => false },
      "outra",
      section.directory,
    );
    await again.ensureList();
    expect(calls).toHaveLength(1);
  });

  it("gives each editor page its own lists and the same lists on every call", () => {
    const page = {};
    expect(directoryListsFor(page)).toBe(directoryListsFor(page));
    expect(directoryListsFor({})).not.toBe(directoryListsFor(page));
  });

  it.each<[string, () => Promise<unknown>, DirectoryType, string, string]>([
    ["a refusal marks the list forbidden", () => Promise.reject(forbidden()), "team", "forbidden", ""],
    [
      "a server failure shows its message",
      () =>
        Promise.reject(
          new ApiError({ status: 500, code: "x", message: "Falha no diretório.", rawPayload: null }),
        ),
      "role",
      "error",
      "Falha no diretório.",
    ],
    [
      "any other failure shows the default",
      () => Promise.reject(new TypeError("rede")),
      "user",
      "error",
      DIRECTORY_LOAD_FAILED,
    ],
  ])("%s", async (_case, answer, type, status, error) => {
    const resource = { user: "/users/options", team: "/teams/options", role: "/roles/options" }[type];
    const { lists } = directory({ [resource]: answer });
    await lists.ensure(type);
    expect(lists.list(type)).toStrictEqual({ status, options: [], error });
  });

  it("fetches a failed list again only on retry, and not a forbidden one", async () => {
    let fail = true;
    const { lists, calls } = directory({
      "/users/options": () => (fail ? Promise.reject(new TypeError("rede")) : Promise.resolve(people)),
      "/roles/options": () => Promise.reject(forbidden()),
    });
    await lists.ensure("user");
    await lists.ensure("user");
    fail = false;
    await lists.retry("user");
    await lists.ensure("role");
    await lists.retry("role");
    expect(calls.map((call) => call.path)).toStrictEqual([
      "/users/options",
      "/users/options",
      "/roles/options",
    ]);
    expect(lists.list("user").options).toStrictEqual(people);
  });

  it("a new mode starts the fetch of its list", async () => {
    const { section, calls } = harness({ assigneeType: "rule" });
    section.setAssigneeType("role");
    expect(section.list?.status).toBe("loading");
    await settle();
    expect(calls.map((call) => call.path)).toStrictEqual(["/roles/options"]);
    expect(section.list?.status).toBe("ready");
  });
});
