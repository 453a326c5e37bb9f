// The renderer's state: the touched set, fill runs and their error banner, and the change steps that every
// control goes through. The component hands in its current inputs and a writer for the data.

import { ApiError } from "../../core";
import { runAutofill } from "../api";
import { normalizeTableProps, type FormDefinition, type FormField, type FormValues } from "../model";
import { type FillCall, FillRunner } from "./fill";
import {
  AUTOFILL_FAILED,
  type AutofillRulesInput,
  type StepStates,
  canAddRow,
  canAutofill,
  canRemoveRow,
  changedData,
  initialFillKey,
  mergeAutofillPatch,
  newRowId,
  ownValue,
  seedValues,
  tableRows,
  withEntry,
} from "./logic";

export interface AutofillFailure {
  readonly message: string;
  readonly retryable: boolean;
}

export interface AutofillBanner extends AutofillFailure {
  /** The field whose change started the failed run; "" for the initial fill. */
  readonly changedFieldId: string;
}

/** The component's inputs as the state reads them, always the current ones. */
export interface RendererInputs {
  readonly schema: FormDefinition;
  readonly values: FormValues;
  readonly stepRules: StepStates | undefined;
  readonly readonly: boolean;
  readonly versionId: string;
  readonly stepId: string;
  readonly autofillRules: AutofillRulesInput | undefined;
  readonly enableAutofill: boolean;
  readonly onautofillerror: ((failure: AutofillFailure) => void) | undefined;
  readonly onchange: ((fieldId: string, value: unknown) => void) | undefined;
}

/** Who made a change: the person's changes mark the field as touched and start a fill run. */
export type ChangeOrigin = "person" | "system";

const serverFill: FillCall = (request, signal) =>
  runAutofill(
    request.versionId,
    { stepId: request.stepId, changedFieldId: request.changedFieldId, data: request.data },
    signal,
    { silentForbidden: true },
  );

function failureOf(error: unknown): AutofillFailure {
  if (error instanceof ApiError) {
    return {
      message: error.message === "" ? AUTOFILL_FAILED : error.message,
      retryable: error.retryable ?? true,
    };
  }
  return { message: AUTOFILL_FAILED, retryable: true };
}

export class FormRendererState {
  banner = $state.raw<AutofillBanner | null>(null);
  /**
   * Fields the person changed since the renderer was made, and those the server reported as holding a
   * value typed by hand; never cleared.
   */
  // eslint-disable-next-line svelte/prefer-svelte-reactivity -- decides merges; nothing draws from it
  readonly touched = new Set<string>();

  readonly #inputs: () => RendererInputs;
  readonly #write: (values: FormValues) => void;
  readonly #runner: FillRunner;
  #initialKey: string | null = null;

  constructor(
    inputs: () => RendererInputs,
    write: (values: FormValues) => void,
    fill: FillCall = serverFill,
  ) {
    this.#inputs = inputs;
    this.#write = write;
    this.#runner = new FillRunner(fill);
  }

  /** Whenever the definition changes: tables become lists and absent fields get their defaults. */
  seed(schema: FormDefinition = this.#inputs().schema): void {
    const seeded = seedValues(schema, this.#inputs().values);
    if (seeded !== null) this.#write(seeded);
  }

  /**
   * A new value for a field. The person's changes are remembered as touched and start a fill run; system
   * changes (a file list that loaded) only set the value.
   */
  change(fieldId: string, value: unknown, origin: ChangeOrigin = "person"): void {
    const inputs = this.#inputs();
    if (origin === "person") this.touched.add(fieldId);
    const data = changedData(inputs.schema, inputs.values, fieldId, value, inputs.stepRules);
    this.#write(data);
    inputs.onchange?.(fieldId, value);
    if (origin === "person") void this.runAutofill(fieldId, data);
  }

  /** A cell of one row changed: a change of the whole table. */
  changeCell(
    table: FormField,
    rowIndex: number,
    columnId: string,
    value: unknown,
    origin: ChangeOrigin = "person",
  ): void {
    const rows = tableRows(ownValue(this.#inputs().values, table.id));
    const row = rows[rowIndex];
    if (row === undefined) return;
    const next = rows.map((candidate, index) =>
      index === rowIndex ? withEntry(row, columnId, value) : candidate,
    );
    this.change(table.id, next, origin);
  }

  addRow(table: FormField): void {
    const rows = tableRows(ownValue(this.#inputs().values, table.id));
    if (!canAddRow(rows.length, normalizeTableProps(table.props))) return;
    this.change(table.id, [...rows, { rowId: newRowId(rows) }]);
  }

  removeRow(table: FormField, rowIndex: number): void {
    const rows = tableRows(ownValue(this.#inputs().values, table.id));
    if (!canRemoveRow(rows.length, normalizeTableProps(table.props))) return;
    this.change(
      table.id,
      rows.filter((_, index) => index !== rowIndex),
    );
  }

  /** Runs the server's fill rules for a change and merges the answer into the data as it is by then. */
  async runAutofill(changedFieldId: string, data: FormValues): Promise<void> {
    const inputs = this.#inputs();
    if (!canAutofill(inputs)) return;
    this.banner = null;
    const outcome = await this.#runner.run({
      versionId: inputs.versionId,
      stepId: inputs.stepId,
      changedFieldId,
      data,
    });
    if (outcome.kind === "stale") return;
    const current = this.#inputs();
    if (outcome.kind === "failed") {
      const failure = failureOf(outcome.error);
      this.banner = { ...failure, changedFieldId };
      current.onautofillerror?.(failure);
      return;
    }
    if (Object.keys(outcome.result.patch).length === 0) return;
    const merged = mergeAutofillPatch({
      data: current.values,
      result: outcome.result,
      stepRules: current.stepRules,
      touched: this.touched,
      rules: current.autofillRules,
    });
    for (const fieldId of merged.kept) this.touched.add(fieldId);
    if (merged.data !== null) this.#write(merged.data);
  }

  /** The banner's "Tentar novamente": the failed run again on the current data. */
  retryAutofill(): void {
    const banner = this.banner;
    if (banner === null) return;
    void this.runAutofill(banner.changedFieldId, this.#inputs().values);
  }

  /** Once per change of version, step, switch or read-only state: the initial fill, on a copy of the data. */
  syncInitialFill(): void {
    const inputs = this.#inputs();
    if (!canAutofill(inputs)) {
      this.#initialKey = null;
      return;
    }
    const key = initialFillKey(inputs);
    if (key === this.#initialKey) return;
    this.#initialKey = key;
    void this.runAutofill("", { ...inputs.values });
  }

  /** Leaving the form cancels the run in flight. */
  dispose(): void {
    this.#runner.cancel();
  }
}
