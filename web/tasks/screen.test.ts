import { describe, expect, it, vi } from "vitest";
import { type ApiError, errorFromResponse } from "../core";
import { SIGNATURE_PENDING_KEY, SIGNATURE_PROOF_KEY } from "../identity";
import type { DeadlineChangeBody, IdentityConfirmation, TaskActionBody } from "./api";
import {
  type Extraction,
  type SignatureChallenge,
  type TaskDetail,
  normalizeExtraction,
  normalizeSignatureChallenge,
  normalizeTaskDetail,
} from "./model";
import { NO_TOKEN, SIGNED_NOT_DONE, SSO_TIMEOUT, SSO_WAIT_MS } from "./signature.svelte";
import { CHECK_FIELDS, REVIEW_PENDING, SIGNATURE_CANCELLED, type TasksApi, TaskScreen } from "./task.svelte";

function apiError(status: number, code: string, message: string, fields?: Record<string, unknown>): ApiError {
  return errorFromResponse(status, { error: { code, message, ...(fields === undefined ? {} : { fields }) } });
}

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function taskAnswer(overrides: Record<string, unknown> = {}): unknown {
  return {
    task: { id: "t1", status: "pending", version: 4, request: { id: "r1", number: "REE-0001" } },
    form: {
      definition: {
        fields: [
          { id: "motivo", type: "text", label: "Motivo", order: 1 },
          { id: "oculto", type: "text", label: "Oculto", order: 2, validations: { required: true } },
          { id: "anexos", type: "file", label: "Anexos", order: 3 },
          { id: "tags", type: "multiselect", label: "Marcadores", order: 4 },
        ],
      },
      data: { motivo: "Viagem", oculto: "segredo", anexos: [{ id: "f1", name: "nota.pdf", version: 2 }] },
      rules: { fields: { oculto: { visible: false } } },
    },
    actions: [
      { id: "aprovar", type: "approve", label: "Aprovar" },
      {
        id: "assinar",
        type: "approve",
        label: "Assinar",
        requireSignature: true,
        requireJustification: true,
      },
    ],
    checklist: [{ id: "c1", text: "Conferir", required: false, checked: false }],
    ...overrides,
  };
}

interface Options {
  task?: unknown;
  extractions?: Extraction[] | Error;
  challenge?: Partial<Record<string, unknown>>;
}

