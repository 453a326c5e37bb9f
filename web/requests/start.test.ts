import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../core";
import type { OpenRequestBody } from "./api";
import {
  type RequestSummary,
  type StartForm,
  type VersionChoice,
  normalizeRequestSummary,
  normalizeStartForm,
} from "./model";
import { type RequestStartApi, RequestStartScreen, SEND_FAILED } from "./start.svelte";

function apiError(status: number, code: string, message: string, fields?: Record<string, string>): ApiError {
  return new ApiError({ status, code, message, rawPayload: null, ...(fields ? { fields } : {}) });
}

const version = (id: string, number: number, isDefault = false) => ({ id, number, isDefault });

const textForm = (versionId: string, rules: Record<string, unknown> = {}): StartForm =>
  normalizeStartForm(
    {
      versionId,
      stepId: "inicio",
      definition: {
        fields: [
          { id: "titulo", type: "text", label: "Título", order: 1 },
          { id: "oculto", type: "text", label: "Oculto", order: 2 },
          { id: "travado", type: "text", label: "Travado", order: 3 },
        ],
      },
      rules,
    },
    versionId,
  );

const fileForm = (versionId: string): StartForm =>
  normalizeStartForm(
    {
      stepId: "inicio",
      definition: { fields: [{ id: "comprovantes", type: "file", label: "Comprovantes" }] },
    },
    versionId,
  );

const created = normalizeRequestSummary({ id: "req-1", number: "REE-0001" });

interface Fixture {
  choice?: VersionChoice | Error;
  name?: string | Error;
  form?: (versionId: string) => StartForm | Error;
}

/** A server that answers at once, and records what the screen asked. */
function harness(fixture: Fixture = {}) {
  const sent: { body: OpenRequestBody; key: string }[] = [];
  const formCalls: string[] = [];
  const navigations: string[] = [];
  const toasts: [string, string][] = [];
  let sendAnswers: (RequestSummary | Error)[] = [];
  let keys = 0;
  const settle = <T>(value: T | Error): Promise<T> =>
    value instanceof Error ? Promise.reject(value) : Promise.resolve(value);
  const api = {
    loadApplicationName: vi.fn(() => settle(fixture.name ?? "Reembolso")),
    loadVersionChoice: vi.fn(() =>
      settle<VersionChoice>(fixture.choice ?? { selection: "default", versions: [version("v1", 1, true)] }),
    ),
    loadStartForm: vi.fn((_appId: string, versionId: string) => {
      formCalls.push(versionId);
      return settle((fixture.form ?? textForm)(versionId));
    }),
    openRequest: vi.fn((body: OpenRequestBody, key: string) => {
      sent.push({ body, key });
      return settle(sendAnswers.shift() ?? created);
    }),
    createFileDraft: vi.fn(() => Promise.resolve("draft-1")),
  };
  const screen = new RequestStartScreen({
    api: api satisfies RequestStartApi,
    navigate: (path) => navigations.push(path),
    copy: (text) => Promise.resolve(text !== ""),
    toast: (text, tone) => toasts.push([text, tone]),
    newKey: () => `key-${String(++keys)}`,
  });
  return {
    api,
    screen,
    sent,
    formCalls,
    navigations,
    toasts,
    answerSends: (...answers: (RequestSummary | Error)[]) => {
      sendAnswers = answers;
    },
  };
}

