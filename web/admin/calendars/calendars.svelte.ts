// The calendars screen: the list with its filters, the dialog that creates or edits a calendar with its
// holidays, and activation after a confirmation.

import { isTimeZone } from "../../requests";
import {
  type FilterValues,
  IdempotencyKeeper,
  PagedList,
  RecordActivation,
  type RequestFunction,
  toasts,
} from "../../kit/logic";
import { CALENDARS_RESOURCE, createCalendar, listAllHolidays, replaceHolidays, updateCalendar } from "./api";
import {
  type Calendar,
  type CalendarDraft,
  EXTRA_PERIOD,
  type Holiday,
  MAX_PERIODS,
  activationBody,
  calendarDraft,
  calendarDraftErrors,
  calendarSaveFeedback,
  holidayDrafts,
  holidayFieldsOnRows,
  normalizeCalendar,
  savePlan,
  setWeekday,
} from "./model";

const FIELDS_MESSAGE = "Confira os campos destacados.";
const ACTIVE_VALUES = ["true", "false"];

/** The filters as the server takes them: a trimmed text and a known choice, empty keys left out. */
export function calendarQuery(filters: FilterValues): Record<string, string> {
  const query: Record<string, string> = {};
  const q = filters["q"]?.trim() ?? "";
  if (q !== "") query["q"] = q;
  const active = filters["active"];
  if (active !== undefined && ACTIVE_VALUES.includes(active)) query["active"] = active;
  return query;
}

export type HolidaysStatus = "idle" | "loading" | "failed" | "ready";

export class CalendarsScreen {
  readonly list: PagedList<Calendar, FilterValues>;
  readonly activation: RecordActivation<Calendar>;

  dialogOpen = $state(false);
  /** The calendar the dialog edits; null for a new one. */
  editing = $state.raw<Calendar | null>(null);
  draft = $state<CalendarDraft>(calendarDraft(null));
  errors = $state.raw<Record<string, string>>({});
  message = $state<string | null>(null);
  saving = $state(false);
  holidaysStatus = $state<HolidaysStatus>("idle");

  /** The holidays the calendar has on the server, as last read or saved; null while unknown. */
  #savedHolidays: Holiday[] | null = null;
  /** The dialog was opened for a new calendar (it goes on editing it once created). */
  #startedNew = false;
  #holidaysLoad: AbortController | null = null;
  readonly #createKeeper = new IdempotencyKeeper();
  readonly #updateKeeper = new IdempotencyKeeper();
  readonly #holidaysKeeper = new IdempotencyKeeper();
  readonly #request: RequestFunction | undefined;
  readonly #isZone: (zone: string) => boolean;