function harness(options: Options = {}) {
  const sent: { body: TaskActionBody; key: string }[] = [];
  const confirmations: IdentityConfirmation[] = [];
  const navigations: string[] = [];
  const toasts: string[] = [];
  let actionAnswers: (Error | undefined)[] = [];
  let taskAnswers: (() => Promise<TaskDetail>)[] = [];
  let proofAnswers: (Error | { signatureToken: string; expiresAt: string })[] = [];
  const deadlineCalls: { path: "change" | "recalculate"; body: unknown; key: string }[] = [];
  let deadlineAnswers: (Error | undefined)[] = [];
  const deadlineAnswer = () => {
    const answer = deadlineAnswers.shift();
    return answer === undefined
      ? Promise.resolve({ dueAt: "2027-02-01T12:00:00Z", version: 5 })
      : Promise.reject(answer);
  };
  let keys = 0;
  let clock = 0;
  const timers = new Map<number, () => void>();
  let nextTimer = 0;
  const store = new Map<string, string>();
  const opened: string[] = [];
  let popupBlocked = false;
  const api = {
    loadTask: vi.fn(
      () => taskAnswers.shift()?.() ?? Promise.resolve(normalizeTaskDetail(options.task ?? taskAnswer())),
    ),
    executeAction: vi.fn((_taskId: string, body: TaskActionBody, key: string) => {
      sent.push({ body, key });
      const answer = actionAnswers.shift();
      return answer === undefined ? Promise.resolve() : Promise.reject(answer);
    }),
    tickChecklistItem: vi.fn(() => Promise.resolve()),
    forwardTask: vi.fn(() => Promise.resolve()),
    askOpinion: vi.fn(() => Promise.resolve()),
    answerOpinion: vi.fn(() => Promise.resolve()),
    loadPeople: vi.fn(() => Promise.resolve([{ id: "u2", name: "Bia" }])),
    loadExtractions: vi.fn(() =>
      options.extractions instanceof Error
        ? Promise.reject(options.extractions)
        : Promise.resolve(options.extractions ?? []),
    ),
    confirmExtraction: vi.fn((id: string) => Promise.resolve(normalizeExtraction({ id }))),
    requestSignatureChallenge: vi.fn(() =>
      Promise.resolve<SignatureChallenge>(
        normalizeSignatureChallenge({
          id: "ch1",
          method: "password",
          contentHash: "abc",
          ...options.challenge,
        }),
      ),
    ),
    confirmSignature: vi.fn((_id: string, confirmation: IdentityConfirmation) => {
      confirmations.push(confirmation);
      const answer = proofAnswers.shift() ?? { signatureToken: "sig-1", expiresAt: "" };
      return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
    }),
    changeDeadline: vi.fn((_taskId: string, body: DeadlineChangeBody, key: string) => {
      deadlineCalls.push({ path: "change", body, key });
      return deadlineAnswer();
    }),
    recalculateDeadline: vi.fn((_taskId: string, justification: string, key: string) => {
      deadlineCalls.push({ path: "recalculate", body: { justification }, key });
      return deadlineAnswer();
    }),
  } satisfies TasksApi;
  const screen = new TaskScreen({
    api,
    navigate: (path) => navigations.push(path),
    toast: (text) => toasts.push(text),
    newKey: () => `key-${String(++keys)}`,
    opinionsRequest: () => Promise.resolve([]),
    storage: () => ({
      getItem: (key) => store.get(key) ?? null,
      setItem: (key, value) => store.set(key, value),
      removeItem: (key) => store.delete(key),
    }),
    openWindow: (url) => {
      opened.push(url);
      return popupBlocked ? null : {};
    },
    timers: {
      setTimeout: (callback, delay) => {
        nextTimer += 1;
        const id = nextTimer;
        timers.set(id, () => {
          clock += delay;
          callback();
        });
        return id;
      },
      clearTimeout: (id) => timers.delete(id as number),
    },
    now: () => clock,
    organizationCode: () => " acme ",
  });
  return {
    api,
    screen,
    sent,
    confirmations,
    navigations,
    toasts,
    store,
    opened,
    blockPopups: () => {
      popupBlocked = true;
    },
    /** Runs the pending timers once, in order. */
    tick: () => {
      const due = [...timers.entries()];
      timers.clear();
      for (const [, run] of due) run();
    },
    pendingTimers: () => timers.size,
    answerActions: (...answers: (Error | undefined)[]) => {
      actionAnswers = answers;
    },
    answerTasks: (...answers: (() => Promise<TaskDetail>)[]) => {
      taskAnswers = answers;
    },
    answerProofs: (...answers: (Error | { signatureToken: string; expiresAt: string })[]) => {
      proofAnswers = answers;
    },
    deadlineCalls,
    answerDeadline: (...answers: (Error | undefined)[]) => {
      deadlineAnswers = answers;
    },
  };
}

const action = (screen: TaskScreen, id: string) => {
  const found = screen.detail?.actions.find((candidate) => candidate.id === id);
  if (found === undefined) throw new Error(`no action ${id}`);
  return found;
};

describe("loading", () => {
  it("copies the data once and keeps what the person typed through reloads", async () => {
    const { screen } = harness();
    await screen.open("t1");
    expect(screen.data["motivo"]).toBe("Viagem");
    expect(screen.actionPanel).toBe(true);
    screen.data = { ...screen.data, motivo: "Congresso" };
    await screen.load();
    expect(screen.data["motivo"]).toBe("Congresso");
  });

  it("drops the answer of an older load", async () => {
    const { screen, answerTasks } = harness();
    await screen.open("t1");
    let late: (detail: TaskDetail) => void = () => undefined;
    answerTasks(
      () => new Promise((resolve) => (late = resolve)),
      () =>
        Promise.resolve(
          normalizeTaskDetail(taskAnswer({ task: { id: "t1", status: "pending", version: 9 } })),
        ),
    );
    const first = screen.load();
    await screen.load();
    late(normalizeTaskDetail(taskAnswer({ task: { id: "t1", status: "pending", version: 1 } })));
    await first;
    expect(screen.detail?.task.version).toBe(9);
  });

  it("shows a failed first load as the error state and a failed reload in the banner", async () => {
    const { screen, answerTasks } = harness();
    answerTasks(() => Promise.reject(new TypeError("rede")));
    await screen.open("t1");
    expect(screen.loadError).toBe("Não foi possível carregar a tarefa.");
    await screen.load();
    expect(screen.loadError).toBeNull();
    answerTasks(() => Promise.reject(apiError(500, "http_500", "O serviço está indisponível agora.")));
    await screen.load();
    expect(screen.banner).toBe("O serviço está indisponível agora.");
    expect(screen.detail).not.toBeNull();
  });

  it("is read-only and shows no action panel for a task waiting for a return", async () => {
    const { screen } = harness({ task: taskAnswer({ task: { id: "t1", status: "waiting_return" } }) });
    await screen.open("t1");
    expect(screen.readOnly).toBe(true);
    expect(screen.actionPanel).toBe(false);
    expect(screen.actionDisabled(action(screen, "aprovar"))).toBe(true);
  });
});

