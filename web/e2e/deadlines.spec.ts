import type { APIRequestContext } from "@playwright/test";
import { expect, expectAccessible, people, signIn, test, shot, tokenOf } from "./support/fixtures.ts";

const draftFlow = "/aplicativos/app-compras/versoes/ver-compras-2/fluxo";

test("a modeller gives a task a business-time deadline on a calendar, and it survives a save", async ({
  page,
}) => {
  await signIn(page, people.modeller, draftFlow);
  await page.locator('[data-element="tarefa_gestor"]').click();
  const panel = page.getByRole("region", { name: "Propriedades" });
  const section = panel.getByRole("region", { name: "Prazo" });
  await expect(
    section.getByText("deadline_missing_config — A tarefa não define prazo.", { exact: false }),
  ).toBeVisible();

  await section.getByLabel("Definir prazo para esta tarefa").check();
  await expect(section.getByLabel("Tipo de prazo")).toHaveValue("fixed_duration");

  // A dynamic deadline without its field is flagged beside the section at once.
  await section.getByLabel("Tipo de prazo").selectOption({ label: "Dinâmico" });
  await expect(
    section.getByText(
      "deadline_field_missing — O campo dinâmico do prazo não existe no formulário da versão. (bloqueante)",
    ),
  ).toBeVisible();
  await expect(section.getByText("Usa o último prazo conhecido.")).toBeVisible();
  await shot(page, "deadline-section-dynamic");
  await expectAccessible(page);

  // A fixed date is typed on the organisation's wall clock; an hour its clock skipped stores nothing.
  await section.getByLabel("Tipo de prazo").selectOption({ label: "Data fixa" });
  const due = section.getByLabel("Data e hora do vencimento");
  await due.fill("2018-11-04T00:30");
  await expect(
    section.getByText("Informe uma data e hora que exista no fuso horário America/Sao_Paulo."),
  ).toBeVisible();
  await expect(
    section.getByText("deadline_invalid_config — Informe dueAt ou duration para um prazo fixo. (bloqueante)"),
  ).toBeVisible();
  await due.fill("2027-03-10T14:00");
  await expect(section.getByText("deadline_invalid_config", { exact: false })).toHaveCount(0);
  await shot(page, "deadline-section-date");

  await section.getByLabel("Tipo de prazo").selectOption({ label: "Duração fixa" });
  await section.getByLabel("Duração").fill("1,5");
  await section.getByLabel("Unidade").selectOption({ label: "Horas" });
  await section.getByLabel("Considerar apenas horas úteis").check();
  await section.getByLabel("Agenda de trabalho").selectOption({ label: "Comercial" });
  await expect(section.getByRole("status").filter({ hasText: "Configuração do prazo" })).toHaveCount(0);
  await shot(page, "deadline-section-duration");

  await page.getByRole("button", { name: "Salvar", exact: true }).click();
  await expect(page.getByText("Alterações não salvas")).toHaveCount(0);
  await page.reload();
  await page.locator('[data-element="tarefa_gestor"]').click();
  const reloaded = page.getByRole("region", { name: "Propriedades" }).getByRole("region", { name: "Prazo" });
  await expect(reloaded.getByLabel("Duração")).toHaveValue("1,5");
  await expect(reloaded.getByLabel("Unidade")).toHaveValue("hour");
  await expect(reloaded.getByLabel("Considerar apenas horas úteis")).toBeChecked();
  await expect(reloaded.getByLabel("Agenda de trabalho")).toHaveValue("cal-demo-comercial");
});

async function api<T>(
  request: APIRequestContext,
  token: string,
  method: "get" | "post" | "put",
  path: string,
  data?: object,
): Promise<T> {
  const answer = await request[method](`/api${path}`, {
    headers: { authorization: `Bearer ${token}`, "Idempotency-Key": `${path}-${String(Math.random())}` },
    ...(data === undefined ? {} : { data }),
  });
  expect(answer.ok(), `${method} ${path}: ${await answer.text()}`).toBe(true);
  return ((await answer.json()) as { data: T }).data;
}

interface TaskAnswer {
  task: {
    id: string;
    dueAt: string | null;
    version: number;
    deadlineHistory: { previousDueAt: string | null; newDueAt: string | null; justification: string }[];
  };
}

/** Diego opens a ticket; its first task, as Elisa (who details tickets) reads it once the server made it. */
async function openTicket(request: APIRequestContext, title: string): Promise<TaskAnswer> {
  const requester = await tokenOf(request, people.requester);
  const opened = await api<{ id: string; number: string }>(request, requester, "post", "/requests", {
    appId: "app-chamados",
    data: { titulo: title, detalhes: "Aberto pelo teste de prazos." },
  });
  const elisa = await tokenOf(request, people.appMonitor);
  let taskId = "";
  await expect
    .poll(
      async () => {
        const tasks = await api<{ id: string; request: { number: string } | null }[]>(
          request,
          elisa,
          "get",
          "/tasks",
        );
        taskId = tasks.find((task) => task.request?.number === opened.number)?.id ?? "";
        return taskId;
      },
      { message: `the first task of ${opened.number}`, timeout: 20_000 },
    )
    .not.toBe("");
  return api<TaskAnswer>(request, elisa, "get", `/tasks/${taskId}`);
}