describe("opening the screen", () => {
  it("loads the default version's form when nobody has to choose", async () => {
    const { screen, formCalls } = harness({
      choice: { selection: "default", versions: [version("v1", 1), version("v2", 2, true)] },
    });
    await screen.open("app-reembolso", "Reembolso (catálogo)");
    expect(formCalls).toEqual(["v2"]);
    expect(screen.view).toBe("form");
    expect(screen.name).toBe("Reembolso");
    expect(screen.versionNumber).toBe(2);
  });

  it("opens the only version of an explicit application without asking", async () => {
    const { screen, formCalls } = harness({
      choice: { selection: "explicit", versions: [version("v7", 3)] },
    });
    await screen.open("app-1");
    expect(screen.chooserOpen).toBe(false);
    expect(formCalls).toEqual(["v7"]);
  });

  it("asks for the version when there is a choice, loading no form until one is taken", async () => {
    const { screen, formCalls } = harness({
      choice: { selection: "explicit", versions: [version("v1", 1), version("v2", 2, true)] },
    });
    await screen.open("app-1");
    expect(screen.chooserOpen).toBe(true);
    expect(screen.chooserSelection).toBe("v1");
    expect(formCalls).toEqual([]);
    screen.closeChooser();
    expect(screen.view).toBe("choose");
    screen.openChooser();
    screen.chooserSelection = "v2";
    await screen.confirmChooser();
    expect(formCalls).toEqual(["v2"]);
    expect(screen.view).toBe("form");
  });

  it("keeps the catalogue's name when the application's cannot be read", async () => {
    const { screen } = harness({ name: apiError(403, "forbidden", "Sem acesso.") });
    await screen.open("app-1", " Reembolso ");
    expect(screen.name).toBe("Reembolso");
    expect(screen.view).toBe("form");
  });

  it.each([
    { error: apiError(404, "not_found", "Aplicativo não encontrado."), text: "Aplicativo não encontrado." },
    { error: new TypeError("Failed to fetch"), text: "Não foi possível carregar o aplicativo." },
  ])("shows a failed version list as $text and retries it", async ({ error, text }) => {
    const fixture: Fixture = { choice: error };
    const { screen, formCalls } = harness(fixture);
    await screen.open("app-1");
    expect(screen.view).toBe("app-error");
    expect(screen.appError).toBe(text);
    delete fixture.choice;
    await screen.reopen();
    expect(screen.view).toBe("form");
    expect(formCalls).toEqual(["v1"]);
  });

  it("has nothing to fill without a published version", async () => {
    const { screen, formCalls } = harness({ choice: { selection: "default", versions: [] } });
    await screen.open("app-1");
    expect(formCalls).toEqual([]);
    expect(screen.view).toBe("nothing");
  });

  it("sends a refused start form to the access-denied page and shows any other failure", async () => {
    const denied = harness({ form: () => apiError(403, "forbidden", "Sem acesso.") });
    await denied.screen.open("app-1");
    expect(denied.navigations).toEqual(["/acesso-negado"]);

    const fixture: Fixture = { form: () => new TypeError("offline") };
    const failing = harness(fixture);
    await failing.screen.open("app-1");
    expect(failing.navigations).toEqual([]);
    expect(failing.screen.view).toBe("form-error");
    expect(failing.screen.formError).toBe("Não foi possível carregar o formulário.");
    delete fixture.form;
    await failing.screen.loadForm();
    expect(failing.screen.view).toBe("form");
  });

  it("drops the answers of an application left before they arrived", async () => {
    const { screen, api } = harness();
    let answerFirst: (choice: VersionChoice) => void = () => undefined;
    api.loadVersionChoice.mockImplementationOnce(
      () =>
        new Promise((resolve) => {
          answerFirst = resolve;
        }),
    );
    const first = screen.open("app-1");
    await vi.waitFor(() => {
      expect(api.loadVersionChoice).toHaveBeenCalledTimes(1);
    });
    await screen.open("app-2");
    answerFirst({ selection: "explicit", versions: [version("x1", 1), version("x2", 2)] });
    await first;
    expect(screen.appId).toBe("app-2");
    expect(screen.chooserOpen).toBe(false);
    expect(screen.startForm?.versionId).toBe("v1");
  });
});

