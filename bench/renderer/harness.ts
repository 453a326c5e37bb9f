// The page that bench/renderer/renderer.mjs drives: a 200-field form (196 ordinary fields, a table of 100
// rows by 6 columns and the 3 fields its totals fill) drawn by FormRenderer, and the baseline of as many
// bare number inputs. Each measurement runs in the page and answers its times in milliseconds.
import { flushSync, mount, unmount } from "svelte";
import "./bench.css";
import { cellControlId, normalizeFormDefinition } from "../../web/forms";
import { FormRenderer } from "../../web/forms/components";
import BareInputs from "./BareInputs.svelte";

const TABLE_ID = "itens";
const ROWS = 100;
const ORDINARY_FIELDS = 196;
const EDITED_COLUMN = "quantidade";
const ORDINARY_TYPES = [
  "text",
  "number",
  "money",
  "date",
  "select",
  "time",
] as const;

const options = [
  { value: "a", label: "Opção A" },
  { value: "b", label: "Opção B" },
  { value: "c", label: "Opção C" },
];

function rawForm(): unknown {
  const groups = Array.from({ length: 4 }, (_, index) => ({
    id: `g${String(index + 1)}`,
    label: `Seção ${String(index + 1)}`,
    order: index + 1,
  }));
  const fields: unknown[] = [];
  for (let index = 0; index < ORDINARY_FIELDS; index += 1) {
    const type = ORDINARY_TYPES[index % ORDINARY_TYPES.length] ?? "text";
    fields.push({
      id: `campo_${String(index + 1)}`,
      type,
      label: `Campo ${String(index + 1)}`,
      order: index + 1,
      groupId: groups[index % groups.length]?.id,
      props: type === "select" ? { options } : {},
      validations: index % 7 === 0 ? { required: true } : {},
    });
  }
  fields.push({
    id: TABLE_ID,
    type: "table",
    label: "Itens",
    order: ORDINARY_FIELDS + 1,
    props: {
      columns: [
        { id: "descricao", type: "text", label: "Descrição" },
        { id: EDITED_COLUMN, type: "number", label: "Quantidade" },
        { id: "preco", type: "money", label: "Preço" },
        { id: "desconto", type: "money", label: "Desconto" },
        { id: "entrega", type: "date", label: "Entrega" },
        {
          id: "categoria",
          type: "select",
          label: "Categoria",
          props: { options },
        },
      ],
      totals: [
        {
          columnId: EDITED_COLUMN,
          operation: "sum",
          targetFieldId: "total_quantidade",
        },
        { columnId: "preco", operation: "sum", targetFieldId: "total_preco" },
        {
          columnId: "desconto",
          operation: "max",
          targetFieldId: "maior_desconto",
        },
      ],
    },
  });
  fields.push(
    {
      id: "total_quantidade",
      type: "number",
      label: "Total de itens",
      order: ORDINARY_FIELDS + 2,
    },
    {
      id: "total_preco",
      type: "money",
      label: "Total",
      order: ORDINARY_FIELDS + 3,
    },
    {
      id: "maior_desconto",
      type: "money",
      label: "Maior desconto",
      order: ORDINARY_FIELDS + 4,
    },
  );
  return { fields, groups };
}

const schema = normalizeFormDefinition(rawForm(), "bench");

function initialValues(): Record<string, unknown> {
  const rows = Array.from({ length: ROWS }, (_, index) => ({
    rowId: `r${String(index + 1)}`,
    descricao: `Item ${String(index + 1)}`,
    [EDITED_COLUMN]: (index % 9) + 1,
    preco: 10 + index,
    desconto: index % 5,
    entrega: "2026-03-10",
    categoria: "a",
  }));
  return { [TABLE_ID]: rows, campo_1: "Solicitação de compra" };
}

const target = (): HTMLElement => {
  const element = document.getElementById("app");
  if (element === null) throw new Error("no #app");
  return element;
};

const nextFrame = (): Promise<void> =>
  new Promise((resolve) => {
    requestAnimationFrame(() => {
      setTimeout(resolve, 0);
    });
  });