/** The calendar date of an instant in the organisation's zone. */
function localDate(instant: string): string {
  return new Intl.DateTimeFormat("en-CA", {
    timeZone: "America/Sao_Paulo",
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
  }).format(new Date(instant));
}

interface Holiday {
  date: string;
  name: string;
  recurring: boolean;
}

test("a task's business-day due date moves past a holiday added to the default calendar", async ({
  page,
}) => {
  const admin = await tokenOf(page.request, people.admin);
  const before = await openTicket(page.request, "Antes do feriado");
  expect(before.task.dueAt, "the first step counts business time").toBeTruthy();
  const dueDay = localDate(before.task.dueAt ?? "");

  const holidays = await api<Holiday[]>(page.request, admin, "get", "/calendars/cal-demo-comercial/holidays");
  await api(page.request, admin, "put", "/calendars/cal-demo-comercial/holidays", {
    holidays: [
      ...holidays.map(({ date, name, recurring }) => ({ date, name, recurring })),
      { date: dueDay, name: "Feriado do teste", recurring: false },
    ],
  });

  const after = await openTicket(page.request, "Depois do feriado");
  const afterDay = localDate(after.task.dueAt ?? "");
  expect(afterDay > dueDay, `${afterDay} comes after the holiday ${dueDay}`).toBe(true);

  await signIn(page, people.admin, `/tarefas/${after.task.id}`);
  const section = page.getByRole("region", { name: "Prazo" });
  const [year, month, day] = afterDay.split("-");
  await expect(
    section.getByText(`${day ?? ""}/${month ?? ""}/${year ?? ""}`, { exact: false }),
  ).toBeVisible();
});

test("a monitor changes a task's deadline and recalculates it; both land in the history", async ({
  page,
}) => {
  const admin = await tokenOf(page.request, people.admin);
  const opened = await openTicket(page.request, "Prazo alterado pelo monitor");
  await signIn(page, people.admin, `/tarefas/${opened.task.id}`);
  const section = page.getByRole("region", { name: "Prazo" });

  await section.getByRole("button", { name: "Alterar prazo" }).click();
  const change = page.getByRole("dialog", { name: "Alterar prazo" });
  const next = new Date(Date.now() + 10 * 86_400_000);
  const wanted = `${localDate(next.toISOString())}T15:30`;
  await change.getByLabel("Novo vencimento").fill(wanted);
  await change.getByRole("button", { name: "Salvar novo prazo" }).click();
  await expect(change.getByText("Informe a justificativa.")).toBeVisible();
  await change.getByLabel("Justificativa").fill("Cliente pediu mais prazo");
  await shot(page, "deadline-change-dialog");
  await expectAccessible(page);
  await change.getByRole("button", { name: "Salvar novo prazo" }).click();
  await expect(change).toHaveCount(0);
  await expect(page.getByText("Prazo alterado")).toBeVisible();

  const history = section.getByRole("list", { name: "Histórico do prazo" });
  await expect(history.getByRole("listitem")).toHaveCount(1);
  await expect(history.getByText("Cliente pediu mais prazo")).toBeVisible();

  await section.getByRole("button", { name: "Recalcular prazo" }).click();
  const recalculate = page.getByRole("dialog", { name: "Recalcular prazo" });
  await recalculate.getByLabel("Justificativa").fill("Voltar ao prazo da etapa");
  await shot(page, "deadline-recalculate-dialog");
  await recalculate.getByRole("button", { name: "Recalcular prazo" }).click();
  await expect(recalculate).toHaveCount(0);
  await expect(page.getByText("Prazo recalculado")).toBeVisible();
  await expect(history.getByRole("listitem")).toHaveCount(2);
  await expect(history.getByText("Voltar ao prazo da etapa")).toBeVisible();
  await shot(page, "deadline-history");

  const record = await api<TaskAnswer>(page.request, admin, "get", `/tasks/${opened.task.id}`);
  expect(record.task.deadlineHistory.map((entry) => entry.justification)).toEqual([
    "Cliente pediu mais prazo",
    "Voltar ao prazo da etapa",
  ]);
  // The typed wall clock is the organisation's (São Paulo, UTC-3 all year).
  expect(Date.parse(record.task.deadlineHistory[0]?.newDueAt ?? "")).toBe(Date.parse(`${wanted}:00-03:00`));
  // Nothing changed on the calendar, so the recalculation lands where the creation did.
  expect(Date.parse(record.task.dueAt ?? "")).toBe(Date.parse(opened.task.dueAt ?? ""));
});