  constructor(request?: RequestFunction, isZone: (zone: string) => boolean = isTimeZone) {
    this.#request = request;
    this.#isZone = isZone;
    this.list = new PagedList<Calendar, FilterValues>({
      resource: CALENDARS_RESOURCE,
      normalize: normalizeCalendar,
      failureText: "Não foi possível carregar os calendários.",
      query: calendarQuery,
      silentForbidden: true,
      ...(request === undefined ? {} : { request }),
    });
    const flip = (calendar: Calendar) =>
      updateCalendar(calendar.id, activationBody(calendar, !calendar.active), undefined, this.#request);
    this.activation = new RecordActivation<Calendar>(
      this.list,
      { inactivate: flip, reactivate: flip },
      {
        inactivated: "Calendário desativado",
        inactivateFailed: "Não foi possível desativar o calendário.",
        reactivated: "Calendário ativado",
        reactivateFailed: "Não foi possível ativar o calendário.",
        confirmReactivation: true,
        refusalInDialog: (error) => calendarSaveFeedback(error).message,
      },
    );
  }

  /** Opens the dialog; for an edit, resolves once its holidays are read (or failed to be). */
  showDialog(calendar: Calendar | null): Promise<void> {
    this.editing = calendar;
    this.#startedNew = calendar === null;
    this.draft = calendarDraft(calendar);
    this.errors = {};
    this.message = null;
    this.dialogOpen = true;
    this.#holidaysLoad?.abort();
    if (calendar === null) {
      this.#savedHolidays = [];
      this.holidaysStatus = "ready";
      return Promise.resolve();
    }
    return this.loadHolidays();
  }

  closeDialog(): void {
    if (!this.saving) {
      this.#holidaysLoad?.abort();
      this.dialogOpen = false;
    }
  }

  /** Reads the edited calendar's holidays into the draft; "Tentar de novo" calls it again. */
  async loadHolidays(): Promise<void> {
    const calendar = this.editing;
    if (calendar === null) {
      return;
    }
    this.#holidaysLoad?.abort();
    const controller = new AbortController();
    this.#holidaysLoad = controller;
    this.#savedHolidays = null;
    this.holidaysStatus = "loading";
    try {
      const holidays = await listAllHolidays(calendar.id, controller.signal, this.#request);
      if (controller.signal.aborted) return;
      this.#savedHolidays = holidays;
      this.draft.holidays = holidayDrafts(holidays);
      this.holidaysStatus = "ready";
    } catch {
      if (controller.signal.aborted) return;
      this.holidaysStatus = "failed";
    }
  }

  setWeekday(weekday: number, on: boolean): void {
    this.draft.workdays = setWeekday(this.draft.workdays, weekday, on);
    this.errors = {};
  }

  addPeriod(dayIndex: number): void {
    const day = this.draft.workdays[dayIndex];
    if (day !== undefined && day.periods.length < MAX_PERIODS) {
      day.periods.push({ ...EXTRA_PERIOD });
    }
  }

  removePeriod(dayIndex: number, periodIndex: number): void {
    this.draft.workdays[dayIndex]?.periods.splice(periodIndex, 1);
    this.errors = {};
  }

  addHoliday(): void {
    this.draft.holidays.push({ id: "", date: "", name: "", recurring: false });
  }

  removeHoliday(index: number): void {
    this.draft.holidays.splice(index, 1);
    this.errors = {};
  }

  /**
   * Saves the calendar, then its whole holiday list in one call. Once the calendar exists the dialog edits it,
   * so that trying again after a refused holiday list updates it instead of creating a second one.
   */
  async submit(): Promise<void> {
    if (this.saving) {
      return;
    }
    const errors = calendarDraftErrors(this.draft, this.#isZone);
    this.errors = errors;
    if (Object.keys(errors).length > 0) {
      this.message = FIELDS_MESSAGE;
      return;
    }
    this.message = null;
    this.saving = true;
    const editing = this.editing;
    const plan = savePlan(this.draft, editing !== null, this.#savedHolidays);
    try {
      let calendar: Calendar;
      try {
        calendar =
          editing === null
            ? await createCalendar(plan.calendar, this.#createKeeper, this.#request)
            : await updateCalendar(editing.id, plan.calendar, this.#updateKeeper, this.#request);
      } catch (error) {
        const feedback = calendarSaveFeedback(error);
        this.errors = feedback.fields;
        this.message = feedback.message;
        return;
      }
      this.editing = calendar;
      if (plan.holidays !== null) {
        try {
          this.#savedHolidays = await replaceHolidays(
            calendar.id,
            plan.holidays.body,
            this.#holidaysKeeper,
            this.#request,
          );
        } catch (error) {
          const feedback = calendarSaveFeedback(error);
          this.errors = holidayFieldsOnRows(feedback.fields, plan.holidays.rows);
          this.message = feedback.message;
          // The calendar itself is saved: its card shows it while the dialog stays open for the holidays.
          void this.list.reload();
          return;
        }
      }
      this.dialogOpen = false;
      if (this.#startedNew) {
        toasts.show("Calendário criado");
        await this.list.showCreated(calendar, { q: calendar.name });
      } else {
        toasts.show("Calendário atualizado");
        this.list.replace(calendar);
        void this.list.reload();
      }
    } finally {
      this.saving = false;
    }
  }
}