describe("sending", () => {
  const hiddenAndLocked = {
    oculto: { visible: false },
    travado: { editable: false },
  };

  it("never sends a field the start step hides or locks", async () => {
    const { screen, sent } = harness({ form: (id) => textForm(id, hiddenAndLocked) });
    await screen.open(" app-1 ");
    screen.data = { titulo: "Viagem", oculto: "de uma regra", travado: "padrão" };
    await screen.send();
    expect(sent).toEqual([
      { body: { appId: "app-1", versionId: "v1", data: { titulo: "Viagem" } }, key: "key-1" },
    ]);
    expect(screen.view).toBe("created");
    expect(screen.data).toEqual({});
  });

  it("repeats the key after a failure with untouched data, takes a new one after an edit or a success", async () => {
    const { screen, sent, answerSends } = harness();
    await screen.open("app-1");
    screen.data = { titulo: "Viagem" };
    answerSends(new TypeError("offline"), new TypeError("offline"), new TypeError("offline"), created);
    await screen.send();
    expect(screen.sendError).toBe(SEND_FAILED);
    await screen.send();
    screen.data = { titulo: "Viagem a Campinas" };
    await screen.send();
    await screen.send();
    expect(sent.map((call) => call.key)).toEqual(["key-1", "key-1", "key-2", "key-2"]);
    expect(screen.keeper.current).toBeNull();
  });

  it("ignores a second click while the first send is on its way", async () => {
    const { screen, api, sent } = harness();
    await screen.open("app-1");
    let answer: (summary: RequestSummary) => void = () => undefined;
    api.openRequest.mockImplementationOnce((body, key) => {
      sent.push({ body, key });
      return new Promise((resolve) => {
        answer = resolve;
      });
    });
    const first = screen.send();
    await screen.send();
    expect(sent).toHaveLength(1);
    answer(created);
    await first;
    expect(screen.created).toBe(created);
  });

  it("shows the server's field errors in the form, or its message above it", async () => {
    const { screen, answerSends } = harness();
    await screen.open("app-1");
    answerSends(
      apiError(422, "validation", "Confira os campos.", { titulo: "Informe o título." }),
      apiError(409, "app_inactive", "O aplicativo está inativo."),
    );
    await screen.send();
    expect(screen.fieldErrors).toEqual([
      { fieldId: "titulo", code: "validation", message: "Informe o título." },
    ]);
    expect(screen.sendError).toBeNull();
    await screen.send();
    expect(screen.fieldErrors).toEqual([]);
    expect(screen.sendError).toBe("O aplicativo está inativo.");
  });

  it("reopens the chooser on version_selection_required and keeps what was filled", async () => {
    const { screen, sent, formCalls, answerSends } = harness({
      choice: { selection: "default", versions: [version("v1", 1, true), version("v2", 2)] },
    });
    await screen.open("app-1");
    screen.data = { titulo: "Viagem" };
    answerSends(apiError(422, "version_selection_required", "Escolha a versão."));
    await screen.send();
    expect(screen.chooserOpen).toBe(true);
    expect(screen.sendError).toBe("Escolha a versão.");
    expect(screen.data).toEqual({ titulo: "Viagem" });
    // Keeping the version whose form is open keeps the data; the retry reuses the key.
    await screen.confirmChooser();
    expect(formCalls).toEqual(["v1"]);
    await screen.send();
    expect(sent.map((call) => [call.body.data, call.key])).toEqual([
      [{ titulo: "Viagem" }, "key-1"],
      [{ titulo: "Viagem" }, "key-1"],
    ]);
  });

  it("opens the chooser instead of sending when a choice is needed and none was made", async () => {
    const { screen, sent } = harness({
      choice: { selection: "explicit", versions: [version("v1", 1), version("v2", 2)] },
    });
    await screen.open("app-1");
    screen.closeChooser();
    await screen.send();
    expect(sent).toEqual([]);
    expect(screen.chooserOpen).toBe(true);
  });
});