describe("executing an action", () => {
  it("sends one call for two quick confirmations, without the hidden field", async () => {
    const { screen, sent, navigations, toasts } = harness();
    await screen.open("t1");
    screen.openActionWindow(action(screen, "aprovar"));
    await Promise.all([screen.confirmActionWindow(), screen.confirmActionWindow()]);
    expect(sent).toHaveLength(1);
    expect(sent[0]?.body).toEqual({
      actionId: "aprovar",
      data: { motivo: "Viagem", anexos: [{ id: "f1", name: "nota.pdf", version: 2 }] },
      justification: "",
      version: 4,
    });
    expect(toasts).toEqual(["Tarefa executada"]);
    expect(navigations).toEqual(["/tarefas"]);
  });

  it("repeats the key after a failure, and takes a new one when the data changed", async () => {
    const { screen, sent, answerActions } = harness();
    await screen.open("t1");
    answerActions(new TypeError("rede"), apiError(409, "task_changed", "Mudou."));
    screen.openActionWindow(action(screen, "aprovar"));
    await screen.confirmActionWindow();
    expect(screen.actionWindow?.error).toBe("Não foi possível executar a tarefa.");
    await screen.confirmActionWindow();
    screen.data = { ...screen.data, motivo: "Outro" };
    await screen.confirmActionWindow();
    expect(sent.map((call) => call.key)).toEqual(["key-1", "key-1", "key-2"]);
  });

  it("shows the form and action rule errors without calling the server", async () => {
    const { screen, sent } = harness({
      task: taskAnswer({
        actions: [{ id: "aprovar", validations: { motivo: { minLength: 10 } } }],
      }),
    });
    await screen.open("t1");
    screen.openActionWindow(action(screen, "aprovar"));
    await screen.confirmActionWindow();
    expect(sent).toEqual([]);
    expect(screen.banner).toBe(CHECK_FIELDS);
    expect(screen.fieldErrors).toEqual([
      { fieldId: "motivo", code: "min_length", message: "Informe ao menos 10 caracteres." },
    ]);
  });

  it("keeps the typed data and shows who finished when someone else did first", async () => {
    const { screen, sent, answerActions, answerTasks } = harness();
    await screen.open("t1");
    screen.data = { ...screen.data, motivo: "Digitado" };
    answerActions(
      apiError(409, "task_already_completed", "", { completedByName: "Bia", result: "approved" }),
    );
    answerTasks(() =>
      Promise.resolve(normalizeTaskDetail(taskAnswer({ task: { id: "t1", status: "completed" } }))),
    );
    screen.openActionWindow(action(screen, "aprovar"));
    await screen.confirmActionWindow();
    expect(screen.actionWindow).toBeNull();
    expect(screen.banner).toBe("Outra pessoa concluiu esta tarefa primeiro.");
    expect(screen.completion).toMatchObject({ author: "Bia", result: "approved" });
    expect(screen.data["motivo"]).toBe("Digitado");
    expect(screen.readOnly).toBe(true);
    expect(screen.keeper.current).toBeNull();
    expect(sent).toHaveLength(1);
  });

  it("shows the server's checklist messages on the items", async () => {
    const { screen, answerActions } = harness();
    await screen.open("t1");
    answerActions(apiError(409, "checklist_pending", "Checklist pendente.", { c1: "Marque este item." }));
    screen.openActionWindow(action(screen, "aprovar"));
    await screen.confirmActionWindow();
    expect(screen.checklistErrors).toEqual({ c1: "Marque este item." });
  });

  it("is blocked by an open required item and by an open review", async () => {
    const { screen } = harness({
      task: taskAnswer({ checklist: [{ id: "c1", required: true, checked: false }] }),
    });
    await screen.open("t1");
    expect(screen.actionDisabled(action(screen, "aprovar"))).toBe(true);

    const review = harness({
      extractions: [normalizeExtraction({ id: "e1", values: [{ fieldId: "motivo", status: "suggested" }] })],
    });
    await review.screen.open("t1");
    expect(review.screen.reviewPending).toBe(true);
    expect(await review.screen.executeTaskAction(action(review.screen, "aprovar"), "")).toBe(false);
    expect(review.screen.banner).toBe(REVIEW_PENDING);
  });

  it.each([
    { failure: apiError(403, "forbidden", "Sem acesso."), pending: false },
    { failure: apiError(404, "not_found", "Registro não encontrado."), pending: false },
    { failure: apiError(500, "http_500", "O serviço está indisponível agora."), pending: true },
  ])(
    "treats an extraction load failing with $failure.status as pending: $pending",
    async ({ failure, pending }) => {
      const { screen } = harness({ extractions: failure });
      expect(screen.reviewPending).toBe(true);
      await screen.open("t1");
      expect(screen.reviewPending).toBe(pending);
    },
  );
});

