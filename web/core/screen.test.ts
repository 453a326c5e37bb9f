import { describe, expect, it } from "vitest";
import type { RouteDefinition, ScreenComponent, ScreenModule } from "./routing";
import { ScreenSlot } from "./screen.svelte";

/** A route whose module arrives when the test says so. */
function deferredRoute(name: string) {
  const component = (() => undefined) as unknown as ScreenComponent;
  let settle: { resolve: (module: ScreenModule) => void; reject: (error: unknown) => void } | undefined;
  let loads = 0;
  const definition: RouteDefinition = {
    path: `/${name}`,
    name,
    title: name,
    load: () => {
      loads += 1;
      return new Promise<ScreenModule>((resolve, reject) => {
        settle = { resolve, reject };
      });
    },
  };
  return {
    definition,
    component,
    get loads() {
      return loads;
    },
    arrive: async (preload?: ScreenModule["preload"]) => {
      settle?.resolve(preload === undefined ? { default: component } : { default: component, preload });
      await Promise.resolve();
    },
    fail: async () => {
      settle?.reject(new Error("chunk missing"));
      await Promise.resolve();
    },
  };
}

describe("ScreenSlot", () => {
  it("shows the placeholder from the start of the load until the module arrives", async () => {
    const tasks = deferredRoute("tarefas");
    const slot = new ScreenSlot();

    slot.show(tasks.definition);
    expect(slot.loading).toBe(true);
    expect(slot.component).toBeNull();

    await tasks.arrive();
    expect(slot.loading).toBe(false);
    expect(slot.component).toBe(tasks.component);
  });

  it("keeps the screen for the same route name", async () => {
    const task = deferredRoute("tarefa-detalhe");
    const slot = new ScreenSlot();
    slot.show(task.definition);
    await task.arrive();

    slot.show({ ...task.definition, path: "/tarefas/:id" });

    expect(task.loads).toBe(1);
    expect(slot.component).toBe(task.component);
  });

  it("forgets the old screen at once for another route name", async () => {
    const tasks = deferredRoute("tarefas");
    const reports = deferredRoute("relatorios");
    const slot = new ScreenSlot();
    slot.show(tasks.definition);
    await tasks.arrive();

    slot.show(reports.definition);

    expect(slot.component).toBeNull();
    expect(slot.name).toBe("relatorios");
  });

  it("drops a module that arrives after the route changed again", async () => {
    const tasks = deferredRoute("tarefas");
    const reports = deferredRoute("relatorios");
    const slot = new ScreenSlot();

    slot.show(tasks.definition);
    slot.show(reports.definition);
    await tasks.arrive();

    expect(slot.component).toBeNull();
    expect(slot.loading).toBe(true);

    await reports.arrive();
    expect(slot.component).toBe(reports.component);
  });

  it("reports a module that failed and loads it again on retry", async () => {
    const tasks = deferredRoute("tarefas");
    const slot = new ScreenSlot();
    slot.show(tasks.definition);
    await tasks.fail();

    expect(slot.failed).toBe(true);
    expect(slot.loading).toBe(false);

    slot.retry(tasks.definition);
    expect(slot.failed).toBe(false);
    await tasks.arrive();

    expect(tasks.loads).toBe(2);
    expect(slot.component).toBe(tasks.component);
  });

  it("lets a screen start its reads with the address before it renders, and not when the route moved on", async () => {
    const editor = deferredRoute("aplicativo-fluxo");
    const other = deferredRoute("inicio");
    const slot = new ScreenSlot();
    const calls: unknown[] = [];
    const address = { params: { id: "app", versao: "v2" }, query: { elementId: "e1" } };
    const preload = (params: Record<string, string>, query: Record<string, string>): void => {
      calls.push([params, query, slot.component]);
    };

    slot.show(editor.definition, address);
    await editor.arrive(preload);
    expect(calls).toEqual([[address.params, address.query, null]]);

    slot.show(other.definition);
    slot.show(editor.definition, address);
    slot.show(other.definition);
    await editor.arrive(preload);
    expect(calls).toHaveLength(1);
  });
});