type Mounted = ReturnType<typeof mount>;

// Mount, let every effect run, lay the page out: what a screen waits for before the form can be used.
function timedMount(create: () => Mounted): { ms: number; mounted: Mounted } {
  const started = performance.now();
  const mounted = create();
  flushSync();
  document.body.getBoundingClientRect();
  return { ms: performance.now() - started, mounted };
}

const mountForm = (): Mounted =>
  mount(FormRenderer, {
    target: target(),
    props: { schema, values: initialValues(), enableAutofill: false },
  });

function controlCount(): number {
  return target().querySelectorAll("input, select, textarea").length;
}

const mountBare = (count: number): Mounted =>
  mount(BareInputs, { target: target(), props: { count, summed: ROWS } });

// The time from an input event to its total's new text laid out: the handler, the effects it sets off
// (flushed at once, as the microtask after the event would) and the layout. A total that has not changed by
// then is awaited frame by frame, and that wait counts.
async function timedEdit(
  input: HTMLInputElement,
  value: string,
  total: () => string,
): Promise<number> {
  const before = total();
  const started = performance.now();
  input.value = value;
  input.dispatchEvent(new Event("input", { bubbles: true }));
  flushSync();
  for (let frames = 0; total() === before; frames += 1) {
    if (frames > 60) throw new Error("the total did not change");
    await new Promise((resolve) => requestAnimationFrame(resolve));
  }
  document.body.getBoundingClientRect();
  return performance.now() - started;
}

function inputById(id: string): HTMLInputElement {
  const element = document.getElementById(id);
  if (!(element instanceof HTMLInputElement)) throw new Error(`no input ${id}`);
  return element;
}

async function mountTimes(
  runs: number,
): Promise<{ form: number[]; bare: number[]; controls: number }> {
  const form: number[] = [];
  const bare: number[] = [];
  let controls = 0;
  for (let run = 0; run < runs; run += 1) {
    const drawn = timedMount(mountForm);
    form.push(drawn.ms);
    controls = controlCount();
    await unmount(drawn.mounted);
    await nextFrame();
    const plain = timedMount(() => mountBare(controls));
    bare.push(plain.ms);
    await unmount(plain.mounted);
    await nextFrame();
  }
  return { form, bare, controls };
}

async function editTimes(
  edits: number,
): Promise<{ form: number[]; bare: number[]; totals: string }> {
  const form: number[] = [];
  const drawn = mountForm();
  flushSync();
  const controls = controlCount();
  await nextFrame();
  const quantityTotal = (): string => {
    const card = [...target().querySelectorAll("[data-table-total]")].find(
      (node) => node.textContent.includes("Total de itens"),
    );
    return card?.querySelector("p:last-child")?.textContent ?? "";
  };
  for (let edit = 0; edit < edits; edit += 1) {
    const row = (edit * 37) % ROWS;
    const input = inputById(
      cellControlId(TABLE_ID, `r${String(row + 1)}`, EDITED_COLUMN),
    );
    form.push(
      await timedEdit(input, String(Number(input.value) + 1), quantityTotal),
    );
    await nextFrame();
  }
  const totals = [...target().querySelectorAll("[data-table-total]")]
    .map((node) => node.textContent.trim())
    .join(" | ");
  await unmount(drawn);

  const bare: number[] = [];
  const plain = mountBare(controls);
  flushSync();
  await nextFrame();
  const bareTotal = (): string =>
    target().querySelector("[data-bare-total]")?.textContent ?? "";
  for (let edit = 0; edit < edits; edit += 1) {
    const input = inputById(`bare-${String((edit * 37) % ROWS)}`);
    bare.push(
      await timedEdit(input, String(Number(input.value) + 1), bareTotal),
    );
    await nextFrame();
  }
  await unmount(plain);
  return { form, bare, totals };
}

declare global {
  interface Window {
    rendererBench: {
      mountTimes: typeof mountTimes;
      editTimes: typeof editTimes;
      fields: number;
    };
  }
}

window.rendererBench = { mountTimes, editTimes, fields: schema.fields.length };