describe("the draft owner of attachments", () => {
  it("is created once per form, sent as draftId, and made anew for the next request", async () => {
    const { screen, api, sent } = harness({
      form: fileForm,
      choice: { selection: "explicit", versions: [version("v1", 1), version("v2", 2)] },
    });
    api.createFileDraft
      .mockResolvedValueOnce("draft-1")
      .mockResolvedValueOnce("draft-2")
      .mockResolvedValueOnce("draft-3");
    await screen.open("app-1");
    screen.chooserSelection = "v1";
    await screen.confirmChooser();
    expect(screen.draftId).toBe("draft-1");
    // The same version again keeps its draft; another version's form gets its own.
    screen.openChooser();
    screen.chooserSelection = "v1";
    await screen.confirmChooser();
    screen.openChooser();
    screen.chooserSelection = "v2";
    await screen.confirmChooser();
    expect(api.createFileDraft.mock.calls).toEqual([["v1"], ["v2"]]);
    expect(screen.draftId).toBe("draft-2");
    await screen.send();
    expect(sent[0]?.body).toEqual({ appId: "app-1", versionId: "v2", data: {}, draftId: "draft-2" });
    expect(screen.draftId).toBe("");

    await screen.open("app-1");
    screen.chooserSelection = "v1";
    await screen.confirmChooser();
    expect(screen.draftId).toBe("draft-3");
  });

  it("is not asked for by a form without files, and a failed one can be asked for again", async () => {
    const plain = harness();
    await plain.screen.open("app-1");
    expect(plain.api.createFileDraft).not.toHaveBeenCalled();
    expect(plain.sent).toEqual([]);

    const { screen, api } = harness({ form: fileForm });
    api.createFileDraft.mockRejectedValueOnce(new TypeError("offline"));
    await screen.open("app-1");
    expect(screen.draftFailed).toBe(true);
    await Promise.all([screen.prepareDraft(), screen.prepareDraft()]);
    expect(api.createFileDraft).toHaveBeenCalledTimes(2);
    expect(screen.draftId).toBe("draft-1");
    expect(screen.draftFailed).toBe(false);
  });
});

describe("leaving with unsent data", () => {
  it.each([
    { data: { quantidade: 0 }, filled: true },
    { data: { itens: [], titulo: "  " }, filled: false },
    { data: {}, filled: false },
  ])("with $data the form counts as filled: $filled", async ({ data, filled }) => {
    const { screen, navigations } = harness();
    await screen.open("app-1");
    screen.data = data;
    expect(screen.filled).toBe(filled);
    const event = { preventDefault: vi.fn(), returnValue: false as unknown };
    screen.beforeUnload(event);
    expect(event.preventDefault).toHaveBeenCalledTimes(filled ? 1 : 0);
    screen.backToCatalog();
    expect(screen.leaveDialogOpen).toBe(filled);
    expect(navigations).toEqual(filled ? [] : ["/catalogo"]);
  });

  it("asks before leaving a filled form, stays on request and leaves once confirmed", async () => {
    const { screen, navigations } = harness();
    await screen.open("app-1");
    screen.data = { titulo: "Viagem" };
    screen.backToCatalog();
    screen.keepFilling();
    expect([screen.leaveDialogOpen, navigations]).toEqual([false, []]);
    screen.backToCatalog();
    screen.confirmLeave();
    expect(navigations).toEqual(["/catalogo"]);
    expect(screen.filled).toBe(false);
  });

  it("no longer counts as filled once the request is created", async () => {
    const { screen } = harness();
    await screen.open("app-1");
    screen.data = { titulo: "Viagem" };
    await screen.send();
    screen.data = { titulo: "Viagem" };
    expect(screen.filled).toBe(false);
  });
});

describe("the created panel", () => {
  it("copies the number and leads to the request or the catalogue", async () => {
    const { screen, navigations, toasts } = harness();
    await screen.open("app-1");
    await screen.send();
    await screen.copyNumber();
    screen.viewRequest();
    screen.openAnother();
    expect(toasts).toEqual([["Número copiado.", "success"]]);
    expect(navigations).toEqual(["/solicitacoes/req-1", "/catalogo"]);
  });

  it("says when the number could not be copied", async () => {
    const { screen, toasts, answerSends } = harness();
    answerSends(normalizeRequestSummary({ id: "req-2" }));
    await screen.open("app-1");
    await screen.send();
    await screen.copyNumber();
    expect(toasts).toEqual([["Não foi possível copiar o número.", "danger"]]);
  });
});