describe("signing an action", () => {
  async function openSignature(options: Options = {}) {
    const context = harness(options);
    await context.screen.open("t1");
    context.screen.openActionWindow(action(context.screen, "assinar"));
    context.screen.setJustification("Confere");
    await context.screen.confirmActionWindow();
    await flush();
    const flow = context.screen.signature;
    if (flow === null) throw new Error("no signature window");
    return { ...context, flow };
  }

  it("asks for the justification first", async () => {
    const { screen } = harness();
    await screen.open("t1");
    screen.openActionWindow(action(screen, "assinar"));
    await screen.confirmActionWindow();
    expect(screen.actionWindow?.error).toBe("Informe a justificativa para esta ação.");
    expect(screen.signature).toBeNull();
  });

  it("runs the action with the token under the key of the unsigned body", async () => {
    const { screen, flow, sent, confirmations, navigations } = await openSignature();
    expect(flow.documents).toEqual([{ fileId: "f1", version: 2, sha256: "", name: "nota.pdf" }]);
    expect(flow.lines.map((line) => line.text)).toEqual(["Viagem"]);
    await flow.confirm();
    expect(flow.inputError).toBe("Informe a sua senha.");
    flow.password = "segredo";
    await flow.confirm();
    expect(confirmations).toEqual([{ password: "segredo" }]);
    expect(sent[0]?.body.signatureToken).toBe("sig-1");
    expect(navigations).toEqual(["/tarefas"]);
    expect(screen.keeper.current).toBeNull();
  });

  it("keeps the key when the signed call fails, and asks for a new challenge", async () => {
    const { screen, flow, sent, answerActions } = await openSignature();
    answerActions(new TypeError("rede"), undefined);
    flow.password = "segredo";
    await flow.confirm();
    expect(flow.error).toBe(SIGNED_NOT_DONE);
    expect(flow.challenge).toBeNull();
    await flow.requestChallenge();
    flow.password = "segredo";
    await flow.confirm();
    expect(sent.map((call) => call.key)).toEqual(["key-1", "key-1"]);
    expect(screen.keeper.current).toBeNull();
  });

  it("closes without an action to return to when someone else finished meanwhile", async () => {
    const { screen, flow, answerActions, answerTasks } = await openSignature();
    answerActions(apiError(409, "task_already_completed", "", { completedByName: "Bia" }));
    answerTasks(() =>
      Promise.resolve(normalizeTaskDetail(taskAnswer({ task: { id: "t1", status: "completed" } }))),
    );
    flow.password = "segredo";
    await flow.confirm();
    expect(flow.error).toBe(SIGNED_NOT_DONE);
    expect(screen.banner).toBe("Outra pessoa concluiu esta tarefa primeiro.");
    screen.cancelSignature();
    expect(screen.signature).toBeNull();
    expect(screen.actionWindow).toBeNull();
  });

  it("says so when the proof carries no token", async () => {
    const { flow, sent, answerProofs } = await openSignature();
    answerProofs({ signatureToken: "", expiresAt: "" });
    flow.password = "x";
    await flow.confirm();
    expect(flow.error).toBe(NO_TOKEN);
    expect(sent).toEqual([]);
  });

  it("takes only six digits of a code", async () => {
    const { flow, confirmations } = await openSignature({ challenge: { method: "totp" } });
    flow.setCode("12a34");
    await flow.confirm();
    expect(flow.inputError).toBe("Informe os 6 dígitos do código.");
    flow.setCode("12 34 56 78");
    expect(flow.code).toBe("123456");
    await flow.confirm();
    expect(confirmations).toEqual([{ code: "123456" }]);
  });

  it("returns to the action window with the justification when cancelled", async () => {
    const { screen } = await openSignature();
    screen.cancelSignature();
    expect(screen.signature).toBeNull();
    expect(screen.actionWindow).toMatchObject({ justification: "Confere", notice: SIGNATURE_CANCELLED });
  });

  it("confirms with the proof the sign-on window leaves, and never with a stale one", async () => {
    const { flow, store, opened, tick, confirmations } = await openSignature({
      challenge: { method: "sso" },
    });
    store.set(SIGNATURE_PROOF_KEY, "velho");
    flow.startSso("microsoft");
    expect(opened).toEqual(["/api/auth/sso/microsoft/start?org=acme&purpose=signature"]);
    expect(JSON.parse(store.get(SIGNATURE_PENDING_KEY) ?? "null")).toEqual({
      taskId: "t1",
      actionId: "assinar",
      label: "Assinar",
    });
    tick();
    expect(confirmations).toEqual([]);
    store.set(SIGNATURE_PROOF_KEY, " novo ");
    tick();
    await flush();
    expect(confirmations).toEqual([{ ssoToken: "novo" }]);
    expect(store.size).toBe(0);
  });

  it("gives up on the sign-on after three minutes and removes the pending mark", async () => {
    const { flow, store, tick, pendingTimers, confirmations } = await openSignature({
      challenge: { method: "sso" },
    });
    flow.startSso("google");
    for (let elapsed = 0; elapsed < SSO_WAIT_MS && pendingTimers() > 0; elapsed += 400) tick();
    expect(flow.error).toBe(SSO_TIMEOUT);
    expect(pendingTimers()).toBe(0);
    expect(store.has(SIGNATURE_PENDING_KEY)).toBe(false);
    expect(confirmations).toEqual([]);
  });

  it("says so when the pop-up is blocked", async () => {
    const { flow, store, blockPopups } = await openSignature({ challenge: { method: "sso" } });
    blockPopups();
    flow.startSso("google");
    expect(flow.error).toBe(
      "O navegador bloqueou a janela de reautenticação. Libere os pop-ups e tente de novo.",
    );
    expect(store.has(SIGNATURE_PENDING_KEY)).toBe(false);
  });
});

