import { describe, expect, it } from "vitest";
import { type FilterValues, PagedList, toasts } from "./logic";
import { type ActivationTexts, RecordActivation } from "./activation.svelte";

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

async function setup(
  inactivate: (row: Row) => Promise<Row>,
  options: Partial<ActivationTexts> & { reactivate?: (row: Row) => Promise<Row> } = {},
) {
  const rows: Row[] = [
    { id: "a", name: "A", active: true },
    { id: "b", name: "B", active: false },
  ];
  // The first page answers; the reload after a change stays out, so the card shows what the change put there.
  let answered = 0;
  const request = (path: string): Promise<unknown> => {
    answered += 1;
    if (answered > 2) {
      return new Promise(() => undefined);
    }
    return Promise.resolve(path.endsWith("/paginator") ? { total: 2, pages: 1 } : rows);
  };
  const list = new PagedList<Row, FilterValues>({
    resource: "rows",
    normalize: (value) => value as Row,
    failureText: "x",
    request,
  });
  await list.showPage(1);
  const { reactivate, ...extra } = options;
  const activation = new RecordActivation(
    list,
    { inactivate, reactivate: reactivate ?? ((row) => Promise.resolve({ ...row, active: true })) },
    { ...texts, ...extra },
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

  describe("asking before both changes, with the refusal kept in the question", () => {
    const refusal = (error: unknown) => `recusado: ${error instanceof Error ? error.message : "?"}`;

    it.each([
      ["inactivation", 0, "ask" as const],
      ["reactivation", 1, "askReactivation" as const],
    ])(
      "a refused %s stays open with its reason; a second try that works closes it",
      async (_case, index, ask) => {
        let refuse = true;
        const change = (row: Row) =>
          refuse ? Promise.reject(new Error("padrão")) : Promise.resolve({ ...row, active: !row.active });
        const { list, activation, rows } = await setup(change, {
          reactivate: change,
          confirmReactivation: true,
          refusalInDialog: refusal,
        });
        const row = rows[index] as Row;
        toasts.dismiss();
        activation[ask](row);
        await activation.confirm();
        expect([
          activation.inactivating ?? activation.reactivating,
          activation.failure,
          toasts.current,
        ]).toEqual([row, "recusado: padrão", null]);
        expect(list.items[index]?.active).toBe(row.active);

        refuse = false;
        await activation.confirm();
        expect([activation.inactivating, activation.reactivating, activation.failure]).toEqual([
          null,
          null,
          null,
        ]);
        expect(list.items[index]?.active).toBe(!row.active);
        expect(toasts.current?.text).toBe(row.active ? "Inativado" : "Reativado");
      },
    );

    it("cancelling forgets the question and its refusal", async () => {
      const { activation, rows } = await setup(() => Promise.reject(new Error("x")), {
        confirmReactivation: true,
        refusalInDialog: refusal,
      });
      expect(activation.asksBeforeReactivating).toBe(true);
      activation.ask(rows[0] as Row);
      await activation.confirm();
      activation.cancel();
      expect([activation.inactivating, activation.reactivating, activation.failure]).toEqual([
        null,
        null,
        null,
      ]);
    });
  });
});
