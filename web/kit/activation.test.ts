import { describe, expect, it } from "vitest";
import { type FilterValues, PagedList, toasts } from "./logic";
import { RecordActivation } from "./activation.svelte";

interface Row {
  readonly id: string;
  readonly name: string;
  readonly active: boolean;
}

const texts = {
  inactivated: "Inativado",
  inactivateFailed: "Falhou ao inativar.",
  reactivated: "Reativado",
  reactivateFailed: "Falhou ao reativar.",
};

async function setup(inactivate: (row: Row) => Promise<Row>) {
  const rows: Row[] = [{ id: "a", name: "A", active: true }];
  // The first page answers; the reload after a change stays out, so the card shows what the change put there.
  let answered = 0;
  const request = (path: string): Promise<unknown> => {
    answered += 1;
    if (answered > 2) {
      return new Promise(() => undefined);
    }
    return Promise.resolve(path.endsWith("/paginator") ? { total: 1, pages: 1 } : rows);
  };
  const list = new PagedList<Row, FilterValues>({
    resource: "rows",
    normalize: (value) => value as Row,
    failureText: "x",
    request,
  });
  await list.showPage(1);
  const activation = new RecordActivation(
    list,
    { inactivate, reactivate: (row) => Promise.resolve({ ...row, active: true }) },
    texts,
  );
  return { list, activation, rows };
}

describe("RecordActivation", () => {
  it.each([
    ["the saved record", (row: Row) => Promise.resolve({ ...row, name: "A2", active: false }), "A2"],
    ["an answer without the record", () => Promise.resolve({ id: "", name: "", active: true }), "A"],
  ])("after confirming, the card shows %s as inactive", async (_case, inactivate, name) => {
    const { list, activation, rows } = await setup(inactivate);
    activation.ask(rows[0] as Row);
    const confirmed = activation.confirm();
    expect(activation.acting).toBe(true);
    await confirmed;
    expect(list.items[0]).toMatchObject({ name, active: false });
    expect([activation.inactivating, activation.acting, toasts.current?.text]).toEqual([
      null,
      false,
      "Inativado",
    ]);
  });

  it("says so when the inactivation fails and clears the question", async () => {
    const { list, activation, rows } = await setup(() => Promise.reject(new Error("rede")));
    activation.ask(rows[0] as Row);
    await activation.confirm();
    expect(list.items[0]?.active).toBe(true);
    expect([activation.inactivating, toasts.current?.text, toasts.current?.tone]).toEqual([
      null,
      "Falhou ao inativar.",
      "danger",
    ]);
  });
});