describe("reviewing extracted values", () => {
  const review = (values: unknown[]) => [
    normalizeExtraction({ id: "e1", values }),
    normalizeExtraction({ id: "e2", values: [{ fieldId: "motivo", status: "suggested", value: "x" }] }),
  ];

  it("stops at a value that does not parse, sending nothing of it or after it", async () => {
    const { screen, api } = harness({
      extractions: review([{ fieldId: "tags", label: "Marcadores", status: "suggested", value: ["a"] }]),
    });
    await screen.open("t1");
    screen.setEdit("e1", "tags", '["a", 1]');
    await screen.confirmReview();
    expect(screen.reviewMessage).toBe("Informe um JSON válido com a estrutura original para Marcadores.");
    expect(api.confirmExtraction).not.toHaveBeenCalled();
  });

  it("confirms each extraction and merges the values into the form data", async () => {
    const { screen, api } = harness({
      extractions: review([{ fieldId: "tags", status: "suggested", value: ["a"] }]),
    });
    await screen.open("t1");
    screen.setEdit("e1", "tags", '["a","b"]');
    await screen.confirmReview();
    expect(api.confirmExtraction.mock.calls).toEqual([
      ["e1", [{ fieldId: "tags", value: ["a", "b"] }]],
      ["e2", [{ fieldId: "motivo", value: "x" }]],
    ]);
    expect(screen.data).toMatchObject({ tags: ["a", "b"], motivo: "x" });
  });
});

describe("forward and opinion window", () => {
  it("checks the message, forwards and goes to the inbox", async () => {
    const { screen, api, navigations, toasts } = harness();
    await screen.open("t1");
    await screen.openPeopleWindow("forward");
    expect(screen.personId).toBe("u2");
    await screen.submitPeopleWindow();
    expect(screen.peopleSubmitError).toBe("Informe uma mensagem.");
    screen.peopleMessage = "  Segue para você  ";
    await screen.submitPeopleWindow();
    expect(api.forwardTask).toHaveBeenCalledWith("t1", "u2", "Segue para você");
    expect(toasts).toEqual(["Tarefa encaminhada"]);
    expect(navigations).toEqual(["/tarefas"]);
  });
});

describe("changing the deadline", () => {
  const dueTask = (version: number) =>
    taskAnswer({
      task: {
        id: "t1",
        status: "pending",
        version,
        dueAt: "2027-01-04T20:00:00Z",
        request: { id: "r1", number: "REE-0001" },
      },
    });

  it("sends the wall-clock date of the zone with the version, reloads keeping typed data and says so", async () => {
    const { screen, deadlineCalls, toasts, api, answerTasks } = harness({ task: dueTask(4) });
    await screen.open("t1");
    screen.data = { ...screen.data, motivo: "Congresso" };
    screen.openDeadlineWindow("change", "America/Sao_Paulo");
    const window = screen.deadlineWindow;
    if (window === null) throw new Error("no deadline window");
    expect(window.dueText).toBe("2027-01-04T17:00");
    window.dueText = "2027-01-08T09:30";
    window.justification = "  Cliente pediu mais prazo  ";
    answerTasks(() => Promise.resolve(normalizeTaskDetail(dueTask(5))));
    await screen.submitDeadlineWindow();
    expect(deadlineCalls).toEqual([
      {
        path: "change",
        body: { dueAt: "2027-01-08T12:30:00Z", justification: "Cliente pediu mais prazo", version: 4 },
        key: "key-1",
      },
    ]);
    expect(screen.deadlineWindow).toBeNull();
    expect(toasts).toContain("Prazo alterado");
    expect(api.loadTask).toHaveBeenCalledTimes(2);
    expect(screen.detail?.task.version).toBe(5);
    expect(screen.data["motivo"]).toBe("Congresso");
  });

  it("after another person's change, reloads on request and sends the new version under a new key", async () => {
    const { screen, deadlineCalls, answerDeadline, answerTasks } = harness({ task: dueTask(4) });
    await screen.open("t1");
    screen.openDeadlineWindow("change", "UTC");
    const window = screen.deadlineWindow;
    if (window === null) throw new Error("no deadline window");
    window.dueText = "2027-01-09T10:00";
    window.justification = "Feriado local";
    answerDeadline(
      apiError(409, "task_changed", "A tarefa mudou."),
      apiError(503, "unavailable", "Fora do ar."),
    );
    await screen.submitDeadlineWindow();
    expect(window.stale).toBe(true);
    expect(screen.deadlineWindow).toBe(window);
    answerTasks(() => Promise.resolve(normalizeTaskDetail(dueTask(7))));
    await window.reload();
    expect(window.stale).toBe(false);
    expect(window.justification).toBe("Feriado local");
    await screen.submitDeadlineWindow();
    expect(window.error).toBe("Fora do ar.");
    await screen.submitDeadlineWindow();
    expect(deadlineCalls.map(({ body, key }) => [(body as DeadlineChangeBody).version, key])).toEqual([
      [4, "key-1"],
      [7, "key-2"],
      [7, "key-2"],
    ]);
    expect(screen.deadlineWindow).toBeNull();
  });

  it("recalculates with the justification only", async () => {
    const { screen, deadlineCalls, toasts } = harness({ task: dueTask(4) });
    await screen.open("t1");
    screen.openDeadlineWindow("recalculate", "UTC");
    const window = screen.deadlineWindow;
    if (window === null) throw new Error("no deadline window");
    await screen.submitDeadlineWindow();
    expect(window.fieldErrors).toEqual({ justification: "Informe a justificativa." });
    expect(deadlineCalls).toEqual([]);
    window.justification = "Agenda corrigida";
    await screen.submitDeadlineWindow();
    expect(deadlineCalls).toEqual([
      { path: "recalculate", body: { justification: "Agenda corrigida" }, key: "key-1" },
    ]);
    expect(toasts).toContain("Prazo recalculado");
  });

  it("is forgotten when another task opens", async () => {
    const { screen } = harness({ task: dueTask(4) });
    await screen.open("t1");
    screen.openDeadlineWindow("recalculate", "UTC");
    await screen.open("t2");
    expect(screen.deadlineWindow).toBeNull();
  });
});
